/*
 * Keeps one source object per calendar location in the settings and turns their parsed documents
 * into a sorted list of meetings about to start. When a source's content changes, the access
 * status is read again and a refresh is scheduled. The refresh snapshots the readable sources,
 * filters their events on a worker and publishes the result through upcomingChanged. Flags keep
 * one worker pass in flight at a time, with later requests folded into a follow-up. Access
 * requests wait in a queue until no source is loading, because the status depends on whether some
 * source is readable.
 */
#include "integrations/CalendarService.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>

#include "integrations/ConferenceURLExtractor.h"
#include "platform/Log.h"

BREVICANTO_LOG_CATEGORY(lcCalendarService, "CalendarService")

namespace {

bool isBlank(QChar c)
{
    // Unicode classes the tab as a control character, not a space separator, so it needs its own
    // test.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Unicode space separators and tabs, not line breaks, off both ends.
QString trimmedBlanks(const QString &s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s[begin]))
        ++begin;
    // Stopping at begin means an all-blank string ends with begin == end and gives an empty
    // result. For " a " the loops leave begin 1 and end 2, so one character is kept.
    while (end > begin && isBlank(s[end - 1]))
        --end;
    return s.mid(begin, end - begin);
}

// The participant's address without its mailto: scheme. Calendar files write
// the scheme in either case ("MAILTO:" is common), so any case is removed.
QString bareAddress(const QString &address)
{
    QString bare = address;
    bare.remove(QStringLiteral("mailto:"), Qt::CaseInsensitive);
    // Trimming comes after the removal so that blanks between the scheme and the address go as
    // well.
    return trimmedBlanks(bare);
}

} // namespace

CalendarService::CalendarService(CalendarSettings settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_network(new QNetworkAccessManager(this))
    , m_timer(new QTimer(this))
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    rebuildSources();
    m_authStatus = readAuthStatus();
    m_timer->setInterval(kRefreshIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &CalendarService::refresh);
    // The timer runs whatever the status is, because refresh() polls the sources before it looks
    // at the status.
    m_timer->start();
    if (m_authStatus == AuthStatus::FullAccess)
        refresh();
}

CalendarService::~CalendarService() = default;

QStringList CalendarService::sources() const
{
    return m_settings.sources();
}

// Returns false for blank input, for text that is neither an existing file nor accepted as a
// remote address, and for a location already listed.
bool CalendarService::addSource(const QString &location)
{
    const QString trimmed = location.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QUrl asUrl(trimmed);
    const bool isFile = asUrl.isLocalFile() ? QFileInfo(asUrl.toLocalFile()).isFile() : QFileInfo(trimmed).isFile();
    if (!isFile && !CalendarSource::remoteAddress(trimmed))
        return false;
    // A plain path is stored in absolute form, so "cal.ics" entered while in /home/x becomes
    // /home/x/cal.ics and no longer depends on the working directory. File URLs and remote
    // addresses are stored as entered, minus outer whitespace.
    const QString stored = isFile && !asUrl.isLocalFile() ? QFileInfo(trimmed).absoluteFilePath() : trimmed;
    QStringList list = m_settings.sources();
    if (list.contains(stored))
        return false;
    list.append(stored);
    m_settings.setSources(list);
    rebuildSources();
    return true;
}

// The location must be spelled exactly as it is stored; an unknown one changes nothing and emits
// nothing.
void CalendarService::removeSource(const QString &location)
{
    QStringList list = m_settings.sources();
    if (list.removeAll(location) == 0)
        return;
    m_settings.setSources(list);
    rebuildSources();
}

QString CalendarService::sourceTitle(const QString &location) const
{
    const CalendarSource *s = source(location);
    return s ? s->title() : QString();
}

QString CalendarService::sourceError(const QString &location) const
{
    const CalendarSource *s = source(location);
    return s ? s->lastError() : QString();
}

std::optional<CalendarSource::Failure> CalendarService::sourceFailure(const QString &location) const
{
    const CalendarSource *s = source(location);
    return s ? s->failure() : std::nullopt;
}

bool CalendarService::sourceIsReadable(const QString &location) const
{
    const CalendarSource *s = source(location);
    return s && s->isReadable();
}

QDateTime CalendarService::sourceLastRead(const QString &location) const
{
    const CalendarSource *s = source(location);
    return s ? s->lastRead() : QDateTime();
}

QString CalendarService::userEmail() const
{
    return m_settings.userEmail();
}

void CalendarService::setUserEmail(const QString &email)
{
    m_settings.setUserEmail(email);
    // The address decides which declined events are left out, so the list has to be worked out
    // again.
    scheduleRefresh();
}

void CalendarService::setReadDeadline(int ms)
{
    // Remembered as well as applied, so that sources created later by rebuildSources() get the
    // same deadline.
    m_readDeadlineMs = ms;
    for (CalendarSource *s : std::as_const(m_sources))
        s->setDeadline(ms);
}

bool CalendarService::isLoading() const
{
    return std::any_of(m_sources.begin(), m_sources.end(), [](const CalendarSource *s) { return s->isLoading(); });
}

// The pointer stays owned by the service and is valid only until rebuildSources() drops that
// location; an unknown location gives null.
CalendarSource *CalendarService::source(const QString &location) const
{
    const auto it = std::find_if(m_sources.begin(), m_sources.end(),
                                 [&](const CalendarSource *s) { return s->location() == location; });
    return it == m_sources.end() ? nullptr : *it;
}

// Keeps the sources that stay, creates the new ones and reads them at once.
void CalendarService::rebuildSources()
{
    const QStringList wanted = m_settings.sources();
    QList<CalendarSource *> kept;
    for (CalendarSource *s : std::as_const(m_sources)) {
        if (wanted.contains(s->location()))
            kept.append(s);
        else
            delete s;
    }
    // The list still holds pointers to the sources just deleted, so it is emptied before anything
    // can search it. It is then refilled in settings order, which later decides whose copy of a
    // shared event is kept.
    m_sources.clear();
    for (const QString &location : wanted) {
        CalendarSource *s = nullptr;
        for (CalendarSource *k : std::as_const(kept))
            if (k->location() == location)
                s = k;
        if (!s) {
            s = new CalendarSource(location, m_network, this);
            // Looks up m_clock at each call, so a clock replaced later also reaches sources that
            // already exist.
            s->setClock([this] { return m_clock(); });
            if (m_readDeadlineMs)
                s->setDeadline(*m_readDeadlineMs);
            connect(s, &CalendarSource::contentChanged, this, [this] {
                reReadAuthStatus();
                scheduleRefresh();
            });
            // The empty function queues no new waiter; the call only checks whether those already
            // queued can run.
            connect(s, &CalendarSource::loadingFinished, this, [this] { whenSourcesSettled({}); });
            // Started after the deadline and the connections are in place, so the first read obeys
            // the one and is heard through the other.
            s->reload(true);
        }
        m_sources.append(s);
    }
    Q_EMIT sourcesChanged();
    reReadAuthStatus();
    scheduleRefresh();
}

// One readable source is enough for full access. With none, the answer is Denied if access was
// ever requested or a source is listed, and NotDetermined only when neither holds.
CalendarService::AuthStatus CalendarService::readAuthStatus() const
{
    if (std::any_of(m_sources.begin(), m_sources.end(), [](const CalendarSource *s) { return s->isReadable(); }))
        return AuthStatus::FullAccess;
    if (m_settings.accessRequested() || !m_sources.isEmpty())
        return AuthStatus::Denied;
    return AuthStatus::NotDetermined;
}

void CalendarService::reReadAuthStatus()
{
    const AuthStatus status = readAuthStatus();
    if (status == m_authStatus)
        return;
    m_authStatus = status;
    Q_EMIT authStatusChanged(status);
}

// Content changes come in bursts (a folder event and a file event for one
// save), so they are folded into one refresh on the next turn of the loop.
void CalendarService::scheduleRefresh()
{
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the call, so a change reported during refresh() can schedule another one.
        m_refreshScheduled = false;
        refresh();
    });
}

void CalendarService::refresh()
{
    for (CalendarSource *s : std::as_const(m_sources))
        s->poll();
    // A worker pass already in flight is not stopped here; its result is dropped on arrival if
    // this condition still holds.
    if (!m_isEnabled || m_authStatus != AuthStatus::FullAccess) {
        m_upcoming.clear();
        Q_EMIT upcomingChanged(m_upcoming);
        return;
    }
    if (m_refreshing) {
        // Three calls during one pass set the same flag and lead to a single follow-up pass.
        m_refreshAgain = true;
        return;
    }
    m_refreshing = true;
    QList<CalendarSource::Snapshot> calendars;
    // Snapshots are taken here so that the worker never touches the source objects, which
    // rebuildSources() may delete meanwhile.
    for (const CalendarSource *s : std::as_const(m_sources))
        if (s->isReadable())
            calendars.append(s->snapshot());
    CalendarSource::onWorker<QList<UpcomingMeeting>>(
        this,
        [calendars = std::move(calendars), now = m_clock(),
         criteria = Criteria{m_settings.userEmail(), m_attendeeThreshold}]() mutable {
            const QList<UpcomingMeeting> found = upcomingIn(calendars, now, criteria);
            calendars.clear(); // documents are let go here, on the worker
            return found;
        },
        [this](QList<UpcomingMeeting> found) {
            // Must be reset before the follow-up below, which would otherwise take the early
            // return and only set m_refreshAgain again.
            m_refreshing = false;
            // Switched off or no longer granted meanwhile: the empty list published then stands.
            if (m_isEnabled && m_authStatus == AuthStatus::FullAccess) {
                m_upcoming = std::move(found);
                Q_EMIT upcomingChanged(m_upcoming);
            }
            if (std::exchange(m_refreshAgain, false))
                refresh();
        });
}

// Runs on the calendar worker.
QList<UpcomingMeeting> CalendarService::upcomingIn(const QList<CalendarSource::Snapshot> &calendars,
                                                   const QDateTime &now, const Criteria &criteria)
{
    const QDateTime windowEnd = now.addSecs(kLookAheadSeconds);
    QList<UpcomingMeeting> found;
    QSet<QString> seen; // one calendar subscribed twice lists its events once
    for (const CalendarSource::Snapshot &calendar : calendars) {
        for (CalendarEvent &event : calendar.document->eventsBetween(now, windowEnd)) {
            event.calendarTitle = calendar.title;
            if (!criteria.isRecordable(event, now))
                continue;
            std::optional<UpcomingMeeting> meeting = makeUpcomingMeeting(event);
            if (!meeting || seen.contains(meeting->id))
                continue;
            // Recorded only once a copy has passed the filter, so a copy rejected in one calendar
            // does not hide an acceptable one in the next.
            seen.insert(meeting->id);
            found.append(std::move(*meeting));
        }
    }
    // The stable sort leaves meetings with the same start in the order of their calendars.
    std::stable_sort(found.begin(), found.end(),
                     [](const UpcomingMeeting &a, const UpcomingMeeting &b) { return a.startDate < b.startDate; });
    return found;
}

bool CalendarService::Criteria::isCurrentUser(const QString &address) const
{
    // Without the empty check, a participant with a blank address would count as the user whenever
    // no email is set.
    return !userEmail.isEmpty() && bareAddress(address).compare(userEmail, Qt::CaseInsensitive) == 0;
}

bool CalendarService::Criteria::isRecordable(const CalendarEvent &event, const QDateTime &now) const
{
    if (event.isAllDay)
        return false;
    const qint64 duration = event.start.secsTo(event.end);
    if (duration <= 0 || duration > kLongestRecordableSeconds)
        return false;
    // An event whose start plus the grace period equals now is still kept; it drops out just after
    // that.
    if (event.start.addSecs(kGraceAfterStartSeconds) < now)
        return false;
    for (const CalendarParticipant &p : event.participants)
        if (p.declined && isCurrentUser(p.address))
            return false;
    // A conference link is enough by itself, even with no participants listed.
    if (ConferenceURLExtractor::extract(event))
        return true;
    // The threshold is inclusive, and the count takes in participants who declined: with a
    // threshold of 2, two participants pass.
    return event.participants.size() >= attendeeThreshold;
}

std::optional<UpcomingMeeting> CalendarService::makeUpcomingMeeting(const CalendarEvent &event)
{
    // The identifier is what upcomingIn() uses to drop duplicates, so an event without one yields
    // no meeting.
    if (event.identifier.isEmpty())
        return std::nullopt;
    UpcomingMeeting meeting;
    meeting.id = event.identifier;
    if (const std::optional<ConferenceURLExtractor::Match> link = ConferenceURLExtractor::extract(event)) {
        meeting.conferenceURL = link->url;
        meeting.conferenceProvider = link->provider;
    }
    for (const CalendarParticipant &p : event.participants) {
        const QString address = bareAddress(p.address);
        // An address without "@" gives no email. Such a participant is listed by name alone, or
        // skipped if the name is empty too.
        const std::optional<QString> email = address.contains(u'@') ? std::optional(address.toLower()) : std::nullopt;
        const QString name = !p.name.isEmpty() ? p.name : email.value_or(QString());
        if (name.isEmpty())
            continue;
        meeting.attendees.append(Attendee{name, email});
    }
    meeting.title = event.title.value_or(QStringLiteral("Untitled meeting"));
    meeting.startDate = event.start;
    meeting.endDate = event.end;
    meeting.calendarTitle = event.calendarTitle;
    return meeting;
}

void CalendarService::requestAccess(std::function<void(bool)> done)
{
    // Saved before the user answers, so if no calendar is added the status becomes Denied and
    // requestAccessIfNeeded() does not ask again.
    m_settings.setAccessRequested(true);
    const auto finish = [this, done] {
        whenSourcesSettled([this, done] {
            reReadAuthStatus();
            const bool granted = m_authStatus == AuthStatus::FullAccess;
            if (granted)
                refresh();
            if (done)
                done(granted);
        });
    };
    if (!m_accessHandler) {
        qCInfo(lcCalendarService) << "no screen to add a calendar from";
        finish();
        return;
    }
    // The handler may keep this callback longer than the service lives. The guard then skips
    // finish, which uses the raw this pointer, and done is not called.
    m_accessHandler([self = QPointer(this), finish] {
        if (self)
            finish();
    });
}

// Asks only while the status is undetermined. Otherwise done is called before this returns,
// without waiting for the refresh to publish its list.
void CalendarService::requestAccessIfNeeded(std::function<void()> done)
{
    if (m_authStatus == AuthStatus::NotDetermined) {
        requestAccess([done](bool) {
            if (done)
                done();
        });
        return;
    }
    reReadAuthStatus();
    if (m_authStatus == AuthStatus::FullAccess)
        refresh();
    if (done)
        done();
}

// Runs `then` once no calendar is being fetched or parsed, so that a calendar
// added a moment ago is judged on its content, not on a read still under way.
void CalendarService::whenSourcesSettled(std::function<void()> then)
{
    if (then)
        m_settledWaiters.append(std::move(then));
    // Waiters stay queued here until a later loadingFinished brings another check. If nothing is
    // loading, they run at once, inside the caller's own call.
    if (isLoading())
        return;
    // The queue is emptied before the waiters run, so one that calls back into this function adds
    // to a fresh list instead of the one being walked.
    const QList<std::function<void()>> waiters = std::exchange(m_settledWaiters, {});
    for (const auto &waiter : waiters)
        waiter();
}
