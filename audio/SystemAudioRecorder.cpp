#include "audio/SystemAudioRecorder.h"

#include "platform/AacFileWriter.h"
#include "platform/Log.h"
#include "audio/StreamMix.h"
#include "platform/PulseCapture.h"
#include "platform/PulseStreamTaps.h"
#include "platform/WaitingWork.h"

#include <QMetaObject>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

BREVICANTO_LOG_CATEGORY(lcSystemAudioRecorder, "SystemAudioRecorder")

static_assert(SystemAudioRecorder::kTapSlots == PulseStreamTaps::kMaxStreams);

namespace {

constexpr int kBytesPerSample = 4; // the capture delivers 32-bit float
constexpr int kChannels = 2;
// The mix waits up to a second for a stream that is late, and is handed on at
// least a tenth of a second behind the clock, room for a new stream's first block.
constexpr int kMixRingFrames = 4 * 48000;
constexpr int kMixWaitFrames = 48000;
constexpr int kMixLeadFrames = 4800;

bool isSilent(const float *samples, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (samples[i] != 0.0f)
            return false;
    return true;
}

} // namespace

// What the capture thread noted for the log; written out on the writer thread.
struct SystemAudioRecorder::Diagnostic {
    enum class Kind { BufferList, Peak, FirstSample, StartWritingFailed, AppendRefused, NotReady, Heartbeat } kind;
    int64_t cycle = 0;
    int64_t a = 0;
    int64_t b = 0;
    double x = 0;
    double y = 0;
    IOBuffer buffers[4];
};

QString SystemAudioRecorder::RecorderError::errorDescription() const
{
    const QString code = QString::number(status);
    switch (kind) {
    case Kind::tapCreationFailed:
        return QStringLiteral("Could not create audio tap (") + code
            + QStringLiteral("). Check that the sound server (PulseAudio or PipeWire) is running and try again.");
    case Kind::aggregateDeviceFailed:
        return QStringLiteral("Could not create capture device (") + code + QStringLiteral(").");
    case Kind::formatQueryFailed:
        return QStringLiteral("Could not query audio format (") + code + QStringLiteral(").");
    case Kind::writerSetupFailed:
        return QStringLiteral("Audio writer setup failed: ") + message;
    case Kind::ioprocFailed:
        return QStringLiteral("Audio capture loop failed to start (") + code + QStringLiteral(").");
    case Kind::unsupportedOS:
        return QStringLiteral("System audio capture requires a PulseAudio or PipeWire sound server.");
    }
    return {};
}

SystemAudioRecorder::SystemAudioRecorder(QObject *parent)
    : QObject(parent)
    , m_capture(std::make_unique<PulseCapture>())
    , m_taps(std::make_unique<PulseStreamTaps>())
    , m_mix(std::make_unique<StreamMix>(kChannels, kMixRingFrames, kMixWaitFrames, kMixLeadFrames))
    , m_block(size_t(kMaxCycleFrames) * 8)
    , m_diagnostics(std::make_unique<SpscRing<Diagnostic>>(64))
{
}

SystemAudioRecorder::~SystemAudioRecorder()
{
    // Whatever thread lets the recorder go (the GUI thread, as the program
    // ends) does not wait for the sound server's first delivery: a stop that
    // keeps what played is the owner's stopCapture(), done before.
    finishCapture();
}

void SystemAudioRecorder::begin(SampleWriter *writer, const StreamFormat &format, std::optional<Clock::time_point> timelineStart)
{
    m_writer = writer;
    m_format = format;
    m_timeline.reset(timelineStart.value_or(Clock::now()), format.sampleRate);
    m_sessionStarted.store(false);
}

void SystemAudioRecorder::beginForTesting(SampleWriter *writer, const StreamFormat &format, std::optional<Clock::time_point> timelineStart)
{
    begin(writer, format, timelineStart);
    m_mixOrigin = m_timeline.origin();
    m_mixLead = 0;
}

void SystemAudioRecorder::ignoreServerChangeEventsForTesting()
{
    m_capture->connect();
    m_capture->ignoreServerChangeEvents();
}

void SystemAudioRecorder::endForTesting()
{
    m_writer = nullptr;
    onAudioLevels.set(nullptr);
    logDiagnostics();
}

bool SystemAudioRecorder::systemAudioAvailable()
{
    PulseCapture capture;
    if (capture.connect() != 0)
        return false;
    const bool opened = capture.startRecordingDefaultOutput(int(kFileSampleRate), 2, kBufferFrames,
                                                            [](const float *, int, bool) {})
        == 0;
    capture.stopRecording();
    return opened;
}

QFuture<bool> SystemAudioRecorder::requestSystemAudioAccess()
{
    return QtConcurrent::run(&WaitingWork::pool(), &SystemAudioRecorder::systemAudioAvailable);
}

int SystemAudioRecorder::startTaps(QString *problem)
{
    m_mixOrigin = Clock::now();
    m_mix->reset(clockFrames());
    m_emitting.store(false);
    PulseStreamTaps::Handlers handlers;
    handlers.data = [this](int slot, const float *samples, int frames, bool streamStart) {
        m_mix->add(slot, samples, frames, streamStart, clockFrames());
        m_blocksHeard[size_t(slot)].fetch_add(1, std::memory_order_relaxed);
    };
    handlers.opened = [this](int slot) {
        m_blocksHeard[size_t(slot)].store(0, std::memory_order_relaxed);
        m_mix->expect(slot, clockFrames());
    };
    handlers.gone = [this](int slot) { m_mix->release(slot); };
    handlers.tick = [this] {
        if (m_emitting.load(std::memory_order_acquire))
            emitMix();
        else // opened ahead of the start: what is older than the start can be goes, so the ring keeps room
            m_mix->emit(clockFrames() - kMixRingFrames / 2, kBufferFrames, [](const float *, int, int64_t) {});
    };
    return m_taps->start(int(kFileSampleRate), kChannels, kBufferFrames, std::move(handlers), problem);
}

void SystemAudioRecorder::prepareCapture()
{
    finishCapture();
    m_format = StreamFormat{kFileSampleRate, kChannels, false};
    PreparedTaps &prepared = m_prepared.emplace();
    prepared.rc = startTaps(&prepared.problem);
    if (prepared.rc == 0)
        m_taps->waitUntilOpen(kPrepareWait);
}

std::optional<SystemAudioRecorder::RecorderError> SystemAudioRecorder::startCapture(const QString &path,
                                                                                     std::optional<Clock::time_point> timelineStart)
{
    using Kind = RecorderError::Kind;
    // Every stream is recorded as 48 kHz stereo float: the server converts
    // each one, whatever its output's rate and layout.
    const StreamFormat format{kFileSampleRate, kChannels, false};
    begin(nullptr, format, timelineStart);
    const std::optional<PreparedTaps> prepared = std::exchange(m_prepared, std::nullopt);

    // Unless prepared, the record streams open first, beside the rest of the
    // start: a monitor delivers only what plays after it opened, so every
    // moment spent before is missing at the track's start. The mix keeps what
    // they deliver until the file can take it.
    QString tapsProblem = prepared ? prepared->problem : QString();
    int tapsRc = prepared ? prepared->rc : 0;
    std::thread tapsStart;
    if (!prepared)
        tapsStart = std::thread([&] { tapsRc = startTaps(&tapsProblem); });
    // A start that fails leaves nothing running or waking, and no file.
    auto undoOnFailure = qScopeGuard([this, &tapsStart] {
        if (tapsStart.joinable())
            tapsStart.join();
        m_taps->stop();
        m_capture->setEventHandler(nullptr);
        m_capture->disconnect();
        m_writer = nullptr;
        if (m_fileWriter) {
            m_fileWriter->cancel();
            m_fileWriter.reset();
        }
        m_outputPath.clear();
    });

    QString problem;
    if (const int rc = m_capture->connect(&problem); rc != 0) {
        qCWarning(lcSystemAudioRecorder) << "Cannot reach the sound server:" << problem;
        return RecorderError{Kind::tapCreationFailed, rc, {}};
    }
    const QString sink = m_capture->defaultSinkName();
    if (m_capture->monitorOfSink(sink).isEmpty())
        return RecorderError{Kind::aggregateDeviceFailed, kUnspecifiedError, {}};
    qCInfo(lcSystemAudioRecorder).noquote() << "Capturing what other programs play, on every output; default output" << sink;

    QString writerError;
    AacFileWriter::Settings settings;
    settings.inputSampleRate = int(kFileSampleRate);
    settings.channels = format.channels;
    settings.outputSampleRate = int(kFileSampleRate);
    settings.bitRate = kFileBitRate;
    m_fileWriter = AacFileWriter::create(path, settings, &writerError);
    if (!m_fileWriter)
        return RecorderError{Kind::writerSetupFailed, 0, writerError};
    {
        const std::lock_guard lock(m_healthLock);
        m_writeFailed = false;
    }
    m_fileWriter->setFailureHandler([this](const QString &message) {
        QMetaObject::invokeMethod(this, [this, message] {
            {
                const std::lock_guard lock(m_healthLock);
                m_writeFailed = true;
            }
            if (onWriteFailure)
                onWriteFailure(message);
        }, Qt::QueuedConnection);
    });
    m_fileWriter->setHousekeeping([this] { logDiagnostics(); });
    m_outputPath = path;

    m_capture->setEventHandler([this](PulseCapture::Event event) {
        if (event == PulseCapture::Event::DefaultSinkChanged || event == PulseCapture::Event::DeviceListChanged)
            QMetaObject::invokeMethod(this, &SystemAudioRecorder::deviceChanged, Qt::QueuedConnection);
    });
    if (tapsStart.joinable())
        tapsStart.join();
    if (tapsRc != 0) {
        qCWarning(lcSystemAudioRecorder) << "Cannot record what plays:" << tapsProblem;
        return RecorderError{Kind::ioprocFailed, tapsRc, {}};
    }
    // The mix is handed on from here: the writer is in place, and what the
    // mix holds from before the timeline's origin is let go.
    m_mixLead = std::llround(std::chrono::duration<double>(m_timeline.origin() - m_mixOrigin).count() * kFileSampleRate);
    m_writer = m_fileWriter.get();
    m_emitting.store(true, std::memory_order_release);
    setDeviceName(sink);
    undoOnFailure.dismiss();
    m_capturing.store(true);
    qCInfo(lcSystemAudioRecorder) << "System audio capture started; sampleRate=" << kFileSampleRate;
    return std::nullopt;
}

int64_t SystemAudioRecorder::clockFrames() const
{
    // The mix runs at the file's rate, whatever the format a start sets meanwhile.
    return int64_t(std::chrono::duration<double>(Clock::now() - m_mixOrigin).count() * kFileSampleRate);
}

void SystemAudioRecorder::emitMix()
{
    m_mix->emit(clockFrames(), kBufferFrames,
                [this](const float *samples, int frames, int64_t position) { handleMixedBlock(samples, frames, position); });
}

void SystemAudioRecorder::handleMixedBlock(const float *interleaved, int frames, int64_t position)
{
    int64_t at = position - m_mixLead;
    if (at + frames <= 0)
        return; // before the recording's first moment
    if (at < 0) {
        interleaved += size_t(-at) * size_t(m_format.channels);
        frames -= int(-at);
        at = 0;
    }
    m_timeline.moveTo(at);
    const IOBuffer buffer{m_format.channels, uint32_t(frames) * uint32_t(m_format.channels) * kBytesPerSample, interleaved};
    handleIOCycle(&buffer, 1, false);
}

void SystemAudioRecorder::awaitFirstDelivery()
{
    if (!m_capturing.load())
        return;
    // What played until now reaches the file once the server has delivered
    // every playing stream up to this moment; a first block that comes late is
    // placed by the clock, so it covers the moment at once.
    const int64_t stopFrame = clockFrames();
    const Clock::time_point deadline = Clock::now() + kFirstDeliveryWait;
    // A record stream's first block can be silence from before its link
    // carried sound: a stop right after the start waits for the block after
    // it as well, which holds what played.
    const auto deliveredUpToTheStop = [&] {
        return m_taps->allPlayingHaveDelivered([&](int slot) {
            const int64_t reached = m_mix->deliveredUpTo(slot);
            return reached >= 0 && reached >= stopFrame && m_blocksHeard[size_t(slot)].load(std::memory_order_relaxed) >= 2;
        });
    };
    // Polled: the capture thread never signals (it must not lock).
    while (!deliveredUpToTheStop() && Clock::now() < deadline && m_taps->isRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!deliveredUpToTheStop())
        qCInfo(lcSystemAudioRecorder) << "The sound server delivered nothing up to the stop;" << m_ioCycles.load() << "cycles";
}

std::optional<QString> SystemAudioRecorder::stopCapture()
{
    awaitFirstDelivery();
    return finishCapture();
}

std::optional<QString> SystemAudioRecorder::finishCapture()
{
    const bool wasCapturing = m_capturing.exchange(false);
    m_prepared.reset();
    {
        const std::lock_guard lock(m_healthLock);
        m_deviceName.clear();
    }
    // Once the streams are closed no IO cycle runs, so the mix is handed on
    // up to the stop here and the writer state can be taken unlocked.
    const int64_t stopFrame = clockFrames();
    m_taps->stop();
    // Once a recording ends nothing of the capture runs or wakes.
    m_capture->disconnect();
    if (wasCapturing && m_writer)
        m_mix->flush(stopFrame, kBufferFrames,
                     [this](const float *samples, int frames, int64_t position) { handleMixedBlock(samples, frames, position); });
    std::unique_ptr<AacFileWriter> writer = std::move(m_fileWriter);
    const QString path = m_outputPath;
    const bool started = m_sessionStarted.load();
    const int64_t frames = m_timeline.position();
    m_writer = nullptr;
    m_outputPath.clear();
    m_sessionStarted.store(false);
    onAudioLevels.set(nullptr);
    if (!writer)
        return std::nullopt;
    writer->setHousekeeping(nullptr);
    logDiagnostics();
    qCInfo(lcSystemAudioRecorder) << "Stopping; cycles=" << m_ioCycles.load() << "appends=" << m_appendsAccepted.load()
                                  << "frames=" << frames << "writerStatus=" << int(writer->status());
    if (!started) {
        qCWarning(lcSystemAudioRecorder) << "System audio recording stopped without any frames; nothing was playing through the speakers.";
        writer->cancel();
        return std::nullopt;
    }
    const AacFileWriter::FinishResult result = writer->finish(std::chrono::seconds(10));
    const QString error = writer->errorString();
    qCInfo(lcSystemAudioRecorder) << "Writer finished; status=" << int(writer->status())
                                  << "err=" << (error.isEmpty() ? QStringLiteral("none") : error);
    // A finish that timed out still leaves the fragments written so far playable.
    if (result == AacFileWriter::FinishResult::Completed || result == AacFileWriter::FinishResult::TimedOut)
        return path;
    return std::nullopt;
}

void SystemAudioRecorder::deviceChanged()
{
    if (!m_capturing.load())
        return; // posted before the capture stopped
    qCWarning(lcSystemAudioRecorder) << "Audio device change detected during recording";
    const QString sink = m_capture->defaultSinkName();
    qCInfo(lcSystemAudioRecorder).noquote() << "The default output is" << sink;
    setDeviceName(sink);
    if (onDeviceChange)
        onDeviceChange();
}

void SystemAudioRecorder::setDeviceName(const QString &sink)
{
    const QString description = m_capture->sinkDescription(sink);
    const std::lock_guard lock(m_healthLock);
    m_deviceName = description.isEmpty() ? sink : description;
}

QString SystemAudioRecorder::deviceName() const
{
    const std::lock_guard lock(m_healthLock);
    return m_deviceName;
}

bool SystemAudioRecorder::isHealthy() const
{
    if (!m_capturing.load())
        return false;
    {
        const std::lock_guard lock(m_healthLock);
        if (m_writeFailed)
            return false;
    }
    return m_taps->isRunning();
}

void SystemAudioRecorder::handleHole(int frames)
{
    if (m_writer && frames > 0)
        m_timeline.advance(frames);
}

void SystemAudioRecorder::handleIOCycle(const IOBuffer *buffers, int bufferCount, bool streamStart)
{
    const int64_t cycle = m_ioCycles.fetch_add(1) + 1;
    SampleWriter *writer = m_writer;
    if (!writer)
        return;

    if (cycle == 1) {
        Diagnostic note{Diagnostic::Kind::BufferList, cycle, bufferCount};
        std::copy_n(buffers, std::min(bufferCount, 4), note.buffers);
        m_diagnostics->push(note);
    }
    if (bufferCount < 1 || buffers[0].byteSize == 0)
        return;
    const int channels = m_format.channels;
    if (channels < 1 || channels > 8)
        return;
    const uint32_t stride = m_format.nonInterleaved ? kBytesPerSample : kBytesPerSample * uint32_t(channels);
    if (buffers[0].byteSize < stride)
        return;
    const int frames = int(buffers[0].byteSize / stride);
    if (frames > kMaxCycleFrames)
        return;

    // Fill the interleaved block, channel after channel within each frame.
    float *block = m_block.data();
    const size_t samples = size_t(frames) * size_t(channels);
    std::fill_n(block, samples, 0.0f);
    if (m_format.nonInterleaved && bufferCount >= channels) {
        for (int c = 0; c < channels; ++c) {
            if (!buffers[c].data)
                return;
            const auto *source = static_cast<const float *>(buffers[c].data);
            const int available = int(std::min<uint32_t>(buffers[c].byteSize / kBytesPerSample, uint32_t(frames)));
            for (int f = 0; f < available; ++f)
                block[size_t(f) * channels + c] = source[f];
        }
    } else {
        if (!buffers[0].data)
            return;
        std::memcpy(block, buffers[0].data, std::min<size_t>(buffers[0].byteSize, samples * kBytesPerSample));
    }

    if (cycle % 200 == 0) {
        float first = 0.0f;
        float any = 0.0f;
        for (int i = 0; i < bufferCount; ++i) {
            if (!buffers[i].data || buffers[i].byteSize < kBytesPerSample)
                continue;
            const auto *values = static_cast<const float *>(buffers[i].data);
            float peak = 0.0f;
            for (uint32_t k = 0; k < buffers[i].byteSize / kBytesPerSample; ++k)
                peak = std::max(peak, std::abs(values[k]));
            if (i == 0)
                first = peak;
            any = std::max(any, peak);
        }
        m_diagnostics->push(Diagnostic{Diagnostic::Kind::Peak, cycle, 0, 0, first, any});
    }

    if (cycle % 3 == 0)
        onAudioLevels(block, frames, channels);

    const int64_t position = m_timeline.place(frames, streamStart);

    onPCMBuffer(PcmBuffer{block, frames, channels, m_format.sampleRate});

    if (!m_sessionStarted.load(std::memory_order_relaxed)) {
        // Until something plays the mix is digital silence: it only moves
        // the timeline on, and a file is started once something plays.
        if (isSilent(block, samples)) {
            m_timeline.advance(frames);
            return;
        }
        m_diagnostics->push(Diagnostic{Diagnostic::Kind::FirstSample, cycle, frames, channels, double(m_format.nonInterleaved)});
        if (writer->status() == SampleWriter::Status::Unknown && !writer->startWriting()) {
            m_diagnostics->push(Diagnostic{Diagnostic::Kind::StartWritingFailed, cycle});
            m_timeline.advance(frames);
            return;
        }
        m_sessionStarted.store(true, std::memory_order_relaxed);
    }

    // A buffer the writer cannot take still occupies its place on the timeline:
    // the writer fills the gap with silence.
    m_timeline.advance(frames);
    if (writer->isReadyForMoreMediaData(frames)) {
        if (writer->append(block, frames, position))
            m_appendsAccepted.fetch_add(1);
        else
            m_diagnostics->push(Diagnostic{Diagnostic::Kind::AppendRefused, cycle, int64_t(writer->status())});
    } else if (cycle % 200 == 0) {
        m_diagnostics->push(Diagnostic{Diagnostic::Kind::NotReady, cycle});
    }
    if (cycle % 200 == 0)
        m_diagnostics->push(Diagnostic{Diagnostic::Kind::Heartbeat, cycle, m_appendsAccepted.load(), int64_t(writer->status())});
}

void SystemAudioRecorder::logDiagnostics()
{
    std::lock_guard lock(m_diagnosticsDrain);
    Diagnostic note{};
    while (m_diagnostics->pop(&note, 1) == 1) {
        switch (note.kind) {
        case Diagnostic::Kind::BufferList: {
            QStringList lines{QStringLiteral("ABL has %1 buffer(s)").arg(note.a)};
            for (int i = 0; i < std::min<int>(int(note.a), 4); ++i)
                lines << QStringLiteral("  buffers[%1]: channels=%2 bytes=%3 mData=%4")
                             .arg(i).arg(note.buffers[i].channels).arg(note.buffers[i].byteSize)
                             .arg(note.buffers[i].data ? QStringLiteral("non-nil") : QStringLiteral("nil"));
            qCInfo(lcSystemAudioRecorder).noquote() << lines.join(QLatin1Char('\n'));
            break;
        }
        case Diagnostic::Kind::Peak:
            qCInfo(lcSystemAudioRecorder) << "Audio peak cycles=" << note.cycle << "firstBuffer=" << note.x << "anyBuffer=" << note.y;
            break;
        case Diagnostic::Kind::FirstSample:
            qCInfo(lcSystemAudioRecorder) << "First system-audio sample written;" << note.a << "frames, channels=" << note.b
                                          << ", nonInterleavedSource=" << bool(note.x);
            break;
        case Diagnostic::Kind::StartWritingFailed:
            qCWarning(lcSystemAudioRecorder) << "Writer failed to start writing";
            break;
        case Diagnostic::Kind::AppendRefused:
            qCWarning(lcSystemAudioRecorder) << "Writer refused a buffer: writerStatus=" << note.a;
            break;
        case Diagnostic::Kind::NotReady:
            qCWarning(lcSystemAudioRecorder) << "Writer input not ready for media data; cycles=" << note.cycle;
            break;
        case Diagnostic::Kind::Heartbeat:
            qCInfo(lcSystemAudioRecorder) << "IO heartbeat cycles=" << note.cycle << "appends=" << note.a << "writerStatus=" << note.b;
            break;
        }
    }
}
