#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "integrations/CalendarSettings.h"
#include "integrations/UpcomingMeeting.h"
#include "platform/CalendarSource.h"

class QNetworkAccessManager;
class QTimer;
struct CalendarEvent;

// Reads the calendars the user added (read-only) and keeps the meetings of the
// next four hours that are worth recording, earliest first, in `upcoming`.
// Refreshes every minute, whenever a calendar's content changes and whenever
// the list of calendars changes. Lives on the main thread; the calendars are
// read on the calendar worker, one refresh at a time: one asked for while
// another runs follows it.
class CalendarService : public QObject {
    Q_OBJECT

public:
    // Access is "granted" once at least one added calendar could be read.
    enum class AuthStatus { NotDetermined, FullAccess, Denied };
    Q_ENUM(AuthStatus)

    static constexpr int kLookAheadSeconds = 14400;
    static constexpr int kRefreshIntervalMs = 60000;
    static constexpr int kLongestRecordableSeconds = 28800;
    static constexpr int kGraceAfterStartSeconds = 300;
    static constexpr int kDefaultAttendeeThreshold = 2;

    // Opens the screens' add-calendar flow and calls `done` when it closes.
    using AccessRequestHandler = std::function<void(std::function<void()> done)>;
    using Clock = std::function<QDateTime()>;

    explicit CalendarService(CalendarSettings settings, QObject *parent = nullptr);
    ~CalendarService() override;

    AuthStatus authStatus() const { return m_authStatus; }
    QList<UpcomingMeeting> upcoming() const { return m_upcoming; }

    // Written by the owner, which keeps them equal to the settings and then
    // calls refresh().
    bool isEnabled() const { return m_isEnabled; }
    void setEnabled(bool enabled) { m_isEnabled = enabled; }
    int attendeeThreshold() const { return m_attendeeThreshold; }
    void setAttendeeThreshold(int threshold) { m_attendeeThreshold = threshold; }

    // The calendars the user added: file paths or subscription addresses.
    QStringList sources() const;
    // False when the location is empty, a duplicate, or neither an existing
    // file nor an http(s)/webcal address.
    bool addSource(const QString &location);
    void removeSource(const QString &location);
    // The calendar's display name, for the screens' list of calendars.
    QString sourceTitle(const QString &location) const;
    // Why a calendar could not be read; empty when it was read.
    QString sourceError(const QString &location) const;
    // What went wrong reading it lately, and since when; none after a good read.
    std::optional<CalendarSource::Failure> sourceFailure(const QString &location) const;
    // Its meetings are offered: it was read well once, maybe not lately.
    bool sourceIsReadable(const QString &location) const;
    // A calendar is being fetched or parsed (parsing runs off this thread).
    bool isLoading() const;
    // When the calendar was last read well; invalid when never.
    QDateTime sourceLastRead(const QString &location) const;

    QString userEmail() const;
    void setUserEmail(const QString &email);

    void setAccessRequestHandler(AccessRequestHandler handler) { m_accessHandler = std::move(handler); }
    // For tests: the moment a refresh takes as now, a source's read is stamped
    // with and a subscription's next fetch is timed by.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // For tests: how long each calendar's fetch or file read may take.
    void setReadDeadline(int ms);

    // Asks the user to add a calendar, then reports whether access is granted.
    void requestAccess(std::function<void(bool granted)> done = {});
    // Asks only when access was never asked; otherwise re-reads the status
    // and refreshes when access is granted.
    void requestAccessIfNeeded(std::function<void()> done = {});

    // A refresh is reading the calendars on the worker.
    bool isRefreshing() const { return m_refreshing; }

public Q_SLOTS:
    // Publishes at once when the integration is off or not granted, else when
    // the calendars have been read.
    void refresh();

Q_SIGNALS:
    // Published on every refresh, also when nothing changed.
    void upcomingChanged(const QList<UpcomingMeeting> &upcoming);
    void authStatusChanged(CalendarService::AuthStatus status);
    // A calendar was added or removed; sent before the status that follows.
    void sourcesChanged();

private:
    // What makes an event a meeting worth recording, as the settings say.
    struct Criteria {
        QString userEmail;
        int attendeeThreshold = kDefaultAttendeeThreshold;

        bool isRecordable(const CalendarEvent &event, const QDateTime &now) const;
        bool isCurrentUser(const QString &address) const;
    };
    static QList<UpcomingMeeting> upcomingIn(const QList<CalendarSource::Snapshot> &calendars, const QDateTime &now,
                                             const Criteria &criteria);
    static std::optional<UpcomingMeeting> makeUpcomingMeeting(const CalendarEvent &event);
    AuthStatus readAuthStatus() const;
    void reReadAuthStatus();
    void rebuildSources();
    void scheduleRefresh();
    void whenSourcesSettled(std::function<void()> then);
    CalendarSource *source(const QString &location) const;

    CalendarSettings m_settings;
    QNetworkAccessManager *m_network;
    QTimer *m_timer;
    QList<CalendarSource *> m_sources;
    AuthStatus m_authStatus = AuthStatus::NotDetermined;
    QList<UpcomingMeeting> m_upcoming;
    bool m_isEnabled = true;
    int m_attendeeThreshold = kDefaultAttendeeThreshold;
    bool m_refreshScheduled = false;
    bool m_refreshing = false;
    bool m_refreshAgain = false;
    AccessRequestHandler m_accessHandler;
    Clock m_clock;
    std::optional<int> m_readDeadlineMs;
    QList<std::function<void()>> m_settledWaiters;
};
