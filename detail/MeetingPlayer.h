#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "detail/PlaybackMix.h"
#include "model/Meeting.h"

class AudioDecoder;
class PlaybackEngine;

// Plays a finished meeting: its microphone and system-audio recordings as one
// mix in which the quieter side is raised toward the louder one, and the state
// the detail screen shows (ready, playing, duration, position, rate, waveform).
//
// Lives on the GUI thread and never blocks it: files are inspected and the
// waveform measured on worker threads, the audio is mixed on a render thread
// and played through PulseAudio on its own thread. Of two loads the newer one
// always wins: an older load or waveform that finishes later is dropped, and
// one that is still waiting for a thread, or running, gives up at once.
class MeetingPlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(float playbackRate READ playbackRate WRITE setPlaybackRate NOTIFY playbackRateChanged)
    Q_PROPERTY(QList<float> waveformSamples READ waveformSamples NOTIFY waveformSamplesChanged)

public:
    // One recording that made it into the mix, while a load runs.
    struct AddedTrack {
        QString path;
        bool isMic = false;
        double duration = 0; // seconds
        qint64 size = 0;     // bytes; 0 when unknown
        float peak = 0.5f;   // see measurePeak
    };

    static constexpr int kWaveformSampleCount = 240;
    static constexpr float kMinRate = 0.25f;
    static constexpr float kMaxRate = 4.0f;
    // Position updates while playing.
    static constexpr int kPositionIntervalMs = 50;

    // True once the work asking is no longer wanted (a newer load, a stop, the
    // player gone). Asked from worker threads.
    using Superseded = std::function<bool()>;

    explicit MeetingPlayer(QObject *parent = nullptr);
    ~MeetingPlayer() override;

    // A player for the loaded meeting exists and `duration` is valid.
    bool isReady() const { return m_isReady; }
    bool isPlaying() const { return m_isPlaying; }
    // Seconds: the longest of the loaded files.
    double duration() const { return m_duration; }
    // Seconds: the playback position.
    double currentTime() const { return m_currentTime; }
    float playbackRate() const { return m_playbackRate; }
    // Bar heights of the recording's waveform, 0 to 1: first a placeholder
    // shape, then the measured one.
    QList<float> waveformSamples() const { return m_waveformSamples; }
    // Key of the most recent load (kept by stop()).
    QString loadedKey() const { return m_loadedKey; }

    // Meeting identifier (upper case), "|", microphone file path, "|", system-audio file path.
    static QString loadKey(const Meeting &meeting);

    // Loads the meeting's recordings and ends ready, or not ready when none
    // could be read (every problem is logged). Loading the meeting that is
    // loaded and ready does nothing: a running playback goes on.
    void load(const Meeting &meeting);
    // Stops playback and forgets the loaded meeting (the rate is kept).
    void stop();

    // Starts playback at `playbackRate` from `currentTime`.
    void play();
    void pause();
    // Moves to `seconds` (within 0 and the duration), playing or not.
    void seek(double seconds);
    // Clamps to 0.25-4 (not a number gives 0.25) and applies at once while playing.
    void setPlaybackRate(float rate);

    // A wavy row of `count` bars between 0.15 and 0.9, shown until the measured one is ready.
    static QList<float> placeholderWaveform(int count);
    // `count` bars over the files: each the loudest sample of a short window at
    // its fraction of each file, normalised to the loudest bar and raised to the
    // power 0.6. Empty when nothing could be read, or when `superseded` says
    // the bars are no longer wanted. Reads files: not on the GUI thread.
    static QList<float> computeWaveform(const QStringList &paths, int count, const Superseded &superseded = {});
    // The largest absolute sample in the file's first 5 seconds and in short
    // windows spread over the rest of it; nothing when the file cannot be read.
    // Reads the file: not on the GUI thread.
    static std::optional<float> measurePeak(const QString &path);
    // The mix input of a track: raised toward `target` (the loudest peak, at
    // least 0.05) by at most 8 times, never lowered.
    static PlaybackMix::Input mixParameters(const AddedTrack &track, float target);
    static float gainTarget(const std::vector<AddedTrack> &tracks);

Q_SIGNALS:
    void isReadyChanged(bool isReady);
    void isPlayingChanged(bool isPlaying);
    void durationChanged(double duration);
    void currentTimeChanged(double currentTime);
    void playbackRateChanged(float playbackRate);
    void waveformSamplesChanged(const QList<float> &waveformSamples);
    // A load has ended, ready or not (not emitted for a load that a newer one replaced).
    void loadFinished();

private:
    struct LoadedTracks {
        std::vector<AddedTrack> tracks;
        std::unique_ptr<PlaybackMix> mix;
        double duration = 0;
    };
    // On a worker: inspects the files, matches their loudness and opens the mix.
    // Gives up, with nothing loaded, as soon as `superseded` says so.
    static LoadedTracks loadTracks(const QStringList &paths, const QString &micPath, const Superseded &superseded);
    static std::optional<float> measurePeak(AudioDecoder &decoder, const Superseded &superseded = {});
    // A check for work started now: true once a newer load, a stop or the
    // player's end has come.
    Superseded supersededCheck() const;
    void finishLoad(LoadedTracks loaded, const QStringList &paths);
    void onTick();
    void playedToEnd();
    void refreshPosition();

    void setReady(bool ready);
    void setPlaying(bool playing);
    void setDuration(double duration);
    void setCurrentTime(double time);
    void setWaveform(const QList<float> &samples);

    bool m_isReady = false;
    bool m_isPlaying = false;
    double m_duration = 0;
    double m_currentTime = 0;
    float m_playbackRate = 1.0f;
    QList<float> m_waveformSamples;
    QString m_loadedKey;

    // Bumped by every load and stop and by the player's end: work started
    // under an older value is dropped. Shared with the workers, which may
    // outlive the player.
    std::shared_ptr<std::atomic<uint64_t>> m_loadToken = std::make_shared<std::atomic<uint64_t>>(0);
    std::unique_ptr<PlaybackEngine> m_engine;
    QTimer m_positionTimer;
};
