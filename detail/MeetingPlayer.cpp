#include "detail/MeetingPlayer.h"

#include "detail/PlaybackEngine.h"
#include "platform/Log.h"
#include "platform/ComputeWork.h"

#include <QFutureWatcher>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

BREVICANTO_LOG_CATEGORY(lcMeetingPlayer, "MeetingPlayer")

namespace {

// Stores a new property value; true when it changed (and its signal is due).
template <typename T>
bool assign(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

MeetingPlayer::MeetingPlayer(QObject *parent)
    : QObject(parent)
{
    m_positionTimer.setInterval(kPositionIntervalMs);
    connect(&m_positionTimer, &QTimer::timeout, this, &MeetingPlayer::onTick);
}

MeetingPlayer::~MeetingPlayer()
{
    // Its loads and waveforms still queued or running give up: a player that
    // goes (the window closing, the program quitting) waits for none of them.
    ++*m_loadToken;
}

MeetingPlayer::Superseded MeetingPlayer::supersededCheck() const
{
    return [current = m_loadToken, token = m_loadToken->load()] { return current->load() != token; };
}

QString MeetingPlayer::loadKey(const Meeting &meeting)
{
    const auto path = [](const std::optional<QUrl> &url) { return url ? url->toLocalFile() : QString(); };
    return meeting.id.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('|') + path(meeting.micAudioURL)
        + QLatin1Char('|') + path(meeting.systemAudioURL);
}

void MeetingPlayer::load(const Meeting &meeting)
{
    const QString key = loadKey(meeting);
    if (key == m_loadedKey && m_isReady)
        return;
    m_loadedKey = key;
    // Any previous playback stops before a file is touched.
    stop();
    const uint64_t token = *m_loadToken;

    // A file that turns out to be missing stays in the list: the waveform skips it.
    QStringList paths;
    const QString micPath = meeting.micAudioURL ? meeting.micAudioURL->toLocalFile() : QString();
    if (meeting.micAudioURL)
        paths << micPath;
    if (meeting.systemAudioURL)
        paths << meeting.systemAudioURL->toLocalFile();
    if (paths.isEmpty()) {
        Q_EMIT loadFinished();
        return;
    }

    auto *watcher = new QFutureWatcher<LoadedTracks>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, token, paths] {
        watcher->deleteLater();
        if (token == *m_loadToken)
            finishLoad(watcher->future().takeResult(), paths);
    });
    // Arrowing through meetings queues a load for each; those passed over
    // give up when their turn comes, so the one shown waits behind none.
    watcher->setFuture(
        QtConcurrent::run(&ComputeWork::pool(), &MeetingPlayer::loadTracks, paths, micPath, supersededCheck()));
}

void MeetingPlayer::finishLoad(LoadedTracks loaded, const QStringList &paths)
{
    if (!loaded.mix) {
        setReady(false);
        Q_EMIT loadFinished();
        return;
    }
    m_engine = std::make_unique<PlaybackEngine>(std::move(loaded.mix));
    setDuration(std::isfinite(loaded.duration) ? loaded.duration : 0.0);
    setCurrentTime(0);
    setReady(true);
    setWaveform(placeholderWaveform(kWaveformSampleCount));

    const uint64_t token = *m_loadToken;
    auto *watcher = new QFutureWatcher<QList<float>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, token] {
        watcher->deleteLater();
        const QList<float> samples = watcher->result();
        // A waveform of an older load never replaces the current one; an empty
        // result leaves the placeholder.
        if (token == *m_loadToken && !samples.isEmpty())
            setWaveform(samples);
    });
    watcher->setFuture(QtConcurrent::run(&ComputeWork::pool(), &MeetingPlayer::computeWaveform, paths,
                                         kWaveformSampleCount, supersededCheck()));
    Q_EMIT loadFinished();
}

void MeetingPlayer::stop()
{
    ++*m_loadToken;
    m_positionTimer.stop();
    m_engine.reset();
    setPlaying(false);
    setReady(false);
    setDuration(0);
    setCurrentTime(0);
    setWaveform({});
}

void MeetingPlayer::play()
{
    if (!m_engine || m_isPlaying)
        return;
    m_engine->start(m_currentTime, m_playbackRate);
    setPlaying(true);
    m_positionTimer.start();
}

void MeetingPlayer::pause()
{
    if (!m_engine || !m_isPlaying)
        return;
    refreshPosition();
    m_engine->pause();
    m_positionTimer.stop();
    setPlaying(false);
}

void MeetingPlayer::seek(double seconds)
{
    if (!m_engine)
        return;
    const double target = std::clamp(std::isnan(seconds) ? 0.0 : seconds, 0.0, m_duration);
    setCurrentTime(target);
    if (m_isPlaying)
        m_engine->start(target, m_playbackRate);
}

void MeetingPlayer::setPlaybackRate(float rate)
{
    const float clamped = std::isnan(rate) ? kMinRate : std::clamp(rate, kMinRate, kMaxRate);
    if (clamped == m_playbackRate)
        return;
    m_playbackRate = clamped;
    Q_EMIT playbackRateChanged(m_playbackRate);
    if (m_engine && m_isPlaying) {
        // Go on from what is heard now, at the new speed.
        refreshPosition();
        m_engine->start(m_currentTime, m_playbackRate);
    }
}

void MeetingPlayer::refreshPosition()
{
    if (!m_engine)
        return;
    if (const auto position = m_engine->status().position)
        setCurrentTime(std::min(*position, m_duration));
}

void MeetingPlayer::onTick()
{
    if (!m_engine)
        return;
    const PlaybackEngine::Status status = m_engine->status();
    if (!status.error.isEmpty()) {
        qCWarning(lcMeetingPlayer, "Playback stopped: %s", qPrintable(status.error));
        m_engine->pause();
        m_positionTimer.stop();
        setPlaying(false);
        return;
    }
    if (status.ended) {
        playedToEnd();
        return;
    }
    if (status.position)
        setCurrentTime(std::min(*status.position, m_duration));
}

void MeetingPlayer::playedToEnd()
{
    // Back to the start, ready to be played again.
    m_engine->pause();
    m_positionTimer.stop();
    setCurrentTime(0);
    setPlaying(false);
}

void MeetingPlayer::setReady(bool ready)
{
    if (assign(m_isReady, ready))
        Q_EMIT isReadyChanged(ready);
}

void MeetingPlayer::setPlaying(bool playing)
{
    if (assign(m_isPlaying, playing))
        Q_EMIT isPlayingChanged(playing);
}

void MeetingPlayer::setDuration(double duration)
{
    if (assign(m_duration, duration))
        Q_EMIT durationChanged(duration);
}

void MeetingPlayer::setCurrentTime(double time)
{
    if (assign(m_currentTime, time))
        Q_EMIT currentTimeChanged(time);
}

void MeetingPlayer::setWaveform(const QList<float> &samples)
{
    if (assign(m_waveformSamples, samples))
        Q_EMIT waveformSamplesChanged(m_waveformSamples);
}
