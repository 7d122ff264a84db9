#include "audio/AudioRecorder.h"

#include "platform/AacFileWriter.h"
#include "platform/FileSync.h"
#include "platform/PrivateFolder.h"
#include "platform/PulseCapture.h"
#include "platform/WaitingWork.h"

#include <QCoreApplication>
#include <QDir>
#include <QScopeGuard>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

constexpr int kMaxStemAttempts = 100;

// Rates the AAC encoder takes; any other input rate is resampled to 48 kHz.
bool isAacRate(int rate)
{
    static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    return std::find(std::begin(rates), std::end(rates), rate) != std::end(rates);
}

} // namespace

QString AudioRecorder::RecorderError::errorDescription() const
{
    switch (kind) {
    case Kind::engineFailed:
        return QStringLiteral("Audio engine error: ") + detail;
    case Kind::permissionDenied:
        return QStringLiteral("Microphone permission denied. Enable it in your system's sound settings, "
                              "then check that a microphone is connected and not muted.");
    case Kind::fileSystem:
        return detail;
    }
    return {};
}

AudioRecorder::AudioRecorder(QObject *parent)
    : QObject(parent)
    , m_capture(std::make_unique<PulseCapture>())
    , m_firstChannel(kBufferFrames)
{
}

AudioRecorder::~AudioRecorder()
{
    stopRecording();
}

QString AudioRecorder::fileStem(const QDateTime &startUtc)
{
    return startUtc.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss")).replace(QLatin1Char(':'), QLatin1Char('-'));
}

QString AudioRecorder::stemCandidate(const QString &stem, int attempt)
{
    return attempt <= 1 ? stem : stem + QLatin1Char('-') + QString::number(attempt);
}

QString AudioRecorder::systemAudioPathFor(const QString &micPath)
{
    const QFileInfo info(micPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".system.m4a"));
}

Expected<QString, AudioRecorder::RecorderError> AudioRecorder::recordingsDirectory()
{
    using Kind = RecorderError::Kind;
    const QString support = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (support.isEmpty())
        return RecorderError{Kind::fileSystem, QStringLiteral("No folder for application data could be found.")};
    // The library folder and its recordings are the owner's alone, whichever of
    // the recorder and the library makes them first.
    const QString library = QDir(support).filePath(QStringLiteral("Brevicanto"));
    const QString folder = QDir(library).filePath(QStringLiteral("recordings"));
    for (const QString &made : {library, folder}) {
        if (QString why; !PrivateFolder::make(made, &why))
            return RecorderError{Kind::fileSystem, QStringLiteral("The folder “%1” could not be created: %2.").arg(made, why)};
    }
    // A folder that takes no new file (read-only, another owner's) is said
    // to be so, rather than failing later as an audio engine error.
    if (QString reason; !FileSync::mayCreateIn(folder, &reason)) {
        return RecorderError{Kind::fileSystem, QStringLiteral("The folder “%1” cannot be written to: %2.").arg(folder, reason)};
    }
    return folder;
}

bool AudioRecorder::microphoneAvailable()
{
    PulseCapture capture;
    if (capture.connect() != 0)
        return false;
    const std::optional<PulseCapture::SourceFormat> source = capture.sourceFormat(capture.defaultSourceName());
    if (!source || source->isMonitor || source->channels < 1)
        return false;
    const bool opened = capture.startRecording(source->name, source->sampleRate, source->channels, kBufferFrames,
                                               [](const float *, int, bool) {})
        == 0;
    capture.stopRecording();
    return opened;
}

QFuture<bool> AudioRecorder::requestMicrophonePermission()
{
    return QtConcurrent::run(&WaitingWork::pool(), &AudioRecorder::microphoneAvailable);
}

Expected<QString, AudioRecorder::RecorderError> AudioRecorder::startRecording()
{
    using Kind = RecorderError::Kind;
    const Expected<QString, RecorderError> folder = recordingsDirectory();
    if (!folder)
        return folder.error();
    const QDateTime startedAt = QDateTime::currentDateTimeUtc();

    QString problem;
    // A start that fails leaves no connection running or waking.
    auto disconnectOnFailure = qScopeGuard([this] { m_capture->disconnect(); });
    if (m_capture->connect(&problem) != 0)
        return RecorderError{Kind::engineFailed, problem};
    const QString sourceName = m_capture->defaultSourceName();
    const std::optional<PulseCapture::SourceFormat> source = m_capture->sourceFormat(sourceName);
    if (!source || source->channels < 1)
        return RecorderError{Kind::engineFailed, QStringLiteral("No audio input device is available.")};
    const InputFormat format{source->sampleRate, std::min(source->channels, 8)};

    AacFileWriter::Settings settings;
    settings.inputSampleRate = format.sampleRate;
    settings.channels = format.channels;
    settings.outputSampleRate = isAacRate(format.sampleRate) ? format.sampleRate : 48000;
    // Two recordings started in the same second never share a file (nor a system-audio file).
    const QString stem = fileStem(startedAt);
    QString path;
    for (int attempt = 1; attempt <= kMaxStemAttempts && !m_writer; ++attempt) {
        path = QDir(folder.value()).filePath(stemCandidate(stem, attempt) + QStringLiteral(".m4a"));
        if (QFileInfo::exists(path) || QFileInfo::exists(systemAudioPathFor(path)))
            continue;
        m_writer = AacFileWriter::create(path, settings, &problem);
        if (!m_writer && !QFileInfo::exists(path))
            return RecorderError{Kind::engineFailed, problem};
    }
    if (!m_writer)
        return RecorderError{Kind::engineFailed, QStringLiteral("Too many recordings started in the same second.")};
    m_writeFailure.reset();
    // The writer can outlive the recorder while its file is finished: the
    // failure goes through the application object, to the recorder if alive.
    m_writer->setFailureHandler([guard = QPointer<AudioRecorder>(this)](const QString &message) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [guard, message] {
            if (!guard)
                return;
            guard->m_writeFailure = message;
            if (guard->onWriteFailure)
                guard->onWriteFailure(message);
        }, Qt::QueuedConnection);
    });
    if (m_housekeeping)
        m_writer->setHousekeeping(m_housekeeping);
    if (!m_writer->startWriting()) {
        const QString error = m_writer->errorString();
        m_writer->cancel();
        m_writer.reset();
        return RecorderError{Kind::engineFailed, error};
    }

    m_fileFormat = format;
    m_timeline.reset(std::nullopt, format.sampleRate);
    if (m_firstChannel.size() < size_t(kBufferFrames))
        m_firstChannel.resize(kBufferFrames);
    const int openRc = openStream(source->name, &problem);
    // Both tracks' time begins once the microphone's stream is open: its first
    // block is the track's first moment, and the second track's record
    // streams, opened after this, are heard from as near that moment as they
    // can be. (Begun as the stream was asked for, the time the server took to
    // open it, tens of milliseconds on a busy machine, would be missing from
    // the second track's start and the microphone's audio that much early
    // against it.)
    m_timeline.setOrigin(CaptureTimeline::Clock::now());
    if (openRc != 0) {
        // Nothing was recorded: leave no empty file behind.
        m_writer->cancel();
        m_writer.reset();
        return RecorderError{Kind::engineFailed, problem};
    }
    m_currentPath = path;
    m_deviceName = source->description.isEmpty() ? source->name : source->description;
    m_capture->setEventHandler([this](PulseCapture::Event event) {
        if (event == PulseCapture::Event::DefaultSourceChanged || event == PulseCapture::Event::StreamLost)
            QMetaObject::invokeMethod(this, &AudioRecorder::handleConfigurationChange, Qt::QueuedConnection);
    });
    disconnectOnFailure.dismiss();
    return path;
}

int AudioRecorder::openStream(const QString &source, QString *error)
{
    return m_capture->startRecording(source, m_fileFormat.sampleRate, m_fileFormat.channels, kBufferFrames,
                                     [this](const float *samples, int frames, bool streamStart) {
                                         handleBlock(samples, frames, streamStart);
                                     },
                                     error);
}

void AudioRecorder::handleBlock(const float *samples, int frames, bool streamStart)
{
    if (!samples) {
        m_timeline.advance(frames); // lost by the server: silence in the file
        return;
    }
    const int64_t position = m_timeline.place(frames, streamStart);
    m_timeline.advance(frames);
    // A block the writer cannot take is dropped; its place on the timeline becomes silence.
    m_writer->append(samples, frames, position);

    const int channels = m_fileFormat.channels;
    if (onAudioLevels.isSet()) {
        if (channels == 1) {
            onAudioLevels(samples, frames, 1);
        } else {
            const int n = std::min(frames, int(m_firstChannel.size()));
            for (int f = 0; f < n; ++f)
                m_firstChannel[size_t(f)] = samples[size_t(f) * channels];
            onAudioLevels(m_firstChannel.data(), n, 1);
        }
    }
    onPCMBuffer(PcmBuffer{samples, frames, channels, double(m_fileFormat.sampleRate)});
}

void AudioRecorder::handleConfigurationChange()
{
    if (!m_writer || m_currentPath.isEmpty())
        return;
    const QString sourceName = m_capture->defaultSourceName();
    // Already recording from the current default input: nothing changed for this recording.
    if (m_capture->isRecording() && m_capture->recordingSource() == sourceName)
        return;
    m_capture->stopRecording();
    const std::optional<PulseCapture::SourceFormat> source = m_capture->sourceFormat(sourceName);
    const bool sameFormat = source && InputFormat{source->sampleRate, std::min(source->channels, 8)} == m_fileFormat;
    const bool resumed = sameFormat && openStream(source->name, nullptr) == 0;
    if (resumed)
        m_deviceName = source->description.isEmpty() ? source->name : source->description;
    if (onConfigurationChange)
        onConfigurationChange(resumed);
}

AudioRecorder::FileFinish AudioRecorder::endCapture()
{
    m_capture->setEventHandler(nullptr);
    // No capture callback runs after this, and nothing of the connection wakes.
    m_capture->disconnect();
    if (!m_writer)
        return [] { return std::optional<QString>(); };
    std::shared_ptr<AacFileWriter> writer = std::move(m_writer);
    const QString path = std::exchange(m_currentPath, QString());
    m_deviceName.clear();
    return [writer, path]() -> std::optional<QString> {
        writer->finish(std::chrono::seconds(10));
        return path;
    };
}

std::optional<QString> AudioRecorder::stopRecording()
{
    return endCapture()();
}

bool AudioRecorder::isHealthy() const
{
    return isRecording() && !m_writeFailure && m_capture->isRecording();
}
