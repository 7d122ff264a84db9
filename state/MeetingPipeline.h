#pragma once

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

#include "model/DiarizationHint.h"
#include "model/MeetingInsights.h"
#include "notes_engines/SpeakerNameFilter.h"
#include "speech/DiarizationOutcome.h"
#include "platform/EngineStop.h"
#include "platform/Expected.h"
#include "state/InsightProviderFactory.h"
#include "state/MeetingLibraryAccess.h"
#include "state/PipelineRuns.h"

class AppSettings;
class AppState;
class BatchTranscriptionService;
struct Meeting;
struct TranscriptionOutcome;

// The detail screen's speaker-count menu.
enum class SpeakerCountAdjustment { more, fewer, reset };

// What happens to a meeting after its audio is there: transcription of its
// tracks, diarization and speaker attribution, names for generic speaker
// labels, then insights and the meeting's composed notes. Every step records
// its status on the meeting ("transcribing", "diarizing", "generating", then
// "done", "failed" or "skipped") and saves the library.
//
// All operations are called on the GUI thread and return at once; engines run
// on their own threads and their results come back queued to this object
// (dropped when it is gone). A run started for a meeting supersedes the
// steps of earlier runs it reaches (PipelineRuns).
class MeetingPipeline : public QObject
{
    Q_OBJECT

public:
    using DiarizationResult = Expected<DiarizationOutcome, QString>;
    using DiarizeFunction =
        std::function<QFuture<DiarizationResult>(const QString &audioPath, const std::optional<DiarizationHint> &hint)>;
    using ProviderFactory = std::function<InsightProviderBuild()>;

    struct Engines {
        std::shared_ptr<BatchTranscriptionService> whisper;
        std::shared_ptr<BatchTranscriptionService> parakeet;
        DiarizeFunction diarize;
        // Empty: the engine chosen in the settings (makeInsightProvider).
        ProviderFactory makeProvider;
        // Empty: the cloud engines' real lists (fetchCloudModelList).
        ModelListFetch fetchModels;
    };

    // Texts recorded on a meeting.
    static constexpr const char *kEmptyInsightsError = "The notes engine returned no notes for this meeting.";

    MeetingPipeline(MeetingLibraryAccess &library, AppSettings &settings, Engines engines, QObject *parent = nullptr);
    ~MeetingPipeline() override;

    // The Whisper, Parakeet and diarization services on their real engines.
    static Engines realEngines();
    // The application's pipeline over AppState::shared(), started for every
    // meeting the state hands over (transcriptionRequested). GUI thread.
    static MeetingPipeline &shared();
    // Starts processing every meeting `state` hands over.
    void follow(AppState &state);
    // Live transcribers for `state`'s recordings, decoding with the engine
    // chosen in the settings when each recording starts (sharing its model).
    void provideLiveTranscription(AppState &state);

    // A stopped recording or a finished import: the whole pipeline.
    void processMeeting(const QUuid &meetingId);
    // At launch: every meeting left "pending" with an end time, its audio
    // file on disk and no transcription error other than the note that its
    // recording was interrupted, in library order, each once the launch
    // repair is done with its files; and every transcribed meeting whose
    // speakers or notes are still "pending" goes on from that step.
    void retryUnfinishedMeetings();
    // Both tracks of a recorded meeting.
    void finalizeMeeting(const QUuid &meetingId, bool skipNotes);
    // The one file of an imported meeting.
    void transcribeMeeting(const QUuid &meetingId, bool skipNotes);
    // Transcribes again and names speakers again; the notes stay as they are.
    void retryTranscription(const QUuid &meetingId);
    // Diarizes again with a new speaker-count hint; the notes stay.
    void adjustSpeakerCount(const QUuid &meetingId, SpeakerCountAdjustment adjustment);
    // The notes button: names generic speakers, then generates the notes.
    void generateNotes(const QUuid &meetingId);

Q_SIGNALS:
    // A run for the meeting has ended, whatever its outcome.
    void runEnded(const QUuid &meetingId);

private:
    template <typename T, typename Handle>
    void whenDone(QFuture<T> future, Handle handle, std::function<void()> started = {});
    // The same for an engine's work on the meeting, marked as under way
    // while the engine works on it (not while it waits in the engine's queue).
    template <typename T, typename Handle>
    void whenEngineDone(InterruptibleWork work, const QUuid &meetingId, QFuture<T> future, Handle handle);

    // Finalizes the launch's unfinished meetings in turn, each once the
    // launch repair is done with its files.
    void finalizeLaunchQueue();
    void startTranscription(const QUuid &meetingId, bool skipNotes, bool singleFile);
    void storeTranscription(PipelineRun run, const std::optional<TranscriptionOutcome> &outcome);
    // Saves `m` (the meeting's current value) once, with the diarization step's status.
    void continueAfterTranscription(PipelineRun run, Meeting m);
    // A transcribed meeting's first "pending" step onward.
    void resumeAfterTranscription(const Meeting &m);
    void applyDiarization(PipelineRun run, const std::optional<DiarizationResult> &result);
    void resolveSpeakerNames(PipelineRun run);
    void finishSpeakerNames(PipelineRun run, const std::optional<InsightResult<SpeakerNameMap>> &result);
    void applySpeakerNames(const SpeakerNameMap &names, const QUuid &meetingId);
    void generateInsights(PipelineRun run);
    // The notes step ends without an engine; the meeting says `why`.
    void skipInsights(PipelineRun run, const QString &why);
    void finishInsights(PipelineRun run, LLMProvider provider,
                        const std::optional<InsightResult<MeetingInsights>> &result);
    void applyInsights(const MeetingInsights &insights, const QUuid &meetingId, LLMProvider provider);
    void notesOrEnd(PipelineRun run);
    void endRun(const PipelineRun &run);

    InsightProviderBuild buildProvider() const;

    MeetingLibraryAccess &m_library;
    AppSettings &m_settings;
    Engines m_engines;
    PipelineRuns m_runs;
    // Set when the application quits (EngineStop::abortAll): the engines'
    // answers, cancelled by the quit, are not written to the meetings, which
    // stay as they are on disk and resume at the next launch.
    bool m_quitting = false;
    // The launch's unfinished meetings not yet finalized, in library order.
    QList<QUuid> m_launchQueue;
    // Transcriptions asked for while the launch repair still has the
    // meeting's files: the latest request, run once they are repaired.
    QHash<QUuid, std::function<void()>> m_awaitingRepair;
    EngineStop::Registration m_stopRegistration;
};
