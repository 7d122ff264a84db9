#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <QUuid>

#include <atomic>
#include <functional>

// Cuts the audio files of recordings a crash or a power cut ended back to
// what plays (TrackRepair), one meeting after another on a thread of its
// own. A long recording's file is read from end to end for it, so the launch
// starts it once the window shows, never before; a meeting's transcription
// waits for its own files (whenRepaired). GUI thread only.
class InterruptedTrackRepair : public QObject
{
    Q_OBJECT

public:
    explicit InterruptedTrackRepair(QObject *parent = nullptr);
    // Stops after the file under way and waits for it.
    ~InterruptedTrackRepair() override;

    // A meeting's files to look at, repaired in the order added; before start().
    void add(const QUuid &meetingId, const QStringList &paths);
    // Starts the repair of what was added; later calls do nothing.
    void start();
    // Whether the meeting's files are still to be repaired.
    bool awaits(const QUuid &meetingId) const { return m_awaiting.contains(meetingId); }
    // Runs `then` here once the meeting's files are repaired, unless
    // `context` is gone by then; at once when nothing awaits them. Starts
    // the repair when it has not started yet.
    void whenRepaired(const QUuid &meetingId, QObject *context, std::function<void()> then);
    bool isRunning() const { return m_started && !m_awaiting.isEmpty(); }

Q_SIGNALS:
    // Some of a meeting's files hold no audio at all (TrackRepair::holdsNoAudio);
    // told before anyone waiting for the meeting's files.
    void foundWithoutAudio(const QUuid &meetingId, const QStringList &paths);
    // Every file added has been looked at.
    void finished();

private:
    struct Meeting {
        QUuid id;
        QStringList paths;
    };
    struct Waiter {
        QPointer<QObject> context;
        std::function<void()> then;
    };
    void repaired(const QUuid &meetingId, const QStringList &withoutAudio);

    QList<Meeting> m_meetings;
    QSet<QUuid> m_awaiting;
    QHash<QUuid, QList<Waiter>> m_waiters;
    bool m_started = false;
    std::atomic_bool m_stopping{false};
    QThreadPool m_worker;
};
