/*
 * Picks the calendar meeting to offer for recording and announces it. Setting changes, calendar
 * updates and recorder state all go through scheduleDecision, which queues a snapshot of the
 * inputs; handleUpcomingMeetings then decides on it and plans the next run by the clock. The timer
 * leads back to scheduleDecision, so the cycle keeps itself going once observeCalendar has run.
 * The sets of dismissed and notified IDs outlive a single offer, which stops repeats when an offer
 * is withdrawn and returns.
 */
#include "state/CalendarPrompter.h"

#include <QTimer>

#include <cmath>

#include "integrations/CalendarService.h"
#include "model/AppSettings.h"
#include "platform/DesktopNotifier.h"

CalendarPrompter::CalendarPrompter(CalendarService &calendar, AppSettings &settings, DesktopNotifier &notifier,
                                   QObject *parent)
    : QObject(parent)
    , m_calendar(calendar)
    , m_settings(settings)
    , m_notifier(notifier)
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
    , m_decisionTimer(new QTimer(this))
{
    m_decisionTimer->setSingleShot(true);
    // Qt's default coarse timer may be off by 5 percent, up to 3 seconds on a one-minute wait.
    m_decisionTimer->setTimerType(Qt::PreciseTimer);
    connect(m_decisionTimer, &QTimer::timeout, this, &CalendarPrompter::scheduleDecision);
}

qint64 CalendarPrompter::minutesUntilStart(const QDateTime &start, const QDateTime &now)
{
    // With 90 s left this gives 2, and 30 s after the start it gives 0. Integer division would
    // round 90 s down to 1.
    return static_cast<qint64>(std::ceil(static_cast<double>(now.msecsTo(start)) / 60000.0));
}

QString CalendarPrompter::notificationBody(qint64 minutes)
{
    if (minutes < 1)
        return QStringLiteral("Starting now — record this meeting?");
    return QStringLiteral("Starts in %1 min — record this meeting?").arg(minutes);
}

void CalendarPrompter::observeCalendar()
{
    // Lets planNextDecision start the timer; until then it only computes the moment.
    m_observing = true;
    syncEnabled();
    syncThreshold();
    connect(&m_settings, &AppSettings::calendarIntegrationEnabledChanged, this, [this] {
        // Must come first, because scheduleDecision copies the calendar's list at the moment of
        // the call.
        syncEnabled();
        scheduleDecision();
    });
    connect(&m_settings, &AppSettings::calendarAttendeeThresholdChanged, this, &CalendarPrompter::syncThreshold);
    connect(&m_settings, &AppSettings::calendarLeadMinutesChanged, this, &CalendarPrompter::scheduleDecision);
    connect(&m_calendar, &CalendarService::upcomingChanged, this, &CalendarPrompter::scheduleDecision);
    scheduleDecision();
}

void CalendarPrompter::setRecorderFree(bool free)
{
    if (free == m_recorderFree)
        return;
    m_recorderFree = free;
    scheduleDecision();
}

void CalendarPrompter::syncEnabled()
{
    const bool enabled = m_settings.calendarIntegrationEnabled();
    if (m_calendar.isEnabled() == enabled)
        return;
    m_calendar.setEnabled(enabled);
    m_calendar.refresh(); // a disabled watcher publishes an empty list
}

void CalendarPrompter::syncThreshold()
{
    // The setting is wider than int: 3000000000 becomes 2147483647 instead of wrapping to a
    // negative number.
    const int threshold = static_cast<int>(std::clamp<qint64>(m_settings.calendarAttendeeThreshold(), INT_MIN, INT_MAX));
    if (m_calendar.attendeeThreshold() == threshold)
        return;
    m_calendar.setAttendeeThreshold(threshold);
    m_calendar.refresh();
}

// Every change reaches the decision once, on a later turn of the main loop,
// with the inputs as they were when the change happened.
void CalendarPrompter::scheduleDecision()
{
    QTimer::singleShot(0, this, [this, upcoming = m_calendar.upcoming(), lead = m_settings.calendarLeadMinutes(),
                                 enabled = m_settings.calendarIntegrationEnabled(), free = m_recorderFree] {
        handleUpcomingMeetings(upcoming, lead, enabled, free);
    });
}

void CalendarPrompter::handleUpcomingMeetings(const QList<UpcomingMeeting> &upcoming, qint64 leadMinutes,
                                              bool integrationEnabled, bool recorderFree)
{
    // Runs before planning, so a meeting dismissed or recorded during the decision is already left
    // out of the plan.
    decide(upcoming, leadMinutes, integrationEnabled, recorderFree);
    planNextDecision(upcoming, leadMinutes);
}

// The next start of a minute, or the moment a meeting comes within the lead
// time when that is sooner. A timer that fires a little early finds the
// meeting not yet due and plans the same moment again.
void CalendarPrompter::planNextDecision(const QList<UpcomingMeeting> &upcoming, qint64 leadMinutes)
{
    const QDateTime now = m_clock();
    // Integer division drops the seconds: 125 gives 180, and exactly 120 also gives 180, so the
    // result is later than now.
    const QDateTime minute = QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch() / 60 * 60 + 60, Qt::UTC);
    m_nextDecisionAt = minute;
    for (const UpcomingMeeting &meeting : upcoming) {
        const QDateTime due = meeting.startDate.addSecs(-leadMinutes * 60);
        // Meetings already due are skipped, since their moment has passed and would make the timer
        // fire at once, over and over.
        if (due > now && due < m_nextDecisionAt && !m_dismissedEventIDs.contains(meeting.id))
            m_nextDecisionAt = due;
    }
    // Starting a running timer restarts it, so one plan at most is pending.
    if (m_observing)
        m_decisionTimer->start(int(std::clamp<qint64>(now.msecsTo(m_nextDecisionAt), 0, 60000)));
}

void CalendarPrompter::decide(const QList<UpcomingMeeting> &upcoming, qint64 leadMinutes, bool integrationEnabled,
                              bool recorderFree)
{
    // Withdraws the offer without dismissing the meeting, so it can return once both conditions
    // hold again.
    if (!integrationEnabled || !recorderFree)
        return setPendingPrompt(std::nullopt);
    // List order decides: only the first meeting not dismissed is considered, even if a later one
    // is also due.
    const auto next = std::find_if(upcoming.begin(), upcoming.end(), [this](const UpcomingMeeting &m) {
        return !m_dismissedEventIDs.contains(m.id);
    });
    if (next == upcoming.end())
        return setPendingPrompt(std::nullopt);
    if (minutesUntilStart(next->startDate, m_clock()) > leadMinutes)
        return setPendingPrompt(std::nullopt);
    // Already on offer: no second notification or start, and the offer keeps its first details.
    if (m_pendingPrompt && m_pendingPrompt->id == next->id)
        return;
    // A copy, because slots run by setPendingPrompt could change the list behind the reference.
    const UpcomingMeeting meeting = *next;
    setPendingPrompt(meeting);
    if (!m_notifiedEventIDs.contains(meeting.id)) {
        m_notifiedEventIDs.insert(meeting.id);
        postCalendarPromptNotification(meeting);
    }
    // Reached only for a new offer. One that was withdrawn and returns passes here again, though
    // it is not notified twice.
    if (m_settings.calendarAutoStartOnPrompt() && m_startRecording)
        m_startRecording(meeting);
}

void CalendarPrompter::postCalendarPromptNotification(const UpcomingMeeting &meeting)
{
    const QString body = notificationBody(minutesUntilStart(meeting.startDate, m_clock()));
    m_notifier.deliver(meeting.title, body, QLatin1String(kNotificationPrefix) + meeting.id);
}

void CalendarPrompter::dismissCalendarPrompt(const QString &eventID)
{
    // Recorded even when the meeting is not on offer, and before the signal, so slots see the
    // updated set.
    m_dismissedEventIDs.insert(eventID);
    if (m_pendingPrompt && m_pendingPrompt->id == eventID)
        setPendingPrompt(std::nullopt);
}

void CalendarPrompter::meetingRecordingStarted(const QString &eventID)
{
    m_dismissedEventIDs.insert(eventID);
    // Clears the offer even if it is for another meeting, which stays undismissed and can be
    // offered later.
    setPendingPrompt(std::nullopt);
}

void CalendarPrompter::setPendingPrompt(const std::optional<UpcomingMeeting> &prompt)
{
    if (prompt == m_pendingPrompt)
        return;
    // Stored before the signal, so a slot that reads pendingPrompt gets the new value.
    m_pendingPrompt = prompt;
    Q_EMIT pendingPromptChanged();
}
