#pragma once

#include <QWidget>

#include <optional>

#include "detail/MeetingCommands.h"
#include "detail/MeetingTitleField.h"
#include "model/Meeting.h"

class AppState;
class MeetingMetaPills;
class MeetingMoreMenu;

// The top band of the meeting page: the title, edited in place and saved
// with Return, the more menu at the right end of the title row, and the row
// of pills below. The header follows the library's changes of its meeting
// and of the recording by itself.
class MeetingHeader : public QWidget
{
    Q_OBJECT

public:
    MeetingHeader(AppState &state, MeetingCommands commands, QWidget *parent = nullptr);

    void setMeeting(const Meeting &meeting);
    std::optional<QUuid> meetingId() const;

    // The title being edited.
    QString draftTitle() const;
    // Return in the field: saves the trimmed draft when it is a new, non-empty title.
    void commitTitle();
    // Trims spaces and tabs (not line breaks) at both ends.
    static QString trimmedTitle(const QString &draft);

    MeetingTitleField *titleField() const { return m_title; }
    MeetingMoreMenu *moreMenu() const { return m_more; }
    MeetingMetaPills *pills() const { return m_pills; }

Q_SIGNALS:
    // "Delete…" was chosen: the screen asks for confirmation.
    void deleteRequested(const QUuid &meetingId);

private:
    void refreshMenu();
    void applyTitleColor();

    AppState &m_state;
    std::optional<Meeting> m_meeting;
    MeetingTitleField *m_title = nullptr;
    MeetingMoreMenu *m_more = nullptr;
    MeetingMetaPills *m_pills = nullptr;
};
