#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

#include "integrations/UpcomingMeeting.h"

class AppSettings;
class CalendarService;
class DesktopNotifier;
class QTimer;

// Decides which upcoming meeting the application offers to record right now
// (`pendingPrompt`), tells the user once per meeting and run through a desktop
// notification, starts the recording by itself when the user chose so, and
// forgets meetings the user dismissed or recorded. Keeps the calendar watcher
// in step with the calendar settings. Main thread only.
// Besides every change of its inputs the decision runs at the start of each
// minute and at the moment the next meeting comes within the lead time, so
// the offer appears when the user asked for it, not at the next calendar
// refresh.
class CalendarPrompter : public QObject {
    Q_OBJECT

public:
    using StartRecording = std::function<void(const UpcomingMeeting &)>;
    using Clock = std::function<QDateTime()>;

    static constexpr auto kNotificationPrefix = "pl.calendar.";

    CalendarPrompter(CalendarService &calendar, AppSettings &settings, DesktopNotifier &notifier,
                     QObject *parent = nullptr);

    // Synchronises the watcher with the settings and subscribes to the inputs
    // of the decision. Called once, when the owner is fully built.
    void observeCalendar();

    // Whether the recorder is free for a new recording: true when the
    // recording state is idle, and also after a failed start (error), which
    // leaves nothing recording and must not block prompts for the rest of the run.
    void setRecorderFree(bool free);
    bool recorderFree() const { return m_recorderFree; }

    // How a prompted meeting is recorded when automatic start is on.
    void setStartRecording(StartRecording start) { m_startRecording = std::move(start); }
    // For tests: the moment taken as now.
    void setClock(Clock clock) { m_clock = std::move(clock); }

    std::optional<UpcomingMeeting> pendingPrompt() const { return m_pendingPrompt; }
    QSet<QString> dismissedEventIDs() const { return m_dismissedEventIDs; }
    QSet<QString> notifiedEventIDs() const { return m_notifiedEventIDs; }

    // The prompt card's "Don't record".
    void dismissCalendarPrompt(const QString &eventID);
    // A recording of this calendar meeting is under way, however it was
    // started: it is not offered again.
    void meetingRecordingStarted(const QString &eventID);

    // The decision, run on every change of its four inputs and on time.
    void handleUpcomingMeetings(const QList<UpcomingMeeting> &upcoming, qint64 leadMinutes, bool integrationEnabled,
                                bool recorderFree);
    // When the decision runs next by the clock (once the calendar is observed).
    QDateTime nextDecisionAt() const { return m_nextDecisionAt; }

    // Whole minutes from `now` until `start`, rounded up (0 or less once begun).
    static qint64 minutesUntilStart(const QDateTime &start, const QDateTime &now);
    static QString notificationBody(qint64 minutesUntilStart);

Q_SIGNALS:
    void pendingPromptChanged();

private:
    void setPendingPrompt(const std::optional<UpcomingMeeting> &prompt);
    void syncEnabled();
    void syncThreshold();
    void scheduleDecision();
    void decide(const QList<UpcomingMeeting> &upcoming, qint64 leadMinutes, bool integrationEnabled, bool recorderFree);
    void planNextDecision(const QList<UpcomingMeeting> &upcoming, qint64 leadMinutes);
    void postCalendarPromptNotification(const UpcomingMeeting &meeting);

    CalendarService &m_calendar;
    AppSettings &m_settings;
    DesktopNotifier &m_notifier;
    StartRecording m_startRecording;
    Clock m_clock;
    QTimer *m_decisionTimer;
    QDateTime m_nextDecisionAt;
    bool m_observing = false;
    bool m_recorderFree = true;
    std::optional<UpcomingMeeting> m_pendingPrompt;
    QSet<QString> m_dismissedEventIDs;
    QSet<QString> m_notifiedEventIDs;
};
