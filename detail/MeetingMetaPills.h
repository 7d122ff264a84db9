#pragma once

#include <QDateTime>
#include <QWidget>

#include <optional>

#include "model/Meeting.h"

class AddMetaMenu;
class AppState;
class MetaPill;
class QHBoxLayout;
class SpeakersPill;

// The row of pills under the meeting title: date, speakers, folder, one pill
// per tag, and "Add" (move to a folder, pin). Rebuilt from the meeting and
// the library's folders whenever either changes.
class MeetingMetaPills : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kVisibleSpeakers = 2;

    explicit MeetingMetaPills(AppState &state, QWidget *parent = nullptr);

    void setMeeting(const Meeting &meeting);

    // "Mar 5, 2026" in the user's locale and time zone.
    static QString dateText(const QDateTime &startedAt);
    // The texts of the pills in order, "Add" last (for tests and screen readers).
    QStringList pillTexts() const;

    SpeakersPill *speakersPill() const { return m_speakers; }
    MetaPill *folderPill() const { return m_folder; }
    MetaPill *addPill() const { return m_add; }
    AddMetaMenu *addMenu() const { return m_addMenu; }

private:
    // Whether the two records give the same pills.
    static bool showsTheSame(const Meeting &a, const Meeting &b);
    void rebuild();
    void placeInTabOrder();

    AppState &m_state;
    std::optional<Meeting> m_meeting;
    QHBoxLayout *m_row = nullptr;
    SpeakersPill *m_speakers = nullptr;
    MetaPill *m_folder = nullptr;
    MetaPill *m_add = nullptr;
    AddMetaMenu *m_addMenu = nullptr;
};
