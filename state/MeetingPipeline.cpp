/*
 * Takes a meeting from its audio to its notes in asynchronous steps: transcription, diarization,
 * speaker names, insights. Each handler starts the next step. Between steps the state lives in the
 * library and in a small PipelineRun passed along, and handlers fetch the meeting again because it
 * may have changed or gone meanwhile. An answer is stored only while its run still owns the stage
 * in m_runs; otherwise the run just ends. A failed transcription ends the run, while failed
 * diarization or naming still leads on to the notes unless the run skips them.
 */
#include "state/MeetingPipeline.h"

#include <QFileInfo>
#include <QFutureWatcher>

#include "model/AppSettings.h"
#include "model/MeetingStore.h"
#include "model/SpeakerProfileStore.h"
#include "platform/Log.h"
#include "speech/DiarizationService.h"
#include "speech/ParakeetTranscriptionService.h"
#include "speech/SpeakerAttribution.h"
#include "speech/TranscriptionService.h"
#include "state/AppState.h"
#include "state/MeetingLibraryAccess.h"
#include "state/NotesComposer.h"
#include "state/ServiceLiveTranscriber.h"
#include "state/SpeakerNaming.h"

#include <algorithm>

BREVICANTO_LOG_CATEGORY(lcMeetingPipeline, "MeetingPipeline")

namespace {

QString localPath(const QUrl &url)
{
    return MeetingStore::locateAudio(url).toLocalFile();
}

std::optional<QString> localPath(const std::optional<QUrl> &url)
{
    if (!url)
        return std::nullopt;
    return localPath(*url);
}

// Profile ids that a meeting other than `except` still points to.
QSet<QString> profilesInUse(const QList<Meeting> &meetings, const QUuid &except)
{
    QSet<QString> ids;
    for (const Meeting &m : meetings) {
        if (m.id == except)
            continue;
        // An id counts as used when either a segment or the meeting's speaker list names it, since
        // the two are stored separately.
        if (m.transcript)
            for (const TranscriptSegment &s : m.transcript->segments)
                if (s.speakerProfileId)
                    ids.insert(*s.speakerProfileId);
        for (const MeetingSpeakerInfo &speaker : m.speakerProfiles.value_or(QList<MeetingSpeakerInfo>{}))
            ids.insert(speaker.id);
    }
    return ids;
}

} // namespace

MeetingPipeline::MeetingPipeline(MeetingLibraryAccess &library, AppSettings &settings, Engines engines,
                                 QObject *parent)
    : QObject(parent), m_library(library), m_settings(settings), m_engines(std::move(engines))
{
    // The first callback only raises the flag that whenDone and the starting methods read. The
    // second returns true at once, without using its deadline.
    m_stopRegistration = EngineStop::add([this] { m_quitting = true; }, [](QDeadlineTimer) { return true; });
}

MeetingPipeline::~MeetingPipeline() = default;

MeetingPipeline::Engines MeetingPipeline::realEngines()
{
    auto diarization = std::make_shared<DiarizationService>();
    Engines engines;
    engines.whisper = std::make_shared<TranscriptionService>();
    engines.parakeet = std::make_shared<ParakeetTranscriptionService>();
    // The function holds the service by shared pointer, so the service lives as long as any copy
    // of the Engines.
    engines.diarize = [diarization](const QString &path, const std::optional<DiarizationHint> &hint) {
        return diarization->diarizeAsync(path, hint);
    };
    return engines;
}

MeetingPipeline &MeetingPipeline::shared()
{
    // Built on the first call and never deleted. The connections to AppState are made here and not
    // in the constructor, so a pipeline built with other engines is not tied to it.
    static MeetingPipeline *instance = [] {
        auto *pipeline = new MeetingPipeline(AppState::shared(), AppSettings::shared(), realEngines());
        pipeline->follow(AppState::shared());
        pipeline->provideLiveTranscription(AppState::shared());
        return pipeline;
    }();
    return *instance;
}

void MeetingPipeline::follow(AppState &state)
{
    connect(&state, &AppState::transcriptionRequested, this, &MeetingPipeline::processMeeting);
}

void MeetingPipeline::provideLiveTranscription(AppState &state)
{
    // The backend is read when a recording asks for its transcriber, so a changed setting applies
    // to the next recording. The recogniser wraps the same service object that the batch
    // transcription uses.
    state.setLiveTranscriberFactory([this]() -> std::unique_ptr<LiveTranscriber> {
        const bool parakeet = m_settings.transcriptionBackend() == TranscriptionBackend::parakeet;
        return std::make_unique<ServiceLiveTranscriber>(
            LiveRecognizer::fromBatchService(parakeet ? m_engines.parakeet : m_engines.whisper),
            parakeet ? DownloadableModel::parakeet : DownloadableModel::whisper);
    });
}

template <typename T, typename Handle>
void MeetingPipeline::whenDone(QFuture<T> future, Handle handle, std::function<void()> started)
{
    // The watcher is this object's child: its result arrives queued on the
    // GUI thread, and never once the pipeline is gone.
    auto *watcher = new QFutureWatcher<T>(this);
    // A progress value above 0 is the engine's sign that it has begun. The signal can come many
    // times as the value climbs, so `started` has to put up with repeated calls.
    if (started) {
        connect(watcher, &QFutureWatcherBase::progressValueChanged, this, [started = std::move(started)](int value) {
            if (value > 0)
                started();
        });
    }
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, handle = std::move(handle)]() mutable {
        const QFuture<T> done = watcher->future();
        watcher->deleteLater();
        // During a quit the answer is dropped before the handler sees it, so the meeting keeps the
        // status it was saved with and no further step starts.
        if (m_quitting)
            return;
        // A cancelled future finishes without a result, and result() must not be called on it; the
        // handler gets none instead.
        handle(done.resultCount() > 0 ? std::optional<T>(done.result()) : std::optional<T>());
    });
    // Set only after the signals are connected, so that a future which has already finished is not
    // missed.
    watcher->setFuture(std::move(future));
}

template <typename T, typename Handle>
void MeetingPipeline::whenEngineDone(InterruptibleWork work, const QUuid &meetingId, QFuture<T> future, Handle handle)
{
    // Only work the engine has begun counts as interrupted if the program
    // ends before it answers; the work queued behind it does not. A quit
    // leaves the mark: the launch after it resumes the work and counts it.
    auto begun = std::make_shared<bool>(false);
    whenDone(
        std::move(future),
        [this, work, meetingId, begun, handle = std::move(handle)](const std::optional<T> &result) mutable {
            // The shared flag pairs the marks: one is taken back only if it was set, and work that
            // never reported progress leaves none. This comes before the handler, which may start
            // the meeting's next step; speaker names and insights even use the same kind of mark.
            if (std::exchange(*begun, false))
                m_library.setEngineWorking(work, meetingId, false);
            handle(result);
        },
        [this, work, meetingId, begun] {
            if (!std::exchange(*begun, true))
                m_library.setEngineWorking(work, meetingId, true);
        });
}

InsightProviderBuild MeetingPipeline::buildProvider() const
{
    // Asked once for the speaker names and again for the insights, so a choice changed between the
    // two applies from the next step on.
    if (m_engines.makeProvider)
        return m_engines.makeProvider();
    return makeInsightProvider(m_settings);
}

void MeetingPipeline::endRun(const PipelineRun &run)
{
    // Also sent for a run whose answer came too late, so listeners cannot take it to mean that no
    // other run of this meeting is going.
    Q_EMIT runEnded(run.meetingId);
}

// ---- Transcription ----------------------------------------------------------

void MeetingPipeline::processMeeting(const QUuid &meetingId)
{
    const std::optional<Meeting> m = m_library.meeting(meetingId);
    if (!m)
        return;
    // An imported meeting has one file, held in micAudioURL, and is transcribed as a single file;
    // a recording can have a microphone track and a system track.
    if (m->isImported)
        transcribeMeeting(meetingId, false);
    else
        finalizeMeeting(meetingId, false);
}

void MeetingPipeline::retryUnfinishedMeetings()
{
    // Held by value, because resumeAfterTranscription can replace meetings in the library while
    // this loop runs.
    const QList<Meeting> meetings = m_library.meetings();
    QList<QUuid> unfinished;
    for (const Meeting &m : meetings) {
        if (m.transcriptionStatus == TranscriptionStatus::done) {
            resumeAfterTranscription(m);
            continue;
        }
        if (m.transcriptionStatus != TranscriptionStatus::pending || !m.endedAt || m_launchQueue.contains(m.id))
            continue;
        // A recording cut off by a crash is noted as such but still has its
        // audio up to the crash: it is processed like any other. Any other
        // error waits for the user's retry.
        if (m.transcriptionError && *m.transcriptionError != QLatin1String(AppState::kInterruptedRecordingError))
            continue;
        // The microphone file decides when there is one, even if it is gone.
        const std::optional<QUrl> candidate = m.micAudioURL ? m.micAudioURL : m.systemAudioURL;
        if (!candidate || !QFileInfo(localPath(*candidate)).isFile())
            continue;
        unfinished.append(m.id);
    }
    // A queue that already holds something is waiting for the repair of its first meeting, and
    // that callback will reach the new entries as well. Starting it here again would register a
    // second waiter.
    const bool idle = m_launchQueue.isEmpty();
    m_launchQueue += unfinished;
    if (idle)
        finalizeLaunchQueue();
}

void MeetingPipeline::finalizeLaunchQueue()
{
    // In library order: a meeting whose files the launch repair still has
    // holds back the ones after it until they are done.
    while (!m_launchQueue.isEmpty()) {
        const QUuid id = m_launchQueue.first();
        if (m_library.tracksAwaitRepair(id)) {
            m_library.whenTracksRepaired(id, this, [this] { finalizeLaunchQueue(); });
            return;
        }
        m_launchQueue.removeFirst();
        // A retry asked for while the files were repaired starts the meeting
        // itself (startTranscription): started here too, it would be transcribed twice.
        const std::optional<Meeting> m = m_library.meeting(id);
        // The meeting is looked up again because it may have been deleted or started by other
        // means since it was queued.
        if (m && m->transcriptionStatus == TranscriptionStatus::pending && !m_awaitingRepair.contains(id))
            finalizeMeeting(id, false);
    }
}

void MeetingPipeline::resumeAfterTranscription(const Meeting &m)
{
    // The launch repair puts a step that a quit cut off back to "pending";
    // nothing else would start it again, and the screen would show it as
    // under way for good. A meeting already on its way is left to its run.
    if (m_runs.busy(m.id) || m_quitting)
        return;
    // The second argument is skipNotes. A meeting whose notes are already done or failed gets only
    // its speakers worked out again; one whose notes are pending too goes on to them in the same
    // run.
    if (m.diarizationStatus == DiarizationStatus::pending)
        continueAfterTranscription(m_runs.begin(m.id, m.insightsStatus != InsightsStatus::pending), m);
    else if (m.insightsStatus == InsightsStatus::pending)
        generateNotes(m.id);
}

void MeetingPipeline::finalizeMeeting(const QUuid &meetingId, bool skipNotes)
{
    startTranscription(meetingId, skipNotes, false);
}

void MeetingPipeline::transcribeMeeting(const QUuid &meetingId, bool skipNotes)
{
    startTranscription(meetingId, skipNotes, true);
}

void MeetingPipeline::retryTranscription(const QUuid &meetingId)
{
    const std::optional<Meeting> m = m_library.meeting(meetingId);
    if (!m)
        return;
    // Both calls pass true for skipNotes, so a retry covers the transcript and its speakers and
    // leaves the notes as they are.
    if (m->isImported)
        transcribeMeeting(meetingId, true);
    else
        finalizeMeeting(meetingId, true);
}

void MeetingPipeline::startTranscription(const QUuid &meetingId, bool skipNotes, bool singleFile)
{
    // A recording a crash cut off is read once the launch repair has cut its
    // files back to what plays, not while it cuts them.
    if (m_library.tracksAwaitRepair(meetingId)) {
        // Has to be read before the assignment below, which creates the entry. A later request
        // replaces the stored one but registers no second waiter, so two retries during the repair
        // start one transcription, with the arguments of the last.
        const bool waiting = m_awaitingRepair.contains(meetingId);
        m_awaitingRepair[meetingId] = [this, meetingId, skipNotes, singleFile] {
            startTranscription(meetingId, skipNotes, singleFile);
        };
        if (!waiting)
            m_library.whenTracksRepaired(meetingId, this, [this, meetingId] {
                // The entry is taken out only when its start is due. Depending on which waiter
                // runs first, finalizeLaunchQueue finds either the entry still here or the meeting
                // already transcribing, and so does not start it a second time.
                if (const std::function<void()> start = m_awaitingRepair.take(meetingId))
                    start();
            });
        return;
    }
    std::optional<Meeting> m = m_library.meeting(meetingId);
    // The single-file path dereferences micAudioURL below, so a meeting without one stops here,
    // before a run has begun or a status is changed.
    if (!m || (singleFile && !m->micAudioURL) || m_quitting)
        return;
    PipelineRun run = m_runs.begin(meetingId, skipNotes);
    m_runs.enter(run, PipelineStage::transcription);
    m->transcriptionStatus = TranscriptionStatus::transcribing;
    m->transcriptionError.reset();
    m_library.replaceMeeting(*m);

    // The engine is the one chosen now, not when the recording stopped.
    const bool parakeet = m_settings.transcriptionBackend() == TranscriptionBackend::parakeet;
    BatchTranscriptionService &service = parakeet ? *m_engines.parakeet : *m_engines.whisper;
    QFuture<TranscriptionOutcome> work = singleFile
        ? service.transcribeFile(localPath(*m->micAudioURL))
        : service.transcribeMeeting(localPath(m->micAudioURL), localPath(m->systemAudioURL));
    whenEngineDone(InterruptibleWork::transcription, meetingId, work,
                   [this, run](const std::optional<TranscriptionOutcome> &outcome) { storeTranscription(run, outcome); });
}

void MeetingPipeline::storeTranscription(PipelineRun run, const std::optional<TranscriptionOutcome> &outcome)
{
    // An answer whose run no longer owns the stage is dropped without touching the meeting, so it
    // cannot overwrite what a newer run has stored. leave is not called for it either. The later
    // handlers open with the same check.
    if (!m_runs.owns(run, PipelineStage::transcription)) {
        endRun(run);
        return;
    }
    m_runs.leave(run, PipelineStage::transcription);
    std::optional<Meeting> m = m_library.meeting(run.meetingId);
    if (!outcome || !outcome->ok()) {
        // The meeting can have been deleted while the engine worked; the run still has to be ended
        // then.
        if (m) {
            m->transcriptionStatus = TranscriptionStatus::failed;
            m->transcriptionError = outcome ? outcome->error->errorDescription()
                                            : QStringLiteral("Transcription was cancelled.");
            m_library.replaceMeeting(*m);
        }
        endRun(run);
        return;
    }
    if (!m) {
        endRun(run);
        return;
    }
    // These changes are not saved here. continueAfterTranscription gets the changed copy and saves
    // it on both of its paths, so the transcript reaches the library together with the new
    // diarization status.
    m->transcript = Transcript{outcome->segments};
    m->transcriptionStatus = TranscriptionStatus::done;
    // A track left out because it could not be read is noted with the transcript.
    m->transcriptionError = outcome->note;
    continueAfterTranscription(run, std::move(*m));
}

// ---- Diarization and speaker names ----------------------------------------

void MeetingPipeline::continueAfterTranscription(PipelineRun run, Meeting m)
{
    m_runs.enter(run, PipelineStage::diarization);
    std::optional<QUrl> audio;
    // The system track comes first, since it carries the other side's voices. The microphone file
    // is used only for an import, so a recording with nothing but a microphone track has its
    // diarization skipped.
    if (m_settings.diarizationEnabled())
        audio = m.systemAudioURL ? m.systemAudioURL : (m.isImported ? m.micAudioURL : std::nullopt);
    if (!audio) {
        m_runs.leave(run, PipelineStage::diarization);
        m.diarizationStatus = DiarizationStatus::skipped;
        m_library.replaceMeeting(m);
        notesOrEnd(run);
        return;
    }
    m.diarizationStatus = DiarizationStatus::diarizing;
    m.diarizationError.reset();
    // Saves whatever the caller changed in its copy as well: the fresh transcript, or the hint
    // from adjustSpeakerCount.
    m_library.replaceMeeting(m);
    whenEngineDone(InterruptibleWork::speakerIdentification, run.meetingId,
                   m_engines.diarize(localPath(*audio), m.diarizationHint),
                   [this, run](const std::optional<DiarizationResult> &result) { applyDiarization(run, result); });
}

void MeetingPipeline::applyDiarization(PipelineRun run, const std::optional<DiarizationResult> &result)
{
    if (!m_runs.owns(run, PipelineStage::diarization)) {
        endRun(run);
        return;
    }
    m_runs.leave(run, PipelineStage::diarization);
    std::optional<Meeting> m = m_library.meeting(run.meetingId);
    if (!result || !result->ok()) {
        if (m) {
            m->diarizationStatus = DiarizationStatus::failed;
            m->diarizationError = result ? result->error() : QStringLiteral("Diarization was cancelled.");
            m_library.replaceMeeting(*m);
        }
        // Notes still come, from the transcript as transcription labelled it.
        notesOrEnd(run);
        return;
    }
    if (!m || !m->transcript) {
        notesOrEnd(run);
        return;
    }
    const SpeakerAttribution::Result attributed = SpeakerAttribution::attributeSpeakers(
        m->transcript->segments, result->value(), SpeakerProfileStore::shared(),
        m->attendees.value_or(QList<Attendee>{}));
    m->transcript = Transcript{attributed.segments};
    m->speakerProfiles = attributed.speakers;
    // With a system track, diarization heard only the other side, and the person at the microphone
    // is added: three voices found there give 4, while three in an imported file stay 3.
    // adjustSpeakerCount takes the extra one off again.
    m->speakerCount = int(attributed.speakers.size()) + (m->systemAudioURL ? 1 : 0);
    m->diarizationStatus = DiarizationStatus::done;
    // Saved before the names are resolved, because the next step reads the meeting from the
    // library.
    m_library.replaceMeeting(*m);
    resolveSpeakerNames(run);
}

void MeetingPipeline::generateNotes(const QUuid &meetingId)
{
    // Enters the chain at the speaker names, so labels that are still generic get another try
    // before the notes are written.
    resolveSpeakerNames(m_runs.begin(meetingId, false));
}

void MeetingPipeline::resolveSpeakerNames(PipelineRun run)
{
    m_runs.enter(run, PipelineStage::speakerNames);
    const std::optional<Meeting> m = m_library.meeting(run.meetingId);
    std::optional<InsightProviderBuild> engine;
    // The engine is asked only when a generic label is left to replace; otherwise the run goes
    // straight on.
    if (m && SpeakerNaming::hasGenericLabel(*m)) {
        engine = buildProvider();
        // Without an engine the names stay; insight generation reports why.
        if (!engine->ok())
            engine.reset();
    }
    // Past this point an engine exists, which means the meeting was found, so `m` is used without
    // another check.
    if (!engine) {
        m_runs.leave(run, PipelineStage::speakerNames);
        notesOrEnd(run);
        return;
    }
    QStringList invitees;
    for (const Attendee &attendee : m->attendees.value_or(QList<Attendee>{}))
        invitees << attendee.name;
    // The handler captures this pointer to keep the engine alive until it has answered.
    const std::shared_ptr<const InsightProvider> provider = engine->value().engine;
    whenEngineDone(InterruptibleWork::notes, run.meetingId,
                   provider->resolveSpeakerNames(m->transcript->transcriptText(), invitees),
                   [this, run, provider](const std::optional<InsightResult<SpeakerNameMap>> &result) {
                       Q_UNUSED(provider)
                       finishSpeakerNames(run, result);
                   });
}

void MeetingPipeline::finishSpeakerNames(PipelineRun run, const std::optional<InsightResult<SpeakerNameMap>> &result)
{
    if (!m_runs.owns(run, PipelineStage::speakerNames)) {
        endRun(run);
        return;
    }
    m_runs.leave(run, PipelineStage::speakerNames);
    // A failure is logged but not noted on the meeting, and the notes follow either way. An empty
    // map is a valid answer that changes nothing.
    if (result && result->ok()) {
        if (!result->value().isEmpty())
            applySpeakerNames(result->value(), run.meetingId);
    } else {
        qCWarning(lcMeetingPipeline, "Speaker name resolution failed: %s",
                  result ? qPrintable(result->error().loggedDescription()) : "cancelled");
    }
    notesOrEnd(run);
}

void MeetingPipeline::applySpeakerNames(const SpeakerNameMap &names, const QUuid &meetingId)
{
    // The list is loaded once, edited by the calls below and saved at the end. relabelSpeakers
    // gathers in `removed` the profiles it merged away; they are erased only after the other
    // meetings have been checked for them.
    QList<SpeakerProfile> profiles = SpeakerProfileStore::loadProfiles();
    QSet<QString> removed;
    std::optional<Meeting> m = m_library.meeting(meetingId);
    const QList<Attendee> attendees = m ? m->attendees.value_or(QList<Attendee>{}) : QList<Attendee>{};
    if (m) {
        SpeakerNaming::relabelSpeakers(*m, names, profiles, removed);
        m_library.replaceMeeting(*m);
    }
    // A voice merged away here may still be the speaker of another meeting.
    removed.subtract(profilesInUse(m_library.meetings(), meetingId));
    if (!removed.isEmpty())
        profiles.removeIf([&](const SpeakerProfile &p) { return removed.contains(p.id); });
    SpeakerNaming::linkProfilesToAttendees(profiles, attendees);
    SpeakerProfileStore::saveProfiles(profiles);
}

void MeetingPipeline::adjustSpeakerCount(const QUuid &meetingId, SpeakerCountAdjustment adjustment)
{
    std::optional<Meeting> m = m_library.meeting(meetingId);
    if (!m)
        return;
    // The hint counts the voices on the diarized track, without the person at the microphone. A
    // stored count of 4 with a system track gives a base of 3, so "more" asks for 4. An earlier
    // hint takes the place of the base, so repeated presses add up, and "fewer" stops at 1.
    const int detected = m->speakerCount.value_or(1);
    const int base = std::max(1, m->systemAudioURL ? detected - 1 : detected);
    const int current = m->diarizationHint && m->diarizationHint->numSpeakers ? *m->diarizationHint->numSpeakers : base;
    switch (adjustment) {
    case SpeakerCountAdjustment::more:
        m->diarizationHint = DiarizationHint{current + 1};
        break;
    case SpeakerCountAdjustment::fewer:
        m->diarizationHint = DiarizationHint{std::max(1, current - 1)};
        break;
    case SpeakerCountAdjustment::reset:
        m->diarizationHint.reset();
        break;
    }
    // Only the speakers are worked out again, from the existing transcript; the notes are skipped.
    // The new hint is saved by the method called here.
    continueAfterTranscription(m_runs.begin(meetingId, true), std::move(*m));
}

// ---- Insights and notes -----------------------------------------------------

void MeetingPipeline::notesOrEnd(PipelineRun run)
{
    // The flag chosen when the run began takes effect here, where the speaker steps finish.
    if (run.skipNotes)
        endRun(run);
    else
        generateInsights(run);
}

void MeetingPipeline::generateInsights(PipelineRun run)
{
    m_runs.enter(run, PipelineStage::insights);
    std::optional<Meeting> m = m_library.meeting(run.meetingId);
    // A transcript with nothing but white space is skipped without an error text, unlike a missing
    // engine, for which skipInsights records the reason.
    if (!m || !m->transcript || m->transcript->plainText().trimmed().isEmpty()) {
        m_runs.leave(run, PipelineStage::insights);
        if (m) {
            m->insightsStatus = InsightsStatus::skipped;
            m->insightsError.reset();
            m_library.replaceMeeting(*m);
        }
        endRun(run);
        return;
    }
    const InsightProviderBuild engine = buildProvider();
    if (!engine.ok()) {
        const InsightProviderError error = engine.error();
        // The stage stays entered while the list is fetched, so ownership is checked again when it
        // arrives. Plain whenDone is used, so a program that ends during this request leaves no
        // interruption mark.
        if (auto list = modelListBehind(error, m_settings, m_engines.fetchModels)) {
            whenDone(*list, [this, run, error](const std::optional<ModelListResult> &result) {
                if (m_runs.owns(run, PipelineStage::insights))
                    skipInsights(run, missingModelText(error, result));
                else
                    endRun(run);
            });
            return;
        }
        skipInsights(run, error.localizedDescription());
        return;
    }
    m->insightsStatus = InsightsStatus::generating;
    m->insightsError.reset();
    m_library.replaceMeeting(*m);

    const QString userNotes = NotesComposer::userNotesForPrompt(m->notes, m->notesAIRanges);
    const std::shared_ptr<const InsightProvider> provider = engine.value().engine;
    // Kept with the request, so the meeting records the engine that wrote its notes even if the
    // settings change before the answer.
    const LLMProvider chosen = engine.value().provider;
    whenEngineDone(InterruptibleWork::notes, run.meetingId, provider->extract(m->transcript->transcriptText(), userNotes),
                   [this, run, provider, chosen](const std::optional<InsightResult<MeetingInsights>> &result) {
                       Q_UNUSED(provider)
                       finishInsights(run, chosen, result);
                   });
}

void MeetingPipeline::skipInsights(PipelineRun run, const QString &why)
{
    // Leaves the stage without asking who owns it, so a caller must have just entered it or
    // checked.
    m_runs.leave(run, PipelineStage::insights);
    qCWarning(lcMeetingPipeline, "makeInsightProvider failed: %s", qPrintable(why));
    if (std::optional<Meeting> m = m_library.meeting(run.meetingId)) {
        m->insightsStatus = InsightsStatus::skipped;
        m->insightsError = why;
        m_library.replaceMeeting(*m);
    }
    endRun(run);
}

void MeetingPipeline::finishInsights(PipelineRun run, LLMProvider provider,
                                     const std::optional<InsightResult<MeetingInsights>> &result)
{
    if (!m_runs.owns(run, PipelineStage::insights)) {
        endRun(run);
        return;
    }
    m_runs.leave(run, PipelineStage::insights);
    // There are three ways to fail: no result, an error, or insights with nothing in them. The
    // last counts as a failure so that an empty answer does not replace earlier insights.
    std::optional<QString> failure;
    QString logged;
    if (!result)
        failure = QStringLiteral("Notes generation was cancelled.");
    else if (!result->ok()) {
        // The meeting keeps the sentence its banner shows; the whole reply goes to the log.
        failure = result->error().storableDescription();
        logged = result->error().loggedDescription();
    } else if (NotesComposer::isEmpty(result->value()))
        failure = QString::fromLatin1(kEmptyInsightsError);
    if (failure) {
        // Only an engine error has a longer text for the log; the other two failures log the
        // sentence the meeting keeps.
        qCWarning(lcMeetingPipeline, "generateInsights failed: %s", qPrintable(logged.isEmpty() ? *failure : logged));
        if (std::optional<Meeting> m = m_library.meeting(run.meetingId)) {
            m->insightsStatus = InsightsStatus::failed;
            m->insightsError = failure;
            m_library.replaceMeeting(*m);
        }
    } else {
        applyInsights(result->value(), run.meetingId, provider);
    }
    endRun(run);
}

void MeetingPipeline::applyInsights(const MeetingInsights &insights, const QUuid &meetingId, LLMProvider provider)
{
    std::optional<Meeting> m = m_library.meeting(meetingId);
    if (!m)
        return;
    // Built on the notes the library holds now, not on those sent with the request, so changes
    // saved while the engine worked are kept in view.
    const NotesComposer::NotesUpdate update = NotesComposer::notesWithInsights(insights, m->notes, m->notesAIRanges);
    // The recording view shows the active meeting's notes live, so it is given the same text and
    // ranges as the stored meeting.
    if (m_library.activeMeetingId() == meetingId)
        m_library.setActiveNotes(update.notes, update.ranges);
    m->notes = update.notes;
    m->notesAIRanges = update.ranges;
    m->insights = insights;
    m->insightsStatus = InsightsStatus::done;
    m->insightsError.reset();
    m->insightsProvider = rawValue(provider);
    m_library.replaceMeeting(*m);
    // Reached only when notes were stored; failed and skipped runs and deleted meetings do not
    // count. The prompt is called after the new total is set.
    m_settings.setLifetimeNotesGenerated(m_settings.lifetimeNotesGenerated() + 1);
    m_library.maybeShowFeedbackPrompt();
}
