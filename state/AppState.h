#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include "model/Meeting.h"
#include "model/DurableJSONQueue.h"
#include "model/MeetingFolder.h"
#include "model/NoteAIRange.h"
#include "integrations/UpcomingMeeting.h"
#include "state/MeetingLibraryAccess.h"
#include "state/LiveTranscriptSegment.h"
#include "state/LiveTranscriber.h"
#include "state/RecordingState.h"
#include "state/SmartListID.h"

#include <QThreadPool>

#include <functional>
#include <memory>
#include <vector>
#include <optional>

// The one long-lived state holder: the library in memory (meetings in library
// order, folders), the recording state, the live transcript and notes of the
// running recording and the level bars. Screens read its properties and call
// its operations; every change to a meeting or folder rewrites the library
// file through DurableJSON.
//
// GUI thread only. Each property has its own change signal so that a 30 Hz
// level update repaints the meters and nothing else. Setters always notify,
// also when the value is unchanged.
class AppSettings;
class CalendarPrompter;
class CalendarService;
class DesktopNotifier;
class AudioLevelMeter;
class AudioRecorder;
class DefaultsStore;
class InterruptedTrackRepair;
class QTimer;
class SystemAudioRecorder;

class AppState : public QObject, public MeetingLibraryAccess
{
    Q_OBJECT
    Q_PROPERTY(RecordingState recordingState READ recordingState NOTIFY recordingStateChanged)
    Q_PROPERTY(bool recordingToggleStops READ recordingToggleStops NOTIFY recordingToggleStopsChanged)
    Q_PROPERTY(QList<Meeting> meetings READ meetings NOTIFY meetingsChanged)
    Q_PROPERTY(std::optional<QUuid> selectedMeetingId READ selectedMeetingId WRITE setSelectedMeetingId NOTIFY selectedMeetingIdChanged)
    Q_PROPERTY(std::optional<SmartListID> activeListView READ activeListView WRITE setActiveListView NOTIFY activeListViewChanged)
    Q_PROPERTY(std::optional<QString> lastSystemAudioError READ lastSystemAudioError NOTIFY lastSystemAudioErrorChanged)
    Q_PROPERTY(std::optional<QString> lastMicrophoneError READ lastMicrophoneError NOTIFY lastMicrophoneErrorChanged)
    Q_PROPERTY(std::optional<QString> startFailure READ startFailure NOTIFY startFailureChanged)
    Q_PROPERTY(std::optional<QString> libraryNotice READ libraryNotice NOTIFY libraryNoticeChanged)
    Q_PROPERTY(std::optional<QString> importErrorMessage READ importErrorMessage WRITE setImportErrorMessage NOTIFY importErrorMessageChanged)
    Q_PROPERTY(QList<MeetingFolder> folders READ folders NOTIFY foldersChanged)
    Q_PROPERTY(bool showFeedbackPrompt READ showFeedbackPrompt WRITE setShowFeedbackPrompt NOTIFY showFeedbackPromptChanged)
    Q_PROPERTY(QList<LiveTranscriptSegment> liveTranscript READ liveTranscript NOTIFY liveTranscriptChanged)
    Q_PROPERTY(QString activeNotes READ activeNotes NOTIFY activeNotesChanged)
    Q_PROPERTY(QList<NoteAIRange> activeNotesAIRanges READ activeNotesAIRanges NOTIFY activeNotesAIRangesChanged)
    Q_PROPERTY(QList<float> micAudioLevels READ micAudioLevels NOTIFY micAudioLevelsChanged)
    Q_PROPERTY(QList<float> systemAudioLevels READ systemAudioLevels NOTIFY systemAudioLevelsChanged)
    Q_PROPERTY(std::optional<QUuid> activeMeetingId READ activeMeetingId NOTIFY activeMeetingIdChanged)
    Q_PROPERTY(std::optional<UpcomingMeeting> pendingPrompt READ pendingPrompt NOTIFY pendingPromptChanged)
    Q_PROPERTY(std::optional<double> liveModelDownloadProgress READ liveModelDownloadProgress NOTIFY liveTranscriptionStatusChanged)
    Q_PROPERTY(std::optional<QString> liveTranscriptionProblem READ liveTranscriptionProblem NOTIFY liveTranscriptionStatusChanged)
    Q_PROPERTY(bool liveTranscriptionListening READ liveTranscriptionListening NOTIFY liveTranscriptionStatusChanged)
    Q_PROPERTY(bool liveTranscriptionCatchingUp READ liveTranscriptionCatchingUp NOTIFY liveTranscriptionStatusChanged)

public:
    static constexpr int kLevelBands = 24;
    static constexpr const char *kInterruptedRecordingError =
        "Recording was interrupted (app quit or crashed). Audio may be incomplete.";
    static constexpr const char *kRepeatedlyInterruptedError =
        "Transcription was interrupted (app quit or crashed) three times and was not retried.";
    static constexpr const char *kRepeatedlyInterruptedSpeakersError =
        "Speaker identification was interrupted (app quit or crashed) three times and was not retried.";
    static constexpr const char *kRepeatedlyInterruptedNotesError =
        "Notes generation was interrupted (app quit or crashed) three times and was not retried.";
    // Meeting ids, once for every launch that found the meeting's transcription cut off while decoding.
    static constexpr const char *kInterruptedTranscriptionsKey = "brevicanto.launchRepair.interruptedTranscriptions";
    // The ids of the meetings whose transcription is decoding right now.
    static constexpr const char *kDecodingTranscriptionsKey = "brevicanto.launchRepair.decodingTranscriptions";
    // The same for speaker identification, and for the notes engine's requests (speaker names, then the notes).
    static constexpr const char *kInterruptedSpeakersKey = "brevicanto.launchRepair.interruptedDiarizations";
    static constexpr const char *kSpeakersUnderWayKey = "brevicanto.launchRepair.diarizations";
    static constexpr const char *kInterruptedNotesKey = "brevicanto.launchRepair.interruptedNotes";
    static constexpr const char *kNotesRequestsKey = "brevicanto.launchRepair.notesRequests";

    // Loads "meetings.json" and "folders.json" from the base directory and
    // repairs what an earlier run left unfinished (the audio files of
    // interrupted recordings later: repairInterruptedTracks).
    explicit AppState(QObject *parent = nullptr);
    // The same over given settings and defaults file (where launch repair
    // counts the transcriptions it found cut off).
    explicit AppState(AppSettings &settings, DefaultsStore &defaults, QObject *parent = nullptr);
    // Writes the saves still waiting and waits for its own file work still
    // running on workers; stops no recording (the recorders' own destructors
    // end their capture).
    ~AppState() override;

    // The application's instance, built on first use (GUI thread).
    static AppState &shared();

    RecordingState recordingState() const { return m_recordingState; }
    const QList<Meeting> &meetings() const override { return m_meetings; }
    std::optional<QUuid> selectedMeetingId() const { return m_selectedMeetingId; }
    std::optional<SmartListID> activeListView() const { return m_activeListView; }
    std::optional<QString> lastSystemAudioError() const { return m_lastSystemAudioError; }
    // Why the microphone's recording ended early (its file could not be
    // written, its input changed format); each source's problem is its own.
    std::optional<QString> lastMicrophoneError() const { return m_lastMicrophoneError; }
    // Why the last start of a recording failed, for the window and the
    // panel; none from the next start on, or once the user has read it.
    std::optional<QString> startFailure() const { return m_startFailure; }
    // How the window and the panel say it.
    static QString startFailureMessage(const QString &reason)
    {
        return QStringLiteral("Recording couldn\u2019t start: ") + reason;
    }
    std::optional<QString> importErrorMessage() const { return m_importErrorMessage; }
    // What went wrong reading the library at launch (a damaged file loaded
    // from its backup, records left out, files kept unread), for the main
    // window; none when the library loaded whole.
    std::optional<QString> libraryNotice() const { return m_libraryNotice; }
    const QList<MeetingFolder> &folders() const { return m_folders; }
    bool showFeedbackPrompt() const { return m_showFeedbackPrompt; }
    const QList<LiveTranscriptSegment> &liveTranscript() const { return m_liveTranscript; }
    QString activeNotes() const { return m_activeNotes; }
    const QList<NoteAIRange> &activeNotesAIRanges() const { return m_activeNotesAIRanges; }
    const QList<float> &micAudioLevels() const { return m_micAudioLevels; }
    const QList<float> &systemAudioLevels() const { return m_systemAudioLevels; }
    std::optional<QUuid> activeMeetingId() const override { return m_activeMeetingId; }
    // The calendar meeting offered for recording right now, if any.
    std::optional<UpcomingMeeting> pendingPrompt() const;
    // While the running recording's live transcription waits for its speech
    // model to download: the fraction downloaded (0...1).
    std::optional<double> liveModelDownloadProgress() const { return m_liveModelDownloadProgress; }
    // Why the running recording has no live transcript (its start failed).
    std::optional<QString> liveTranscriptionProblem() const { return m_liveTranscriptionProblem; }
    // Whether the running recording's audio reaches live transcription yet.
    bool liveTranscriptionListening() const { return m_liveTranscriptionListening; }
    // Whether it joined late and is decoding the audio that waited for it,
    // faster than speech, until it is level with the recording.
    bool liveTranscriptionCatchingUp() const { return m_liveTranscriptionCatchingUp; }

    void setSelectedMeetingId(std::optional<QUuid> id);
    void setActiveListView(std::optional<SmartListID> list);
    void setImportErrorMessage(std::optional<QString> message);
    void setShowFeedbackPrompt(bool show);
    // The user has read the message: it goes until the next one.
    void dismissLibraryNotice();
    void dismissSystemAudioError();
    void dismissMicrophoneError();
    void dismissStartFailure();

    // Calendar prompts. The watcher follows the calendar settings; the
    // decision runs after every change of the upcoming meetings, the lead
    // time, the integration switch or the recording state. A recording of a
    // calendar meeting, however started, takes it off the offer.
    CalendarService &calendar() { return *m_calendar; }
    CalendarPrompter &calendarPrompter() { return *m_calendarPrompter; }
    // The settings this state works with (the prompt card binds to them).
    AppSettings &settings() const { return m_settings; }
    // The prompt card's "Don't record": never offered again this run.
    void dismissCalendarPrompt(const QString &eventID);

    // The first meeting with the id, or none.
    std::optional<Meeting> meeting(const QUuid &id) const override;
    // Puts the meeting in place of the first one with its id and saves.
    void replaceMeeting(const Meeting &meeting) override;
    // The live notes of the meeting being recorded.
    void setActiveNotes(const QString &notes, const QList<NoteAIRange> &aiRanges) override;

    // Applies `change` to the first meeting with the id and saves the library;
    // does nothing when no meeting has the id.
    void updateMeeting(const QUuid &id, const std::function<void(Meeting &)> &change);

    // Whole-file rewrites of "meetings.json" and "folders.json", written by
    // a worker (see DurableJSONQueue): the library in memory is the truth, the
    // files follow it in order. `saved` runs on this thread once the file
    // holds this state or a newer one.
    void saveMeetings(std::function<void()> saved = {});
    void saveFolders();
    // Waits until every save asked so far has been written or has failed.
    // Every pending save is flushed when the application quits.
    void flushSaves();
    DurableJSONQueue &librarySaves() { return m_saves; }

    // The file's modification time; none for no URL, a missing file or
    // unreadable attributes.
    static std::optional<QDateTime> fileModificationDate(const std::optional<QUrl> &url);

    // After a set of notes was generated and counted: raises
    // showFeedbackPrompt at every third set, at most once a week.
    void maybeShowFeedbackPrompt() override;
    void setEngineWorking(InterruptibleWork work, const QUuid &id, bool working) override;
    // The launch repair of the audio files of interrupted recordings (see
    // InterruptedTrackRepair): construction only lists them; the cut runs
    // on a worker from this call on, once the window shows.
    void repairInterruptedTracks();
    InterruptedTrackRepair &trackRepair() { return *m_trackRepair; }
    bool tracksAwaitRepair(const QUuid &id) const override;
    void whenTracksRepaired(const QUuid &id, QObject *context, std::function<void()> then) override;
    void maybeShowFeedbackPrompt(const QDateTime &now);
    static constexpr int kFeedbackPromptEvery = 3;
    static constexpr qint64 kFeedbackPromptMinimumSeconds = 604800;

    // Copies an audio file (wav, m4a, mp3, aiff, caf, ...) into the recordings
    // folder on a worker thread and, when the copy opens as audio, adds it as an
    // imported meeting at the front, selected. Failures set importErrorMessage.
    // Ignored while a recording runs.
    void importAudioFile(const QUrl &file);
    static constexpr int kImportedTitleLength = 80;
    // An imported file's name as its meeting's title: at most
    // kImportedTitleLength UTF-16 units, cut between whole characters.
    static QString importedTitle(const QString &fileBaseName);

    // Recording control.
    static constexpr const char *kPermissionDeniedError = "Microphone permission denied";
    static constexpr const char *kMicrophoneChangedError =
        "The microphone device changed and recording couldn't continue. Your meeting was saved up to that point.";
    static constexpr const char *kLiveTranscriptionLocale = "en-US";
    static constexpr int kLevelRefreshMilliseconds = 33; // 30 times a second

    // Starts a recording, for a calendar meeting when one is given: asks for
    // the microphone (requestingPermission), starts both recorders and the
    // level timer, creates, saves and selects the meeting (recording), then
    // starts live transcription, which joins once its model is loaded (and
    // downloaded, shown by liveModelDownloadProgress). Returns at once. A
    // start asked for while a stop is under way (or asked for) is taken once
    // that stop is done, in the order asked: Stop and Start pressed right
    // after each other record a new meeting however long the stop takes.
    // Ignored while a recording is starting or running without a stop, so a
    // button and a calendar auto-start never start twice.
    void startRecording(const std::optional<UpcomingMeeting> &upcoming = std::nullopt);
    // Ends the running recording: processing at once, then the files are
    // finished on a worker, the meeting gets its end time, files and notes,
    // the state returns to idle and transcriptionRequested is emitted. It
    // never waits for the live transcript's last decodes. While the start is
    // still under way, the recording stops as soon as its meeting exists; a
    // start still waiting for an earlier stop is stopped as soon as it has
    // become a recording; otherwise nothing happens unless the state is recording.
    void stopRecording();
    // The one command that starts and stops (Ctrl+R; the menus name what it
    // does by recordingToggleStops). It stops while recording, and while a
    // start is under way or waits for an earlier stop with no Stop asked for
    // it yet (stopRecording), so a start and a later stop record a meeting
    // however long its start takes; otherwise it starts one with no calendar
    // meeting (startRecording). A press that comes as the second of a
    // double-click never reaches it.
    void toggleRecording();
    bool recordingToggleStops() const;
    // Ends the running recording and throws it away: the meeting leaves the
    // library (and the selection), its audio files are deleted once the
    // library file no longer names it, and nothing is processed or counted.
    // Only while the state is recording.
    void discardRecording();
    // The microphone's input changed; `canContinue` is false when it could
    // not resume with the same format, which ends the recording.
    void handleMicrophoneDeviceChange(bool canContinue);
    // The default output changed during the recording: the meeting is marked.
    void handleSystemOutputDeviceChange();
    // A recording file could not be written (a full disk): the recording
    // stops as a user's stop would, the reason goes to the error of the
    // source whose file failed (lastMicrophoneError or lastSystemAudioError)
    // and the state ends in `error` with it.
    enum class AudioSource { microphone, systemAudio };
    void handleWriteFailure(AudioSource source, const QString &reason);
    // A new or revised live segment: it replaces the last segment still open
    // for revision, or is appended.
    void handleLiveSegment(const LiveTranscriptSegment &segment);
    // Copies both meters' levels into micAudioLevels/systemAudioLevels (the
    // level timer's body).
    void refreshAudioLevels();

    // Quitting. The application calls this when the user quits and, when
    // quitNeedsToWait() was true, holds the quit until `done` runs (on the GUI
    // thread; at once in every other state):
    //   recording            -> capture ends, the meeting is saved with its end
    //                           time, files and notes, state idle; no
    //                           transcription starts (the next launch resumes it)
    //   requestingPermission -> the start is finished first, then as recording
    //   processing           -> waits for the running stop to save the meeting
    // Typical use from the shell:
    //   if (state.quitNeedsToWait()) { deferQuit(); state.prepareForTermination([] { qApp->quit(); }); }
    void prepareForTermination(std::function<void()> done);
    bool quitNeedsToWait() const;

    // The live-transcription seam: when set, every recording whose system
    // audio started gets a transcriber from the factory (see LiveTranscriber).
    using LiveTranscriberFactory = std::function<std::unique_ptr<LiveTranscriber>()>;
    void setLiveTranscriberFactory(LiveTranscriberFactory factory);
    // The time of day a recording starts at (the system's, in UTC, unless
    // set). Its length is measured on a monotonic clock, whatever this says.
    void setWallClock(std::function<QDateTime()> now) { m_wallClock = std::move(now); }

    // The recorders, for screens that need their details (GUI thread).
    AudioRecorder &micRecorder() { return *m_micRecorder; }
    SystemAudioRecorder &systemRecorder() { return *m_systemRecorder; }

    // Titles made from a date: new recordings, imports without a usable name.
    static QString meetingTitleDate(const QDateTime &when);

    // Library edits.
    void updateNotes(const QString &notes, const QList<NoteAIRange> &aiRanges, const QUuid &meetingId);
    void renameMeeting(const QString &title, const QUuid &meetingId);
    void togglePin(const QUuid &meetingId);
    void moveMeeting(const std::optional<QString> &folderId, const QUuid &meetingId);
    MeetingFolder createFolder(const QString &name, const std::optional<QString> &parentId);
    void renameFolder(const QString &folderId, const QString &name);
    void deleteFolder(const QString &folderId);
    // False only for the meeting being recorded.
    bool canDeleteMeeting(const QUuid &meetingId) const;
    void deleteMeeting(const QUuid &meetingId);
    // Renames a voice profile in "speakers.json" (linking it to the meeting's
    // invitee the name designates, when exactly one does) and relabels that
    // profile's segments and its first speaker entry in the meeting. The
    // profile file is rewritten even when no profile has the id; a file that
    // could not be read is never replaced. Callers trim the name.
    void renameSpeaker(const QString &profileId, const QString &newName, const QUuid &meetingId);
    QList<QString> allTags() const;
    int folderMeetingCount(const QString &folderId) const;

Q_SIGNALS:
    void recordingStateChanged();
    void recordingToggleStopsChanged();
    void meetingsChanged();
    void selectedMeetingIdChanged();
    void activeListViewChanged();
    void lastSystemAudioErrorChanged();
    void lastMicrophoneErrorChanged();
    void startFailureChanged();
    void libraryNoticeChanged();
    void importErrorMessageChanged();
    void foldersChanged();
    void showFeedbackPromptChanged();
    void liveTranscriptChanged();
    void activeNotesChanged();
    void activeNotesAIRangesChanged();
    void micAudioLevelsChanged();
    void systemAudioLevelsChanged();
    void activeMeetingIdChanged();
    void pendingPromptChanged();
    void liveTranscriptionStatusChanged();

    // A meeting is ready for the processing pipeline at the transcription step
    // (an import, or a recording stopped by the user); the pipeline connects here.
    void transcriptionRequested(const QUuid &meetingId);
    // A recording of this calendar event is under way: the calendar prompts
    // no longer offer it.
    void calendarMeetingRecordingStarted(const QString &eventID);

protected:
    // For recording control: the meeting being recorded and its live notes.
    void setRecordingState(const RecordingState &state);
    void setActiveMeetingId(std::optional<QUuid> id);
    // A start that cannot go on: the error state, its reason told and logged.
    void startFailed(const QString &message);
    // Where the live transcript stands: its model's download, why it could
    // not start, or listening.
    void setLiveTranscriptionStatus(std::optional<double> progress, std::optional<QString> problem,
                                    bool listening = false);

private:
    void observeCalendar();
    struct StoppedFiles;
    void beginStart(const std::optional<UpcomingMeeting> &upcoming);
    void continueStart(bool permitted, const std::optional<UpcomingMeeting> &upcoming);
    // Stops the recording this state has (or is starting), not one still waiting.
    void stopCurrentRecording();
    // The next start that waited for a stop, once no stop is under way.
    void beginWaitingStart();
    void continueStartWithSystemAudio(const std::optional<QString> &systemError, const QString &systemPath,
                                      const std::optional<UpcomingMeeting> &upcoming);
    void saveStartedMeeting(const std::optional<UpcomingMeeting> &upcoming);
    void startLiveTranscription();
    void releaseStoppedTranscriber(const LiveTranscriber *transcriber);
    void finishStart(const std::optional<UpcomingMeeting> &upcoming);
    void startLevelTimer();
    void stopLevelTimer();
    void stopForTermination();
    // What a stop leads to: processing (a user's stop), nothing until the
    // next launch (a quit), or the meeting's removal (a discard).
    enum class StopPurpose { process, quit, discard };
    void beginStop(std::function<std::optional<QString>()> finishMic, StopPurpose purpose);
    void removeDiscardedMeeting(const StoppedFiles &files);
    void finishStoppedRecording(const StoppedFiles &files);
    void completeStop(const StoppedFiles &files);
    void setLastSystemAudioError(std::optional<QString> message);
    void setLastMicrophoneError(std::optional<QString> message);
    void notifyTerminationWaiters();
    // Tells when what toggleRecording would do has changed.
    void followRecordingToggle();
    struct ImportedCopy;
    void finishImport(const ImportedCopy &copy);
    void failImport(const QString &description);
    void loadLibrary();
    void recoverInterruptedMeetings();
    void dropSystemTrackWithoutAudio(const QUuid &meetingId, const QStringList &paths);
    Meeting *findMeeting(const QUuid &id);
    // Removes an audio file only when it is a regular file inside the
    // recordings folder; anything else a library file may name is left alone.
    static void removeRecordingFile(const std::optional<QUrl> &url);

    RecordingState m_recordingState;
    QList<Meeting> m_meetings;
    std::optional<QUuid> m_selectedMeetingId;
    std::optional<SmartListID> m_activeListView;
    std::optional<QString> m_lastSystemAudioError;
    std::optional<QString> m_lastMicrophoneError;
    std::optional<QString> m_startFailure;
    std::optional<QString> m_importErrorMessage;
    std::optional<QString> m_libraryNotice;
    QList<MeetingFolder> m_folders = MeetingFolder::defaults();
    bool m_showFeedbackPrompt = false;
    QList<LiveTranscriptSegment> m_liveTranscript;
    QString m_activeNotes;
    QList<NoteAIRange> m_activeNotesAIRanges;
    QList<float> m_micAudioLevels = QList<float>(kLevelBands, 0.0f);
    QList<float> m_systemAudioLevels = QList<float>(kLevelBands, 0.0f);
    std::optional<QUuid> m_activeMeetingId;

    AppSettings &m_settings;
    DefaultsStore &m_defaults;

    // The meters outlive the recorders: a capture thread may feed a meter
    // until its recorder is gone.
    std::unique_ptr<AudioLevelMeter> m_micMeter;
    std::unique_ptr<AudioLevelMeter> m_systemMeter;
    std::unique_ptr<AudioRecorder> m_micRecorder;
    std::unique_ptr<SystemAudioRecorder> m_systemRecorder;
    LiveTranscriberFactory m_liveTranscriberFactory;
    std::unique_ptr<LiveTranscriber> m_liveTranscriber;
    // Live transcribers of stopped recordings, kept until their stop answers.
    std::vector<std::shared_ptr<LiveTranscriber>> m_stoppingTranscribers;
    // The transcriber whose segments make liveTranscript: the latest recording's.
    const LiveTranscriber *m_liveTranscriptSource = nullptr;
    std::optional<double> m_liveModelDownloadProgress;
    std::optional<QString> m_liveTranscriptionProblem;
    bool m_liveTranscriptionListening = false;
    bool m_liveTranscriptionCatchingUp = false;
    QTimer *m_levelTimer = nullptr;
    std::optional<QDateTime> m_currentMeetingStartedAt;
    QElapsedTimer m_recordingClock; // monotonic, from the meeting's start
    std::function<QDateTime()> m_wallClock = [] { return QDateTime::currentDateTimeUtc(); };
    std::optional<QString> m_currentMicPath;
    std::optional<QString> m_currentSystemPath;
    bool m_stopRunning = false; // a recording's stop, or a failed start's letting go of the second track
    std::optional<QString> m_writeFailure; // the reason the running recording must stop
    bool m_quitRequested = false;
    bool m_stopRequested = false; // a Stop while the start was still under way
    // Starts asked for while a stop was under way or asked for, in order;
    // `thenStop` when a Stop came after it.
    struct WaitingStart {
        std::optional<UpcomingMeeting> upcoming;
        bool thenStop = false;
    };
    QList<WaitingStart> m_waitingStarts;
    bool m_recordingToggleStops = false; // as last told
    QList<std::function<void()>> m_terminationWaiters;
    // Recorder start/stop work; waited for before the recorders go.
    QThreadPool m_workers;
    DurableJSONQueue m_saves{this};

    std::unique_ptr<InterruptedTrackRepair> m_trackRepair;
    std::unique_ptr<CalendarService> m_calendar;
    std::unique_ptr<DesktopNotifier> m_notifier;
    std::unique_ptr<CalendarPrompter> m_calendarPrompter;
};
