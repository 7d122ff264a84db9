#pragma once

#include <functional>
#include <optional>
#include <tuple>

#include "design/PLButton.h"
#include "detail/MeetingCommands.h"
#include "model/Meeting.h"

class AppState;
class QMenu;

// The "…" at the right end of the meeting title: reveal the recording, copy
// the notes or the transcript, generate the notes, transcribe again, delete.
// While the meeting is being recorded the last three are disabled.
class MeetingMoreMenu : public PLButton
{
    Q_OBJECT

public:
    static constexpr int kSide = 30;
    static constexpr qreal kSymbolSize = 14;

    MeetingMoreMenu(AppState &state, MeetingCommands commands, std::function<void()> onDelete,
                    QWidget *parent = nullptr);

    void setMeeting(const Meeting &meeting, bool isActiveRecording);
    QMenu *menu() const { return m_menu; }

    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    qreal cornerRadius() const override { return 5; }
    void paintButton(QPainter &painter) override;

private:
    AppState &m_state;
    MeetingCommands m_commands;
    std::function<void()> m_onDelete;
    QMenu *m_menu = nullptr;
    // What the menu was built from.
    std::optional<std::tuple<QUuid, bool, bool, bool, bool, TranscriptionStatus, InsightsStatus, bool>> m_key;
};
