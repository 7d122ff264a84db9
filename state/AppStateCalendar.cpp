/*
 * Builds the calendar prompting objects and ties them to the recorder: prompts can start a
 * recording, and recording state flows back to the prompter.
 */
#include "state/AppState.h"

#include "integrations/CalendarService.h"
#include "integrations/CalendarSettings.h"
#include "platform/DesktopNotifier.h"
#include "state/CalendarPrompter.h"

// The last step of construction: everything the decision reads exists.
void AppState::observeCalendar()
{
    m_calendar = std::make_unique<CalendarService>(CalendarSettings(m_defaults));
    m_notifier = std::make_unique<DesktopNotifier>();
    // Dereferences the service and the notifier, so both must be created first.
    m_calendarPrompter = std::make_unique<CalendarPrompter>(*m_calendar, m_settings, *m_notifier);

    // May not record at once: startRecording queues the meeting behind a running stop and ignores
    // it while another recording runs.
    m_calendarPrompter->setStartRecording([this](const UpcomingMeeting &meeting) { startRecording(meeting); });
    connect(m_calendarPrompter.get(), &CalendarPrompter::pendingPromptChanged, this, &AppState::pendingPromptChanged);
    // Emitted by finishStart, so a start that fails never reports its meeting as recorded.
    connect(this, &AppState::calendarMeetingRecordingStarted, m_calendarPrompter.get(),
            &CalendarPrompter::meetingRecordingStarted);
    // A failed start leaves nothing recording: an error must not hold back
    // prompts for the rest of the run.
    const auto recorderFree = [this] {
        const RecordingState::Kind kind = m_recordingState.kind;
        return kind == RecordingState::Kind::idle || kind == RecordingState::Kind::error;
    };
    // Seeds the value, since the connection below only delivers later changes.
    m_calendarPrompter->setRecorderFree(recorderFree());
    connect(this, &AppState::recordingStateChanged, m_calendarPrompter.get(),
            [this, recorderFree] { m_calendarPrompter->setRecorderFree(recorderFree()); });
    m_calendarPrompter->observeCalendar();
}

std::optional<UpcomingMeeting> AppState::pendingPrompt() const
{
    // Needs observeCalendar to have run; until then the pointer is null.
    return m_calendarPrompter->pendingPrompt();
}

void AppState::dismissCalendarPrompt(const QString &eventID)
{
    m_calendarPrompter->dismissCalendarPrompt(eventID);
}
