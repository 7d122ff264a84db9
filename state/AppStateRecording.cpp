// AppState's recording control: start, stop, device changes, the live
// transcript and the orderly stop when the application quits. The rest of
// AppState is in AppState.cpp.

#include "state/AppState.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>

#include "audio/AudioLevelMeter.h"
#include "audio/AudioRecorder.h"
#include "audio/SystemAudioRecorder.h"
#include "model/AppSettings.h"
#include "platform/AudioDecoder.h"
#include "platform/Log.h"

BREVICANTO_LOG_CATEGORY(lcRecordingControl, "AppState")

namespace {

std::optional<QUrl> fileUrl(const std::optional<QString> &path)
{
    if (!path)
        return std::nullopt;
    return QUrl::fromLocalFile(*path);
}

// Frees a live transcriber once the callback it is running has returned.
void disposeLater(std::shared_ptr<LiveTranscriber> transcriber)
{
    if (transcriber)
        QMetaObject::invokeMethod(QCoreApplication::instance(), [transcriber] {}, Qt::QueuedConnection);
}

bool opensAsAudio(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return false;
    const std::optional<AudioFileInfo> info = AudioDecoder::probe(path);
    return info && info->sampleRate > 0;
}

} // namespace

// What a stop hands from the GUI thread to the worker and back.
struct AppState::StoppedFiles {
    AudioRecorder::FileFinish finishMic;   // run on the worker
    std::optional<QString> micPath;        // the microphone recorder's answer once its file is finished
    std::optional<QString> startedMicPath; // the microphone file chosen at the start
    std::optional<QString> systemPath;     // the system file chosen at the start; none when it did not start
    std::optional<QString> startedSystemPath; // the same, kept as it was (a discard deletes it)
    std::optional<QUuid> meetingId;
    StopPurpose purpose = StopPurpose::process;
    qint64 recordedMilliseconds = 0; // from the start to the stop, on the monotonic clock
};

bool AppState::quitNeedsToWait() const
{
    using Kind = RecordingState::Kind;
    return m_recordingState.kind == Kind::recording || m_recordingState.kind == Kind::processing
        || m_recordingState.kind == Kind::requestingPermission || m_stopRunning;
}

void AppState::setLiveTranscriberFactory(LiveTranscriberFactory factory)
{
    m_liveTranscriberFactory = std::move(factory);
}

void AppState::setLastSystemAudioError(std::optional<QString> message)
{
    m_lastSystemAudioError = std::move(message);
    Q_EMIT lastSystemAudioErrorChanged();
}

void AppState::setLastMicrophoneError(std::optional<QString> message)
{
    m_lastMicrophoneError = std::move(message);
    Q_EMIT lastMicrophoneErrorChanged();
}

void AppState::startRecording(const std::optional<UpcomingMeeting> &upcoming)
{
    using Kind = RecordingState::Kind;
    if (m_quitRequested) {
        qCInfo(lcRecordingControl, "Start ignored: the application is quitting");
        return;
    }
    // After a stop (under way, asked for, or asked for a start that waits
    // itself) the start waits its turn: a stop can take a while (a GUI thread
    // that was busy hands both presses over at once), and the person asked
    // for a new recording.
    const bool afterAStop = m_waitingStarts.isEmpty() ? m_stopRunning || m_stopRequested : m_waitingStarts.last().thenStop;
    if (afterAStop) {
        qCInfo(lcRecordingControl, "Start taken once the recording before has stopped");
        m_waitingStarts.append({upcoming});
        followRecordingToggle();
        return;
    }
    if (!m_waitingStarts.isEmpty() || (m_recordingState.kind != Kind::idle && m_recordingState.kind != Kind::error)) {
        qCInfo(lcRecordingControl, "Start ignored: a recording is already starting or running");
        return;
    }
    beginStart(upcoming);
}

void AppState::beginStart(const std::optional<UpcomingMeeting> &upcoming)
{
    m_writeFailure.reset();
    if (std::exchange(m_startFailure, std::nullopt))
        Q_EMIT startFailureChanged();
    setRecordingState(RecordingState::requestingPermission());
    // The microphone's recording starts once it is permitted and the second
    // track's record streams are open, asked for meanwhile: what other
    // programs play is then in the track from the recording's first moment.
    auto answersDue = std::make_shared<int>(2);
    auto permitted = std::make_shared<bool>(false);
    const auto answered = [this, answersDue, permitted, upcoming] {
        if (--*answersDue == 0)
            continueStart(*permitted, upcoming);
    };
    auto *permission = new QFutureWatcher<bool>(this);
    connect(permission, &QFutureWatcher<bool>::finished, this, [permission, permitted, answered] {
        permission->deleteLater();
        *permitted = permission->future().result();
        answered();
    });
    permission->setFuture(AudioRecorder::requestMicrophonePermission());
    SystemAudioRecorder *system = m_systemRecorder.get();
    // AppState waits for its workers before it goes; the queued answer is dropped with it.
    m_workers.start([this, system, answered] {
        system->prepareCapture();
        QMetaObject::invokeMethod(this, answered, Qt::QueuedConnection);
    });
}

void AppState::startFailed(const QString &message)
{
    qCWarning(lcRecordingControl).noquote() << QStringLiteral("[Brevicanto] Recording could not start: ") + message;
    m_startFailure = message;
    Q_EMIT startFailureChanged();
    m_stopRequested = false;
    setRecordingState(RecordingState::error(message));
    // The record streams opened for the second track go unused. Letting them
    // go talks to the sound server, so it runs on a worker, and counts as a
    // stop: a start asked for meanwhile, or a quit, waits for it (the next
    // start opens streams of its own on the same recorder).
    m_stopRunning = true;
    SystemAudioRecorder *system = m_systemRecorder.get();
    // AppState waits for its workers before it goes; the queued answer is dropped with it.
    m_workers.start([this, system] {
        system->stopCapture();
        QMetaObject::invokeMethod(this, [this] {
            m_stopRunning = false;
            notifyTerminationWaiters();
            beginWaitingStart();
        }, Qt::QueuedConnection);
    });
}

void AppState::beginWaitingStart()
{
    if (m_waitingStarts.isEmpty() || m_stopRunning)
        return;
    const WaitingStart next = m_waitingStarts.takeFirst();
    beginStart(next.upcoming);
    // Honoured as soon as the meeting exists (finishStart), as a Stop during any start.
    m_stopRequested = next.thenStop;
    followRecordingToggle();
}

void AppState::continueStart(bool permitted, const std::optional<UpcomingMeeting> &upcoming)
{
    if (!permitted) {
        startFailed(QString::fromLatin1(kPermissionDeniedError));
        return;
    }
    const Expected<QString, AudioRecorder::RecorderError> started = m_micRecorder->startRecording();
    if (!started) {
        startFailed(started.error().errorDescription());
        return;
    }
    const QString micPath = started.value();
    m_currentMicPath = micPath;
    // The meeting is in the library from its first audio file on, so a
    // crash at any later moment leaves a meeting the launch repair finds.
    saveStartedMeeting(upcoming);

    setLastSystemAudioError(std::nullopt);
    setLastMicrophoneError(std::nullopt);
    setLiveTranscriptionStatus(std::nullopt, std::nullopt);
    m_liveTranscriptSource = nullptr;
    m_liveTranscript.clear();
    Q_EMIT liveTranscriptChanged();
    m_activeNotes.clear();
    Q_EMIT activeNotesChanged();
    m_activeNotesAIRanges.clear();
    Q_EMIT activeNotesAIRangesChanged();

    AudioLevelMeter *micMeter = m_micMeter.get();
    m_micRecorder->onAudioLevels.set(
        [micMeter](const float *samples, int frames, int channels) { micMeter->process(samples, frames, channels); });
    QPointer<AppState> guard(this);
    m_micRecorder->onConfigurationChange = [guard](bool canContinue) {
        // Handled after the recorder's own reaction has returned.
        QMetaObject::invokeMethod(guard, [guard, canContinue] {
            if (guard)
                guard->handleMicrophoneDeviceChange(canContinue);
        }, Qt::QueuedConnection);
    };
    startLevelTimer();

    // Opening the monitor stream talks to the sound server: off the GUI thread.
    const QString systemPath = AudioRecorder::systemAudioPathFor(micPath);
    const auto timelineStart = m_micRecorder->timelineStart();
    SystemAudioRecorder *system = m_systemRecorder.get();
    m_workers.start([this, system, systemPath, timelineStart, upcoming] {
        const std::optional<SystemAudioRecorder::RecorderError> error = system->startCapture(systemPath, timelineStart);
        const std::optional<QString> description =
            error ? std::optional<QString>(error->errorDescription()) : std::nullopt;
        // AppState waits for its workers before it goes, so `this` is alive here;
        // the queued call is dropped with it.
        QMetaObject::invokeMethod(this, [this, description, systemPath, upcoming] {
            continueStartWithSystemAudio(description, systemPath, upcoming);
        }, Qt::QueuedConnection);
    });
}

void AppState::continueStartWithSystemAudio(const std::optional<QString> &systemError, const QString &systemPath,
                                            const std::optional<UpcomingMeeting> &upcoming)
{
    if (systemError) {
        qCWarning(lcRecordingControl).noquote() << QStringLiteral("[Brevicanto] System audio start failed: ") + *systemError;
        setLastSystemAudioError(*systemError);
        m_currentSystemPath.reset();
        finishStart(upcoming);
        return;
    }
    m_currentSystemPath = systemPath;
    AudioLevelMeter *systemMeter = m_systemMeter.get();
    m_systemRecorder->onAudioLevels.set([systemMeter](const float *samples, int frames, int channels) {
        systemMeter->process(samples, frames, channels);
    });
    QPointer<AppState> guard(this);
    m_systemRecorder->onDeviceChange = [guard] {
        QMetaObject::invokeMethod(guard, [guard] {
            if (guard)
                guard->handleSystemOutputDeviceChange();
        }, Qt::QueuedConnection);
    };
    // The meeting exists from here on; live transcription joins when it has
    // started, which can take a model download.
    finishStart(upcoming);
    if (m_recordingState.kind == RecordingState::Kind::recording)
        startLiveTranscription();
}

void AppState::setLiveTranscriptionStatus(std::optional<double> progress, std::optional<QString> problem,
                                          bool listening)
{
    m_liveModelDownloadProgress = progress;
    m_liveTranscriptionProblem = std::move(problem);
    m_liveTranscriptionListening = listening;
    m_liveTranscriptionCatchingUp = m_liveTranscriptionCatchingUp && listening;
    Q_EMIT liveTranscriptionStatusChanged();
}

void AppState::startLiveTranscription()
{
    if (!m_liveTranscriberFactory)
        return;
    std::unique_ptr<LiveTranscriber> transcriber = m_liveTranscriberFactory();
    if (!transcriber)
        return;
    QPointer<AppState> guard(this);
    LiveTranscriber *pending = transcriber.get();
    m_liveTranscriptSource = pending;
    transcriber->onSegment = [guard, pending](const LiveTranscriptSegment &segment) {
        // A stopped recording's last words still arrive, until a new recording starts.
        if (guard && guard->m_liveTranscriptSource == pending)
            guard->handleLiveSegment(segment);
    };
    transcriber->onModelDownloadProgress = [guard, pending](double fraction) {
        if (guard && guard->m_liveTranscriber.get() == pending)
            guard->setLiveTranscriptionStatus(fraction, std::nullopt);
    };
    transcriber->onCatchingUp = [guard, pending](bool catchingUp) {
        if (!guard || guard->m_liveTranscriber.get() != pending)
            return;
        guard->m_liveTranscriptionCatchingUp = catchingUp;
        Q_EMIT guard->liveTranscriptionStatusChanged();
    };
    m_liveTranscriber = std::move(transcriber);
    // The recording's audio goes to the transcriber from its start on: what
    // it hears while its model loads it transcribes once ready.
    m_systemRecorder->onPCMBuffer.set([pending](const PcmBuffer &buffer) { pending->appendBuffer(buffer, true); });
    m_micRecorder->onPCMBuffer.set([pending](const PcmBuffer &buffer) { pending->appendBuffer(buffer, false); });
    pending->start(QString::fromLatin1(kLiveTranscriptionLocale), [guard, pending](std::optional<QString> error) {
        if (!guard)
            return;
        if (guard->m_liveTranscriber.get() != pending)
            return; // a stop already ended this transcriber
        if (error) {
            guard->m_systemRecorder->onPCMBuffer.set(nullptr);
            guard->m_micRecorder->onPCMBuffer.set(nullptr);
            guard->setLiveTranscriptionStatus(std::nullopt, error);
            qCWarning(lcRecordingControl).noquote() << QStringLiteral("[Brevicanto] Live transcription unavailable: ") + *error;
            disposeLater(std::move(guard->m_liveTranscriber));
            return;
        }
        guard->setLiveTranscriptionStatus(std::nullopt, std::nullopt, true);
    });
}

void AppState::saveStartedMeeting(const std::optional<UpcomingMeeting> &upcoming)
{
    const QDateTime startedAt = m_wallClock();
    m_currentMeetingStartedAt = startedAt;
    // The wall clock is read once: the meeting's length comes from a clock
    // that a change of the system time does not move.
    m_recordingClock.start();

    Meeting meeting;
    meeting.title = upcoming ? upcoming->title : QStringLiteral("Meeting at ") + meetingTitleDate(startedAt);
    meeting.startedAt = startedAt;
    meeting.micAudioURL = fileUrl(m_currentMicPath);
    // Where the system audio will be; finishStart drops it when that capture fails.
    if (m_currentMicPath)
        meeting.systemAudioURL = QUrl::fromLocalFile(AudioRecorder::systemAudioPathFor(*m_currentMicPath));
    if (upcoming) {
        meeting.attendees = upcoming->attendees;
        meeting.calendarEventID = upcoming->id;
        meeting.scheduledStart = upcoming->startDate;
        meeting.scheduledEnd = upcoming->endDate;
        meeting.conferenceURL = upcoming->conferenceURL;
        meeting.conferenceProvider = upcoming->conferenceProvider;
    }
    m_meetings.prepend(meeting);
    Q_EMIT meetingsChanged();
    setActiveMeetingId(meeting.id);
    setActiveListView(std::nullopt);
    setSelectedMeetingId(meeting.id);
    saveMeetings();
}

void AppState::finishStart(const std::optional<UpcomingMeeting> &upcoming)
{
    const QDateTime startedAt = m_currentMeetingStartedAt.value_or(m_wallClock());
    if (!m_currentSystemPath && m_activeMeetingId)
        updateMeeting(*m_activeMeetingId, [](Meeting &m) { m.systemAudioURL.reset(); });
    setRecordingState(RecordingState::recording(startedAt));
    if (upcoming)
        Q_EMIT calendarMeetingRecordingStarted(upcoming->id);

    // A Stop pressed while the start was under way counts now.
    const bool stopAsked = std::exchange(m_stopRequested, false);
    if (m_quitRequested)
        stopForTermination();
    else if (m_writeFailure || stopAsked)
        stopCurrentRecording();
}

void AppState::startLevelTimer()
{
    stopLevelTimer();
    m_levelTimer = new QTimer(this);
    m_levelTimer->setTimerType(Qt::PreciseTimer);
    m_levelTimer->setInterval(kLevelRefreshMilliseconds);
    connect(m_levelTimer, &QTimer::timeout, this, &AppState::refreshAudioLevels);
    m_levelTimer->start();
}

void AppState::stopLevelTimer()
{
    if (!m_levelTimer)
        return;
    m_levelTimer->stop();
    m_levelTimer->deleteLater();
    m_levelTimer = nullptr;
}

void AppState::refreshAudioLevels()
{
    const std::vector<float> mic = m_micMeter->levels();
    m_micAudioLevels = QList<float>(mic.begin(), mic.end());
    Q_EMIT micAudioLevelsChanged();
    const std::vector<float> system = m_systemMeter->levels();
    m_systemAudioLevels = QList<float>(system.begin(), system.end());
    Q_EMIT systemAudioLevelsChanged();
}

void AppState::handleLiveSegment(const LiveTranscriptSegment &segment)
{
    for (qsizetype i = m_liveTranscript.size() - 1; i >= 0; --i) {
        if (!m_liveTranscript[i].isFinal) {
            m_liveTranscript[i] = segment;
            Q_EMIT liveTranscriptChanged();
            return;
        }
    }
    m_liveTranscript.append(segment);
    Q_EMIT liveTranscriptChanged();
}

void AppState::stopRecording()
{
    // A start still waiting for an earlier stop: this Stop is for it.
    if (!m_waitingStarts.isEmpty()) {
        m_waitingStarts.last().thenStop = true;
        followRecordingToggle();
        return;
    }
    stopCurrentRecording();
}

bool AppState::recordingToggleStops() const
{
    // The latest start asked for is the one a press refers to.
    if (!m_waitingStarts.isEmpty())
        return !m_waitingStarts.last().thenStop;
    switch (m_recordingState.kind) {
    case RecordingState::Kind::recording:
        return true;
    case RecordingState::Kind::requestingPermission:
        return !m_stopRequested;
    case RecordingState::Kind::idle:
    case RecordingState::Kind::processing:
    case RecordingState::Kind::error:
        break;
    }
    return false;
}

void AppState::toggleRecording()
{
    if (recordingToggleStops())
        stopRecording();
    else
        startRecording(std::nullopt);
}

void AppState::followRecordingToggle()
{
    const bool stops = recordingToggleStops();
    if (stops == std::exchange(m_recordingToggleStops, stops))
        return;
    Q_EMIT recordingToggleStopsChanged();
}

void AppState::stopCurrentRecording()
{
    if (m_recordingState.kind == RecordingState::Kind::requestingPermission) {
        // Honoured as soon as the meeting exists (finishStart).
        m_stopRequested = true;
        followRecordingToggle();
        return;
    }
    if (m_recordingState.kind != RecordingState::Kind::recording || m_stopRunning)
        return;
    setRecordingState(RecordingState::processing());
    beginStop(m_micRecorder->endCapture(), StopPurpose::process);
}

void AppState::discardRecording()
{
    if (m_recordingState.kind != RecordingState::Kind::recording || m_stopRunning)
        return;
    setRecordingState(RecordingState::processing());
    beginStop(m_micRecorder->endCapture(), StopPurpose::discard);
}

void AppState::stopForTermination()
{
    if (m_recordingState.kind != RecordingState::Kind::recording || m_stopRunning)
        return;
    beginStop(m_micRecorder->endCapture(), StopPurpose::quit);
}

void AppState::beginStop(AudioRecorder::FileFinish finishMic, StopPurpose purpose)
{
    StoppedFiles files;
    files.finishMic = std::move(finishMic);
    files.startedMicPath = m_currentMicPath;
    files.systemPath = m_currentSystemPath;
    files.startedSystemPath = m_currentSystemPath;
    files.meetingId = m_activeMeetingId;
    files.purpose = purpose;
    files.recordedMilliseconds = m_recordingClock.isValid() ? m_recordingClock.elapsed() : 0;
    m_recordingClock.invalidate();

    stopLevelTimer();
    m_micRecorder->onAudioLevels.set(nullptr);
    // A quit keeps the last levels on screen; a stop drops the bars at once.
    if (purpose != StopPurpose::quit) {
        m_micAudioLevels = QList<float>(kLevelBands, 0.0f);
        Q_EMIT micAudioLevelsChanged();
        m_systemAudioLevels = QList<float>(kLevelBands, 0.0f);
        Q_EMIT systemAudioLevelsChanged();
    }
    m_currentMeetingStartedAt.reset();
    m_currentMicPath.reset();
    m_currentSystemPath.reset();
    m_stopRunning = true;
    finishStoppedRecording(files);
}

void AppState::finishStoppedRecording(const StoppedFiles &handedIn)
{
    // The live transcriber's sample hooks go first, then it is asked to stop.
    // It finishes its last utterances on its own time: the recording's files
    // and its meeting never wait for a decode.
    m_systemRecorder->onPCMBuffer.set(nullptr);
    m_micRecorder->onPCMBuffer.set(nullptr);
    if (m_liveTranscriber) {
        std::shared_ptr<LiveTranscriber> stopping = std::move(m_liveTranscriber);
        m_stoppingTranscribers.push_back(stopping);
        QPointer<AppState> guard(this);
        const LiveTranscriber *raw = stopping.get();
        stopping->stop([guard, raw] {
            if (guard)
                guard->releaseStoppedTranscriber(raw);
        });
    }
    if (m_liveModelDownloadProgress || m_liveTranscriptionListening)
        setLiveTranscriptionStatus(std::nullopt, m_liveTranscriptionProblem);
    m_systemRecorder->onDeviceChange = nullptr;
    SystemAudioRecorder *system = m_systemRecorder.get();
    // Finishing the files and checking them happens off the GUI thread; the
    // workers are waited for before AppState goes, and the queued answer is
    // dropped with it.
    m_workers.start([this, system, handedIn] {
        StoppedFiles kept = handedIn;
        // Both tracks end at the stop; then the microphone file is finished.
        const std::optional<QString> finished = system->stopCapture();
        kept.micPath = handedIn.finishMic();
        kept.finishMic = nullptr;
        const std::optional<QString> systemCandidate = finished ? finished : handedIn.systemPath;
        kept.systemPath = systemCandidate && opensAsAudio(*systemCandidate) ? systemCandidate : std::nullopt;
        if (!kept.micPath && handedIn.startedMicPath && QFileInfo(*handedIn.startedMicPath).isFile())
            kept.micPath = handedIn.startedMicPath;
        QMetaObject::invokeMethod(this, [this, kept] { completeStop(kept); }, Qt::QueuedConnection);
    });
}

void AppState::releaseStoppedTranscriber(const LiveTranscriber *transcriber)
{
    const auto it = std::find_if(m_stoppingTranscribers.begin(), m_stoppingTranscribers.end(),
                                 [transcriber](const auto &held) { return held.get() == transcriber; });
    if (it == m_stoppingTranscribers.end())
        return;
    // Freed once the callback that brought us here has returned.
    disposeLater(std::move(*it));
    m_stoppingTranscribers.erase(it);
}

void AppState::completeStop(const StoppedFiles &files)
{
    if (!files.meetingId) {
        setRecordingState(RecordingState::idle());
    } else if (files.purpose == StopPurpose::discard) {
        removeDiscardedMeeting(files);
    } else {
        const QUuid id = *files.meetingId;
        std::optional<qint64> recordedMinutes; // set when the meeting is still in the library
        updateMeeting(id, [&](Meeting &m) {
            m.endedAt = m.startedAt.addMSecs(files.recordedMilliseconds);
            m.micAudioURL = fileUrl(files.micPath);
            m.systemAudioURL = fileUrl(files.systemPath);
            m.notes = m_activeNotes;
            m.notesAIRanges = m_activeNotesAIRanges;
            const qint64 seconds = m.startedAt.secsTo(*m.endedAt);
            recordedMinutes = seconds > 0 ? seconds / 60 : 0;
        });
        const std::optional<QString> failure = std::exchange(m_writeFailure, std::nullopt);
        setRecordingState(failure ? RecordingState::error(*failure) : RecordingState::idle());
        setActiveMeetingId(std::nullopt);
        if (files.purpose == StopPurpose::process)
            Q_EMIT transcriptionRequested(id);
        if (recordedMinutes) {
            m_settings.setLifetimeMeetingsRecorded(m_settings.lifetimeMeetingsRecorded() + 1);
            m_settings.setLifetimeMinutesRecorded(m_settings.lifetimeMinutesRecorded() + *recordedMinutes);
        }
    }
    m_stopRunning = false;
    notifyTerminationWaiters();
    beginWaitingStart();
}

void AppState::removeDiscardedMeeting(const StoppedFiles &files)
{
    const QUuid id = *files.meetingId;
    const std::optional<QString> failure = std::exchange(m_writeFailure, std::nullopt);
    setRecordingState(failure ? RecordingState::error(*failure) : RecordingState::idle());
    setActiveMeetingId(std::nullopt);
    // What was heard and typed belonged to the discarded meeting.
    m_liveTranscript.clear();
    Q_EMIT liveTranscriptChanged();
    setActiveNotes(QString(), {});
    m_meetings.removeIf([&](const Meeting &m) { return m.id == id; });
    Q_EMIT meetingsChanged();
    if (m_selectedMeetingId == id)
        setSelectedMeetingId(std::nullopt);
    // Every file the recording wrote goes once the library no longer names
    // the meeting, also one that never became readable audio.
    QList<std::optional<QString>> paths{files.micPath, files.startedMicPath, files.systemPath, files.startedSystemPath};
    saveMeetings([paths] {
        for (const std::optional<QString> &path : paths)
            removeRecordingFile(fileUrl(path));
    });
}

void AppState::handleWriteFailure(AudioSource source, const QString &reason)
{
    const QString message = QStringLiteral("Recording stopped: %1. The audio recorded until then is kept.").arg(reason);
    qCWarning(lcRecordingControl).noquote()
        << (source == AudioSource::microphone ? QStringLiteral("[Brevicanto] Microphone: ")
                                              : QStringLiteral("[Brevicanto] System audio: "))
            + message;
    if (source == AudioSource::microphone)
        setLastMicrophoneError(message);
    else
        setLastSystemAudioError(message);
    using Kind = RecordingState::Kind;
    if (m_recordingState.kind != Kind::recording && m_recordingState.kind != Kind::requestingPermission)
        return;
    // Both files are finished with what they hold and the meeting is saved
    // with its end time; the state ends in `error` so the tray shows it.
    // A start still under way stops as soon as it has become a recording.
    m_writeFailure = message;
    stopCurrentRecording();
}

void AppState::handleMicrophoneDeviceChange(bool canContinue)
{
    if (m_recordingState.kind != RecordingState::Kind::recording)
        return;
    if (m_activeMeetingId)
        updateMeeting(*m_activeMeetingId, [](Meeting &m) { m.hadAudioDeviceChange = true; });
    if (canContinue)
        return;
    setLastMicrophoneError(QString::fromLatin1(kMicrophoneChangedError));
    stopCurrentRecording();
}

void AppState::handleSystemOutputDeviceChange()
{
    if (m_activeMeetingId)
        updateMeeting(*m_activeMeetingId, [](Meeting &m) { m.hadAudioDeviceChange = true; });
}

void AppState::prepareForTermination(std::function<void()> done)
{
    if (!quitNeedsToWait()) {
        if (done)
            done();
        return;
    }
    if (done)
        m_terminationWaiters.append(std::move(done));
    m_quitRequested = true;
    // A quit starts no recording that still waited for a stop.
    m_waitingStarts.clear();
    followRecordingToggle();
    // While the start runs, finishStart stops for the quit; a running stop
    // calls the waiters when the meeting is saved.
    if (m_recordingState.kind == RecordingState::Kind::recording)
        stopForTermination();
}

void AppState::notifyTerminationWaiters()
{
    if (!m_quitRequested)
        return;
    m_quitRequested = false;
    // The meeting is on disk, not only asked to be saved, before the quit goes on.
    m_saves.flush();
    const QList<std::function<void()>> waiters = std::exchange(m_terminationWaiters, {});
    for (const std::function<void()> &done : waiters)
        done();
}
