#pragma once

#include "audio/CaptureTimeline.h"
#include "audio/PcmBuffer.h"
#include "platform/Expected.h"
#include "platform/RealtimeCallback.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AacFileWriter;
class PulseCapture;

// Records the default input (the microphone) of a meeting into an AAC file in
// the recordings folder, at the input's own rate and channel count, and hands
// every captured block to its owner's level and PCM callbacks. When the input
// device changes it resumes into the same file if the format is unchanged, and
// otherwise reports that it cannot go on.
//
// The capture thread only copies into the file writer's ring and calls the two
// callbacks; encoding and writing happen on the writer's own thread.
class AudioRecorder : public QObject {
    Q_OBJECT

public:
    struct RecorderError {
        enum class Kind { engineFailed, permissionDenied, fileSystem };
        Kind kind = Kind::engineFailed;
        QString detail;
        QString errorDescription() const;
    };

    struct InputFormat {
        int sampleRate = 0;
        int channels = 0;
        bool operator==(const InputFormat &) const = default;
    };

    static constexpr int kBufferFrames = 1024;

    explicit AudioRecorder(QObject *parent = nullptr);
    ~AudioRecorder() override;

    // Starts a recording; returns the new file's location. Call from the GUI thread.
    Expected<QString, RecorderError> startRecording();
    // Finishes a file whose capture has ended: writes what is queued and
    // closes it (waiting at most about 10 s), then gives the file's location,
    // or none when nothing was recording. Call it off the GUI thread; it
    // needs nothing of the recorder, which may start its next recording or
    // go away meanwhile.
    using FileFinish = std::function<std::optional<QString>()>;
    // Ends capture at once (GUI thread) and hands over the finishing of the file.
    FileFinish endCapture();
    // Ends the recording and finishes its file on the calling thread.
    std::optional<QString> stopRecording();
    // Called on the file writer's thread about every 10 ms while a file is
    // written or finished (tests hold the writer here). Set before starting.
    void setFileWriterHousekeeping(std::function<void()> housekeeping) { m_housekeeping = std::move(housekeeping); }

    bool isRecording() const { return !m_currentPath.isEmpty(); }
    // While recording: the input's name for people (its server name when it
    // has none), kept up to date across device changes; empty otherwise.
    QString deviceName() const { return m_deviceName; }
    // While recording: whether the input still delivers into the file. False
    // once the stream is gone or the file could not be written.
    bool isHealthy() const;
    // The write failure of the current recording, if any.
    std::optional<QString> writeFailure() const { return m_writeFailure; }
    // The moment the current recording's timeline began; the system-audio track starts from it too.
    CaptureTimeline::Clock::time_point timelineStart() const { return m_timeline.origin(); }
    // The format the file was opened with (valid while recording).
    InputFormat fileFormat() const { return m_fileFormat; }

    // "<Application Support>/Brevicanto/recordings", created when missing (a `fileSystem` error otherwise).
    static Expected<QString, RecorderError> recordingsDirectory();
    // Linux asks no one: access is granted when a real input source exists and a record stream opens on it.
    static QFuture<bool> requestMicrophonePermission();
    static bool microphoneAvailable();

    // "yyyyMMdd'T'HHmmss" of a UTC instant.
    static QString fileStem(const QDateTime &startUtc);
    // The stem to try on the n-th attempt (from 1): the time itself, then "-2", "-3", ...
    // for recordings started in the same second.
    static QString stemCandidate(const QString &stem, int attempt);
    // The system-audio file that goes with a microphone file: "<stem>.system.m4a" beside it.
    static QString systemAudioPathFor(const QString &micPath);

    // First channel of every block: (samples, frames, 1). Capture thread.
    RealtimeCallback<const float *, int, int> onAudioLevels;
    // Every captured block. Capture thread.
    RealtimeCallback<const PcmBuffer &> onPCMBuffer;
    // After an input change: true when recording resumed, false when it could not. GUI thread.
    std::function<void(bool)> onConfigurationChange;
    // Writing the file failed (a full disk, say); what was written is kept. GUI thread.
    std::function<void(const QString &)> onWriteFailure;

private:
    void handleBlock(const float *samples, int frames, bool streamStart);
    void handleConfigurationChange();
    int openStream(const QString &source, QString *error);

    std::unique_ptr<PulseCapture> m_capture;
    std::unique_ptr<AacFileWriter> m_writer;
    QString m_currentPath;
    QString m_deviceName;
    std::optional<QString> m_writeFailure;
    InputFormat m_fileFormat;
    CaptureTimeline m_timeline;
    std::vector<float> m_firstChannel; // preallocated: the level callback's mono copy
    std::function<void()> m_housekeeping;
};
