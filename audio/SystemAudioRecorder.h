#pragma once

#include "audio/CaptureTimeline.h"
#include "audio/PcmBuffer.h"
#include "platform/RealtimeCallback.h"
#include "platform/SpscRing.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <vector>

class AacFileWriter;
class PulseCapture;
class PulseStreamTaps;
class SampleWriter;
class StreamMix;

// Records what the computer plays (the other side of a call) into the
// meeting's second file, 48 kHz stereo AAC at 128 kbit/s: the mix of what
// other programs play on every output, from the start or from the moment a
// stream appears, wherever it moves (PulseStreamTaps: each output whole, or
// stream by stream where the program's own playback plays). The blocks of
// each record stream are placed on the file's timeline (StreamMix), which
// starts with the meeting and runs on without a gap.
//
// The capture thread only mixes into preallocated memory, fills a block,
// hands it to the level and PCM callbacks and queues it for the writer thread
// (handleIOCycle).
class SystemAudioRecorder : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    struct RecorderError {
        enum class Kind { tapCreationFailed, aggregateDeviceFailed, formatQueryFailed, writerSetupFailed, ioprocFailed, unsupportedOS };
        Kind kind;
        int status = 0;  // the sound server's error code, where one applies
        QString message; // writerSetupFailed only
        QString errorDescription() const;
    };

    // One buffer of an IO cycle, as the capture layer delivers it.
    struct IOBuffer {
        int channels = 0;
        uint32_t byteSize = 0;
        const void *data = nullptr;
    };
    // The stream the capture delivers: 32-bit float, at the device's rate.
    struct StreamFormat {
        double sampleRate = 48000.0;
        int channels = 2;
        bool nonInterleaved = false;
    };

    static constexpr double kFileSampleRate = 48000.0;
    static constexpr int kFileBitRate = 128000;
    static constexpr int kBufferFrames = 512;
    static constexpr int kMaxCycleFrames = 8192;
    static constexpr int kUnspecifiedError = 2003329396;
    // Record streams the capture runs at once at most (one slot each).
    static constexpr int kTapSlots = 32;
    // A loaded machine's server delivers its first block up to a second and a
    // half after the stream opened.
    static constexpr std::chrono::milliseconds kFirstDeliveryWait{2500};
    // The longest prepareCapture() waits for the record streams to open.
    static constexpr std::chrono::milliseconds kPrepareWait{1000};

    explicit SystemAudioRecorder(QObject *parent = nullptr);
    ~SystemAudioRecorder() override;

    // Opens the record streams of what other programs play ahead of the
    // recording, and returns once they are open (a second at most). A monitor
    // holds only what plays once its record stream is linked, which takes the
    // server tens of milliseconds, over a hundred on a busy PipeWire: prepared
    // before the microphone's recording starts, the track holds what plays
    // from the recording's first moment. startCapture() then records from
    // them; stopCapture() lets them go unused. Blocks; call off the GUI thread.
    void prepareCapture();
    // Starts capturing into `path` (created exclusively). `timelineStart` is the
    // moment the meeting's timeline began (the microphone recording's start):
    // the file is padded with silence from there, so both tracks line up.
    // Blocks briefly; call off the GUI thread (as stopCapture may be). Nothing
    // is left running on failure.
    std::optional<RecorderError> startCapture(const QString &path, std::optional<Clock::time_point> timelineStart = {});
    // Stops and finishes the file (at most about 10 s); returns its location, or
    // none when no file was completed (nothing was playing, or the writer failed).
    // A stop waits until every stream that plays has been delivered up to the
    // stop (at most kFirstDeliveryWait), so a short recording keeps what played. Destroying
    // a recorder that still captures stops it without that wait.
    std::optional<QString> stopCapture();
    // While capturing: the name for people of the default output, following
    // its changes; empty otherwise. Any thread.
    QString deviceName() const;
    // While capturing: whether what plays still reaches the file. False once
    // the sound server is gone or the file could not be written.
    bool isHealthy() const;

    // Linux asks no one: system audio is available when a record stream opens
    // on the default output's monitor. Opens and closes a stream; the future
    // runs it on a worker.
    static bool systemAudioAvailable();
    static QFuture<bool> requestSystemAudioAccess();

    // Interleaved samples every third IO cycle: (samples, frames, channels). Capture thread.
    RealtimeCallback<const float *, int, int> onAudioLevels;
    // A view of every cycle's block, before resampling. Capture thread.
    RealtimeCallback<const PcmBuffer &> onPCMBuffer;
    // The default output or the device list changed (not a volume change). GUI thread.
    std::function<void()> onDeviceChange;
    // Writing the file failed (a full disk, say); what was written is kept. GUI thread.
    std::function<void(const QString &)> onWriteFailure;

    // One IO cycle of the capture: the buffer list it delivered. `streamStart`
    // marks the first cycle of a newly opened stream (after a device change).
    void handleIOCycle(const IOBuffer *buffers, int bufferCount, bool streamStart = false);
    // A stretch the server lost: the timeline moves on by `frames` of silence.
    void handleHole(int frames);
    // One block of the streams' mix, at `position` on the file's timeline.
    void handleMixedBlock(const float *interleaved, int frames, int64_t position);

    // Runs the IO path against `writer` without the sound server (the writer is not owned).
    // Learns default changes without the server's change events, as on a
    // PipeWire server that leaves them out. Call before startCapture.
    void ignoreServerChangeEventsForTesting();
    void beginForTesting(SampleWriter *writer, const StreamFormat &format, std::optional<Clock::time_point> timelineStart = {});
    void endForTesting();

    int64_t ioCycles() const { return m_ioCycles.load(); }
    int64_t appendsAccepted() const { return m_appendsAccepted.load(); }
    // Position of the next block on the file's timeline, in device-rate frames.
    int64_t totalFrames() const { return m_timeline.position(); }
    bool sessionStarted() const { return m_sessionStarted.load(); }

private:
    struct Diagnostic;
    void begin(SampleWriter *writer, const StreamFormat &format, std::optional<Clock::time_point> timelineStart);
    void logDiagnostics();
    void deviceChanged();
    void awaitFirstDelivery();
    // stopCapture() once the first delivery has been waited for, or not.
    std::optional<QString> finishCapture();

    // Frames of the file's rate since the mix's clock began. Capture thread.
    int64_t clockFrames() const;
    // Starts the record streams, the mix's clock beginning now. 0 or the server's error.
    int startTaps(QString *problem);
    void emitMix();

    std::unique_ptr<PulseCapture> m_capture; // the default output and device changes
    std::unique_ptr<PulseStreamTaps> m_taps; // the streams' audio
    std::unique_ptr<StreamMix> m_mix;        // used on the taps' thread only, or once they stopped
    std::unique_ptr<AacFileWriter> m_fileWriter;
    QString m_outputPath;

    // Writer state of the running capture. Set before the stream opens and
    // cleared after it has closed, so the capture thread reads it unlocked.
    SampleWriter *m_writer = nullptr;
    StreamFormat m_format;
    CaptureTimeline m_timeline;
    // The mix's clock begins as its record streams open, which a prepared
    // capture does before the timeline's origin: the mix's positions are the
    // file's plus `m_mixLead` frames (set before the mix is handed on).
    Clock::time_point m_mixOrigin;
    int64_t m_mixLead = 0;
    // How the record streams prepareCapture() opened for the next start went.
    struct PreparedTaps {
        int rc = 0;
        QString problem;
    };
    std::optional<PreparedTaps> m_prepared;
    std::vector<float> m_block; // preallocated interleaved block
    std::atomic<bool> m_sessionStarted{false};
    // Whether the mix may be handed on: the writer is in place (the record
    // streams start before it is).
    std::atomic<bool> m_emitting{false};
    // Blocks heard of each record stream since it opened (the taps' slots).
    std::array<std::atomic<int>, kTapSlots> m_blocksHeard{};
    // Between a successful start and the stop; read by the GUI thread's
    // device-change handler while a worker may be starting or stopping.
    std::atomic<bool> m_capturing{false};
    std::atomic<int64_t> m_ioCycles{0};
    std::atomic<int64_t> m_appendsAccepted{0};

    std::unique_ptr<SpscRing<Diagnostic>> m_diagnostics;
    std::mutex m_diagnosticsDrain; // the writer thread and stop both drain the log
    // Set by the start (a worker), device changes and write failures (GUI thread).
    mutable std::mutex m_healthLock;
    QString m_deviceName;
    bool m_writeFailed = false;
    void setDeviceName(const QString &sink);
};
