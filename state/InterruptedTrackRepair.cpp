/*
 * Repairs queued audio files on one worker thread and reports back to the GUI thread meeting by
 * meeting. add fills m_meetings and m_awaiting, start hands the former to the worker, and
 * repaired, queued back, clears the id and runs its waiters. whenRepaired may trigger start, so
 * all calls to add have to come before it.
 */
#include "state/InterruptedTrackRepair.h"

#include <QFileInfo>

#include "platform/Log.h"
#include "platform/TrackRepair.h"

BREVICANTO_LOG_CATEGORY(lcTrackRepair, "AppState")

InterruptedTrackRepair::InterruptedTrackRepair(QObject *parent) : QObject(parent)
{
    m_worker.setMaxThreadCount(1);
}

InterruptedTrackRepair::~InterruptedTrackRepair()
{
    // The worker reads this flag before each file, so the wait lasts for one repair at most. The
    // flag must be set before waiting.
    m_stopping = true;
    m_worker.waitForDone();
}

void InterruptedTrackRepair::add(const QUuid &meetingId, const QStringList &paths)
{
    m_meetings.append({meetingId, paths});
    m_awaiting.insert(meetingId);
}

void InterruptedTrackRepair::start()
{
    if (std::exchange(m_started, true))
        return;
    if (m_meetings.isEmpty()) {
        Q_EMIT finished();
        return;
    }
    // The list is moved into the task, so the two threads share no container.
    m_worker.start([this, meetings = std::exchange(m_meetings, {})] {
        for (const Meeting &meeting : meetings) {
            QStringList withoutAudio;
            for (const QString &path : meeting.paths) {
                if (m_stopping)
                    return;
                if (!QFileInfo(path).isFile())
                    continue;
                const TrackRepair::Result result = TrackRepair::repair(path);
                const QString name = QFileInfo(path).fileName();
                if (result.outcome == TrackRepair::Outcome::cutBack)
                    qCInfo(lcTrackRepair) << "Cut" << name << "back to its last complete fragment:"
                                          << result.bytesAfter << "of" << result.bytesBefore << "bytes";
                else if (result.outcome == TrackRepair::Outcome::failed)
                    qCWarning(lcTrackRepair) << "Could not cut" << name
                                             << "back to its last complete fragment:" << result.error;
                // Asked after the repair, so the answer is about the file as it is now.
                if (TrackRepair::holdsNoAudio(path))
                    withoutAudio << path;
            }
            // Dropped when this object is gone; it waits for this thread first.
            QMetaObject::invokeMethod(
                this, [this, id = meeting.id, withoutAudio] { repaired(id, withoutAudio); }, Qt::QueuedConnection);
        }
    });
}

void InterruptedTrackRepair::whenRepaired(const QUuid &meetingId, QObject *context, std::function<void()> then)
{
    if (!m_awaiting.contains(meetingId)) {
        then();
        return;
    }
    m_waiters[meetingId].append({context, std::move(then)});
    start();
}

void InterruptedTrackRepair::repaired(const QUuid &meetingId, const QStringList &withoutAudio)
{
    if (!withoutAudio.isEmpty())
        Q_EMIT foundWithoutAudio(meetingId, withoutAudio);
    // Cleared before the waiters run, so one that calls awaits gets false and one that calls
    // whenRepaired is served at once. Taking the list out of the hash also lets them change
    // m_waiters.
    m_awaiting.remove(meetingId);
    for (const Waiter &waiter : m_waiters.take(meetingId))
        if (waiter.context)
            waiter.then();
    if (m_awaiting.isEmpty())
        Q_EMIT finished();
}
