#include "state/AppState.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QPointer>
#include <QThreadPool>
#include <QFileInfo>
#include <QSet>
#include <QStack>
#include <QTextBoundaryFinder>

#include "audio/AudioLevelMeter.h"
#include "audio/AudioRecorder.h"
#include "audio/SystemAudioRecorder.h"
#include "integrations/CalendarService.h"
#include "model/AppSettings.h"
#include "model/DurableJSON.h"
#include "model/MeetingStore.h"
#include "model/SpeakerProfileStore.h"
#include "platform/AudioDecoder.h"
#include "platform/DefaultsStore.h"
#include "platform/DesktopNotifier.h"
#include "platform/Log.h"
#include "platform/WaitingWork.h"
#include "state/CalendarPrompter.h"
#include "state/EngineInterruptions.h"
#include "state/InterruptedTrackRepair.h"
#include "state/Plurals.h"
#include "state/SpeakerNaming.h"

#include <algorithm>

BREVICANTO_LOG_CATEGORY(lcAppState, "AppState")

namespace {

QString meetingsPath()
{
    return MeetingStore::filePath(MeetingStore::kMeetingsFileName);
}

QString foldersPath()
{
    return MeetingStore::filePath(MeetingStore::kFoldersFileName);
}

// The audio files of a meeting, for the launch repair.
QStringList localAudioPaths(const Meeting &m)
{
    QStringList paths;
    for (const std::optional<QUrl> &url : {m.micAudioURL, m.systemAudioURL})
        if (url && url->isLocalFile())
            paths << url->toLocalFile();
    return paths;
}

// What happened to a library file that did not load whole.
QString loadNotice(const DurableJSON::LoadReport &report, bool changesBeside = false)
{
    using Source = DurableJSON::LoadReport::Source;
    const QString file = QStringLiteral("\u201C%1\u201D").arg(report.fileName);
    const auto quoted = [](const QString &name) { return QStringLiteral("\u201C%1\u201D").arg(name); };
    QStringList sentences;
    switch (report.source) {
    case Source::missing:
    case Source::file:
        break;
    case Source::backup:
        sentences << QStringLiteral("%1 could not be read%2, so its backup copy was loaded; your latest changes may be missing.")
                         .arg(file, report.reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(report.reason));
        break;
    case Source::none:
        if (!report.setAsideAs.isEmpty())
            sentences << QStringLiteral("%1 could not be read%2; it is kept as %3.")
                             .arg(file, report.reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(report.reason),
                                  quoted(report.setAsideAs));
        else if (changesBeside && !report.corruptCopy.isEmpty())
            sentences << QStringLiteral("Neither %1 nor its backup copy could be read; the changes in it are missing.").arg(file);
        else
            sentences << (report.reason.isEmpty()
                              ? QStringLiteral("Neither %1 nor its backup copy could be read. Both are kept as they are.").arg(file)
                              : QStringLiteral("%1 could not be read (%2); it is kept as it is.").arg(file, report.reason));
        break;
    case Source::newer:
        sentences << QStringLiteral("%1 was written by a newer version of Brevicanto. Its meetings are shown as far as this "
                                    "version can read them, and the file is kept as it is.").arg(file);
        break;
    }
    if (report.textRepaired)
        sentences << QStringLiteral("Some text in %1 was damaged; the damaged characters are shown as \uFFFD.").arg(file);
    if (!report.corruptCopy.isEmpty())
        sentences << QStringLiteral("The damaged file is kept as %1.").arg(quoted(report.corruptCopy));
    if (report.repairedFromBackup > 0)
        sentences << Plurals::counted("%n records in %1 held damaged text; it was taken from its backup copy %2.",
                                      int(report.repairedFromBackup))
                         .arg(file, quoted(report.fileName + QStringLiteral(".bak")));
    if (report.fromBackup > 0)
        sentences << Plurals::counted("%n records in %1 could not be read and were taken from its backup copy %2.",
                                      int(report.fromBackup))
                         .arg(file, quoted(report.fileName + QStringLiteral(".bak")));
    if (report.skipped > 0) {
        const QString from = report.source == Source::backup ? file + QStringLiteral("\u2019s backup") : file;
        if (report.skippedCopy.isEmpty())
            sentences << Plurals::counted("%n records in %1 could not be read and were left out.", int(report.skipped))
                             .arg(from);
        else
            sentences << Plurals::counted("%n records in %1 could not be read and were left out; they are kept in %2.",
                                          int(report.skipped))
                             .arg(from, quoted(report.skippedCopy));
    }
    if (!report.besideFile.isEmpty())
        sentences << QStringLiteral("Changes made now are saved in %1 beside it, which Brevicanto reads with it at every launch.")
                         .arg(quoted(report.besideFile));
    return sentences.join(QLatin1Char(' '));
}

// A meeting whose state was taken from its backup copy: that state may be
// older than its transcript, speaker names and notes, and a step it calls
// unfinished would replace them. Each such step counts as finished with
// what the meeting holds; Re-transcribe runs them again. True when one was.
bool settleStateFromBackup(Meeting &m)
{
    bool changed = false;
    if (m.transcriptionStatus == TranscriptionStatus::pending
        || m.transcriptionStatus == TranscriptionStatus::transcribing) {
        m.transcriptionStatus = TranscriptionStatus::done;
        changed = true;
    }
    if (m.diarizationStatus == DiarizationStatus::pending || m.diarizationStatus == DiarizationStatus::diarizing) {
        m.diarizationStatus = m.speakerProfiles ? DiarizationStatus::done : DiarizationStatus::skipped;
        changed = true;
    }
    if (m.insightsStatus == InsightsStatus::pending || m.insightsStatus == InsightsStatus::generating) {
        m.insightsStatus = m.insights ? InsightsStatus::done : InsightsStatus::skipped;
        changed = true;
    }
    return changed;
}

// Newest first; equal start times keep their order.
void sortIntoMeetingOrder(QList<Meeting> &meetings)
{
    std::stable_sort(meetings.begin(), meetings.end(),
                     [](const Meeting &a, const Meeting &b) { return a.startedAt > b.startedAt; });
}

} // namespace

AppState::AppState(QObject *parent) : AppState(AppSettings::shared(), DefaultsStore::shared(), parent) {}

AppState::AppState(AppSettings &settings, DefaultsStore &defaults, QObject *parent)
    : QObject(parent), m_settings(settings), m_defaults(defaults)
{
    m_micRecorder = std::make_unique<AudioRecorder>();
    m_systemRecorder = std::make_unique<SystemAudioRecorder>();
    m_micMeter = std::make_unique<AudioLevelMeter>(kLevelBands);
    m_systemMeter = std::make_unique<AudioLevelMeter>(kLevelBands);
    // A file that stops being written (a full disk) ends the recording.
    m_micRecorder->onWriteFailure = [this](const QString &message) {
        handleWriteFailure(AudioSource::microphone, message);
    };
    m_systemRecorder->onWriteFailure = [this](const QString &message) {
        handleWriteFailure(AudioSource::systemAudio, message);
    };
    m_trackRepair = std::make_unique<InterruptedTrackRepair>();
    connect(m_trackRepair.get(), &InterruptedTrackRepair::foundWithoutAudio, this,
            &AppState::dropSystemTrackWithoutAudio);
    loadLibrary();
    recoverInterruptedMeetings();
    observeCalendar();
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { m_saves.retryFailedAndFlush(); });
}

AppState::~AppState()
{
    m_saves.flush();
    m_workers.waitForDone();
    // The capture threads must not reach a live transcriber that is gone.
    m_micRecorder->onPCMBuffer.set(nullptr);
    m_systemRecorder->onPCMBuffer.set(nullptr);
}

AppState &AppState::shared()
{
    static AppState *instance = new AppState;
    return *instance;
}

void AppState::loadLibrary()
{
    DurableJSON::LibraryLoad<Meeting> meetings = DurableJSON::loadLibraryFile<Meeting>(meetingsPath());
    if (meetings.records) {
        m_meetings = std::move(*meetings.records);
        sortIntoMeetingOrder(m_meetings);
    }
    bool settled = false;
    for (Meeting &m : m_meetings)
        if (meetings.report.stateFromBackup.contains(m.id.toString(QUuid::WithoutBraces)))
            settled = settleStateFromBackup(m) || settled;
    Q_EMIT meetingsChanged();
    // Meetings deleted while the file could not be written: once it can and
    // no longer names them, their audio goes (a file kept as it is still
    // names them, and the meetings would come back with it).
    if (!meetings.dropped.isEmpty() && meetings.report.besideFile.isEmpty()) {
        QList<std::optional<QUrl>> audio;
        for (const Meeting &m : std::as_const(meetings.dropped))
            audio << m.micAudioURL << m.systemAudioURL;
        saveMeetings([audio] {
            for (const std::optional<QUrl> &url : audio)
                removeRecordingFile(url);
        });
    }

    DurableJSON::LibraryLoad<MeetingFolder> folders = DurableJSON::loadLibraryFile<MeetingFolder>(foldersPath());
    m_folders = folders.records ? std::move(*folders.records) : MeetingFolder::defaults();
    Q_EMIT foldersChanged();

    // A whole list beside a file kept as it is gives way to the changes it
    // holds at once, before the other version can change the file again.
    if (meetings.besideHoldsWholeList && !meetings.report.besideFile.isEmpty())
        saveMeetings();
    if (folders.besideHoldsWholeList && !folders.report.besideFile.isEmpty())
        saveFolders();

    // Text mended from bad bytes is saved at once, the bytes being kept in
    // their copy: the next launch reads the file whole instead of repairing
    // the same bytes again.
    if (settled || meetings.mendedTextToSave())
        saveMeetings();
    if (folders.mendedTextToSave())
        saveFolders();

    QStringList notices;
    for (const DurableJSON::LoadReport &report : {meetings.report, folders.report})
        if (const QString notice = loadNotice(report); !notice.isEmpty())
            notices << notice;
    if (const qsizetype repaired = meetings.report.stateFromBackup.size(); repaired > 0)
        notices << Plurals::counted("%n meetings had their state repaired from %1; they keep their transcript, speaker "
                                    "names and notes, and Re-transcribe transcribes them again.",
                                    int(repaired))
                       .arg(QStringLiteral("\u201C%1.bak\u201D").arg(meetings.report.fileName));
    for (const DurableJSON::LoadReport &report : {meetings.beside, folders.beside})
        if (const QString notice = loadNotice(report, true); !notice.isEmpty())
            notices << notice;
    if (!notices.isEmpty()) {
        // Where the files the reports name are, once for all of them.
        notices << QStringLiteral("These files are in \u201C%1\u201D.")
                       .arg(QDir::toNativeSeparators(MeetingStore::baseDirectory()));
        m_libraryNotice = notices.join(QLatin1Char(' '));
        Q_EMIT libraryNoticeChanged();
    }
}

void AppState::dismissLibraryNotice()
{
    m_libraryNotice.reset();
    Q_EMIT libraryNoticeChanged();
}

void AppState::dismissSystemAudioError()
{
    setLastSystemAudioError(std::nullopt);
}

void AppState::dismissMicrophoneError()
{
    setLastMicrophoneError(std::nullopt);
}

void AppState::dismissStartFailure()
{
    if (std::exchange(m_startFailure, std::nullopt))
        Q_EMIT startFailureChanged();
}

namespace {

EngineInterruptions::Keys interruptionKeys(InterruptibleWork work)
{
    if (work == InterruptibleWork::transcription)
        return {AppState::kDecodingTranscriptionsKey, AppState::kInterruptedTranscriptionsKey};
    if (work == InterruptibleWork::speakerIdentification)
        return {AppState::kSpeakersUnderWayKey, AppState::kInterruptedSpeakersKey};
    return {AppState::kNotesRequestsKey, AppState::kInterruptedNotesKey};
}

} // namespace

void AppState::recoverInterruptedMeetings()
{
    // A meeting whose engine work keeps getting cut off while it runs (a
    // crash in the engine, say) is given up on instead of resumed forever.
    EngineInterruptions transcriptions(m_defaults, interruptionKeys(InterruptibleWork::transcription));
    EngineInterruptions speakers(m_defaults, interruptionKeys(InterruptibleWork::speakerIdentification));
    EngineInterruptions notes(m_defaults, interruptionKeys(InterruptibleWork::notes));
    bool changed = false;
    for (Meeting &m : m_meetings) {
        const bool cutOff = !m.endedAt;
        if (cutOff) {
            // Taken from the files before their repair changes their times.
            std::optional<QDateTime> candidate = fileModificationDate(m.micAudioURL);
            if (!candidate)
                candidate = fileModificationDate(m.systemAudioURL);
            m.endedAt = candidate && *candidate > m.startedAt ? *candidate : m.startedAt;
            // A transcribed meeting lost its end to damage, not to a crash.
            if (!m.transcriptionError && m.transcriptionStatus != TranscriptionStatus::done)
                m.transcriptionError = QString::fromLatin1(kInterruptedRecordingError);
            changed = true;
        }
        if (m.transcriptionStatus == TranscriptionStatus::transcribing) {
            if (transcriptions.givesUp(m.id)) {
                m.transcriptionStatus = TranscriptionStatus::failed;
                m.transcriptionError = QString::fromLatin1(kRepeatedlyInterruptedError);
            } else {
                m.transcriptionStatus = TranscriptionStatus::pending;
            }
            changed = true;
        }
        if (m.diarizationStatus == DiarizationStatus::diarizing) {
            // Given up, the meeting goes on to its notes with the speakers
            // transcription labelled.
            if (speakers.givesUp(m.id)) {
                m.diarizationStatus = DiarizationStatus::failed;
                m.diarizationError = QString::fromLatin1(kRepeatedlyInterruptedSpeakersError);
            } else {
                m.diarizationStatus = DiarizationStatus::pending;
            }
            changed = true;
        }
        // No insights run survives a quit: left "generating", a meeting would
        // show a spinner forever and never be offered a new run.
        if (m.insightsStatus == InsightsStatus::generating) {
            m.insightsStatus = InsightsStatus::pending;
            changed = true;
        }
        // A transcribed meeting still waiting for its notes gets them at
        // launch (MeetingPipeline::retryUnfinishedMeetings), speaker names first.
        if (m.transcriptionStatus == TranscriptionStatus::done && m.insightsStatus == InsightsStatus::pending
            && notes.givesUp(m.id)) {
            m.insightsStatus = InsightsStatus::failed;
            m.insightsError = QString::fromLatin1(kRepeatedlyInterruptedNotesError);
            changed = true;
        }
        // Also a meeting an earlier launch found cut off and quit before its
        // transcription began: its files may not have been repaired yet.
        const bool awaitsTranscription = m.transcriptionStatus == TranscriptionStatus::pending
            && m.transcriptionError == QLatin1String(kInterruptedRecordingError);
        if ((cutOff && m.transcriptionStatus != TranscriptionStatus::done) || awaitsTranscription)
            m_trackRepair->add(m.id, localAudioPaths(m));
    }
    transcriptions.save();
    speakers.save();
    notes.save();
    if (changed) {
        qCInfo(lcAppState, "Repaired interrupted meetings at launch");
        Q_EMIT meetingsChanged();
        saveMeetings();
    }
}

// The system audio file is created at the start and written from the first
// sound on: a crash in silence leaves it without audio. That is no track at
// all, as after a stop in the same silence, not a track that could not be read.
void AppState::dropSystemTrackWithoutAudio(const QUuid &meetingId, const QStringList &paths)
{
    Meeting *m = findMeeting(meetingId);
    if (!m || !m->systemAudioURL || !m->systemAudioURL->isLocalFile()
        || !paths.contains(m->systemAudioURL->toLocalFile()))
        return;
    const std::optional<QUrl> system = std::exchange(m->systemAudioURL, std::nullopt);
    Q_EMIT meetingsChanged();
    // The file goes once the library no longer names it.
    saveMeetings([system] { removeRecordingFile(system); });
}

void AppState::repairInterruptedTracks()
{
    m_trackRepair->start();
}

bool AppState::tracksAwaitRepair(const QUuid &id) const
{
    return m_trackRepair->awaits(id);
}

void AppState::whenTracksRepaired(const QUuid &id, QObject *context, std::function<void()> then)
{
    m_trackRepair->whenRepaired(id, context, std::move(then));
}

void AppState::setEngineWorking(InterruptibleWork work, const QUuid &id, bool working)
{
    EngineInterruptions::markUnderWay(m_defaults, interruptionKeys(work), id, working);
}

void AppState::setRecordingState(const RecordingState &state)
{
    m_recordingState = state;
    Q_EMIT recordingStateChanged();
    followRecordingToggle();
}

void AppState::setActiveMeetingId(std::optional<QUuid> id)
{
    m_activeMeetingId = id;
    Q_EMIT activeMeetingIdChanged();
}

void AppState::setSelectedMeetingId(std::optional<QUuid> id)
{
    m_selectedMeetingId = id;
    Q_EMIT selectedMeetingIdChanged();
}

void AppState::setActiveListView(std::optional<SmartListID> list)
{
    m_activeListView = list;
    Q_EMIT activeListViewChanged();
}

void AppState::setImportErrorMessage(std::optional<QString> message)
{
    m_importErrorMessage = std::move(message);
    Q_EMIT importErrorMessageChanged();
}

void AppState::setShowFeedbackPrompt(bool show)
{
    m_showFeedbackPrompt = show;
    Q_EMIT showFeedbackPromptChanged();
}

Meeting *AppState::findMeeting(const QUuid &id)
{
    auto it = std::find_if(m_meetings.begin(), m_meetings.end(), [&](const Meeting &m) { return m.id == id; });
    return it == m_meetings.end() ? nullptr : &*it;
}

std::optional<Meeting> AppState::meeting(const QUuid &id) const
{
    const Meeting *found = const_cast<AppState *>(this)->findMeeting(id);
    return found ? std::optional<Meeting>(*found) : std::nullopt;
}

void AppState::replaceMeeting(const Meeting &meeting)
{
    updateMeeting(meeting.id, [&](Meeting &m) { m = meeting; });
}

void AppState::setActiveNotes(const QString &notes, const QList<NoteAIRange> &aiRanges)
{
    m_activeNotes = notes;
    Q_EMIT activeNotesChanged();
    m_activeNotesAIRanges = aiRanges;
    Q_EMIT activeNotesAIRangesChanged();
}

void AppState::updateMeeting(const QUuid &id, const std::function<void(Meeting &)> &change)
{
    Meeting *m = findMeeting(id);
    if (!m)
        return;
    change(*m);
    Q_EMIT meetingsChanged();
    saveMeetings();
}

void AppState::saveMeetings(std::function<void()> saved)
{
    // A failed write is logged and announced by DurableJSON itself.
    m_saves.save(m_meetings, meetingsPath(), std::move(saved));
}

void AppState::saveFolders()
{
    m_saves.save(m_folders, foldersPath());
}

void AppState::flushSaves()
{
    m_saves.flush();
}

std::optional<QDateTime> AppState::fileModificationDate(const std::optional<QUrl> &url)
{
    if (!url || !url->isLocalFile())
        return std::nullopt;
    const QFileInfo info(url->toLocalFile());
    if (!info.exists())
        return std::nullopt;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return std::nullopt;
    return modified;
}

void AppState::maybeShowFeedbackPrompt()
{
    maybeShowFeedbackPrompt(QDateTime::currentDateTimeUtc());
}

void AppState::maybeShowFeedbackPrompt(const QDateTime &now)
{
    const qint64 generated = m_settings.lifetimeNotesGenerated();
    if (generated <= 0 || generated % kFeedbackPromptEvery != 0)
        return;
    // A date in the future counts as too recent.
    const QDateTime last = m_settings.lastFeedbackPromptAt();
    if (last.isValid() && last.secsTo(now) < kFeedbackPromptMinimumSeconds)
        return;
    m_settings.setLastFeedbackPromptAt(now);
    setShowFeedbackPrompt(true);
}

QString AppState::meetingTitleDate(const QDateTime &when)
{
    const QLocale locale;
    const QDateTime local = when.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(local.time(), QLocale::ShortFormat);
}

// What the import worker hands back to the GUI thread.
struct AppState::ImportedCopy {
    QString copyPath;
    QString title;
    QDateTime startedAt;
    std::optional<double> durationSeconds;
    QString error; // empty on success
};

void AppState::importAudioFile(const QUrl &file)
{
    if (m_recordingState.kind == RecordingState::Kind::recording)
        return;
    const QString source = file.toLocalFile();
    const QFileInfo sourceInfo(source);
    const QString extension = sourceInfo.suffix().isEmpty() ? QStringLiteral("wav") : sourceInfo.suffix();
    const QString baseName = sourceInfo.completeBaseName();
    const Result<QString> recordings = MeetingStore::recordingsDirectory();
    if (!recordings.ok()) {
        failImport(recordings.error());
        return;
    }
    const QString destination = QDir(recordings.value())
                                    .filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                              + QLatin1Char('.') + extension);

    QPointer<AppState> guard(this);
    WaitingWork::pool().start([guard, source, destination, baseName] {
        ImportedCopy copy;
        copy.copyPath = destination;
        const QFileInfo info(source);
        const QDateTime born = info.birthTime();
        copy.startedAt = born.isValid() ? born : QDateTime::currentDateTime();
        copy.title = importedTitle(baseName);
        QFile in(source);
        if (!info.isFile())
            copy.error = QStringLiteral("The file does not exist or is not a regular file.");
        else if (!in.open(QIODevice::ReadOnly))
            copy.error = in.errorString();
        else if (!in.copy(destination))
            copy.error = in.errorString();
        if (copy.error.isEmpty()) {
            // The copy is a recording of the library now: the owner's alone,
            // whatever rights the imported file had.
            QFile::setPermissions(destination, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            // A file that does not open as audio would only fail later in the
            // pipeline; refuse it here where the user still sees why.
            QString decodeError;
            const std::unique_ptr<AudioDecoder> decoder = AudioDecoder::open(destination, &decodeError);
            const std::optional<AudioFileInfo> audio =
                decoder ? std::optional<AudioFileInfo>(decoder->info()) : std::nullopt;
            if (audio && decoder->readFrames(0, 1).frameCount() == 0) {
                // A header with no samples after it (a recording stopped before it began).
                QFile::remove(destination);
                copy.error = QStringLiteral("The file holds no audio samples.");
            } else if (!audio || audio->sampleRate <= 0) {
                QFile::remove(destination);
                // The decoder's reason names the copy; the user knows the file by its own name.
                decodeError.replace(QFileInfo(destination).fileName(), info.fileName());
                copy.error = QStringLiteral("The file is not audio that can be read.");
                if (!decodeError.isEmpty())
                    copy.error += QLatin1Char(' ') + decodeError + QLatin1Char('.');
            } else {
                copy.durationSeconds = double(audio->frameCount) / audio->sampleRate;
            }
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [guard, copy] {
            if (!guard)
                return;
            if (copy.error.isEmpty())
                guard->finishImport(copy);
            else
                guard->failImport(copy.error);
        }, Qt::QueuedConnection);
    });
}

QString AppState::importedTitle(const QString &fileBaseName)
{
    if (fileBaseName.size() <= kImportedTitleLength)
        return fileBaseName;
    // Cut at the last character boundary within the limit: never inside a
    // surrogate pair, nor between a letter and its accents or an emoji and
    // its modifiers.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, fileBaseName);
    graphemes.setPosition(kImportedTitleLength);
    if (!graphemes.isAtBoundary())
        graphemes.toPreviousBoundary();
    return fileBaseName.left(std::max<qsizetype>(0, graphemes.position()));
}

void AppState::finishImport(const ImportedCopy &copy)
{
    Meeting m;
    m.title = copy.title.isEmpty() ? QStringLiteral("Imported at ") + meetingTitleDate(copy.startedAt) : copy.title;
    m.startedAt = copy.startedAt;
    if (copy.durationSeconds)
        m.endedAt = copy.startedAt.addMSecs(qint64(*copy.durationSeconds * 1000.0));
    m.micAudioURL = QUrl::fromLocalFile(copy.copyPath);
    m.isImported = true;
    m_meetings.prepend(m);
    Q_EMIT meetingsChanged();
    setActiveListView(std::nullopt);
    setSelectedMeetingId(m.id);
    saveMeetings();
    Q_EMIT transcriptionRequested(m.id);
}

void AppState::failImport(const QString &description)
{
    qCWarning(lcAppState, "Audio import failed: %s", qPrintable(description));
    setImportErrorMessage(QStringLiteral("Couldn't import that audio file. ") + description);
}

void AppState::updateNotes(const QString &notes, const QList<NoteAIRange> &aiRanges, const QUuid &meetingId)
{
    if (m_activeMeetingId == meetingId)
        setActiveNotes(notes, aiRanges);
    updateMeeting(meetingId, [&](Meeting &m) {
        m.notes = notes;
        m.notesAIRanges = aiRanges;
    });
}

void AppState::renameMeeting(const QString &title, const QUuid &meetingId)
{
    updateMeeting(meetingId, [&](Meeting &m) { m.title = title; });
}

void AppState::togglePin(const QUuid &meetingId)
{
    updateMeeting(meetingId, [](Meeting &m) { m.isPinned = !m.isPinned; });
}

void AppState::moveMeeting(const std::optional<QString> &folderId, const QUuid &meetingId)
{
    updateMeeting(meetingId, [&](Meeting &m) { m.folderId = folderId; });
}

MeetingFolder AppState::createFolder(const QString &name, const std::optional<QString> &parentId)
{
    MeetingFolder folder;
    folder.name = name.trimmed();
    if (folder.name.isEmpty())
        folder.name = QStringLiteral("New folder");
    folder.colorIndex = int(m_folders.size() % 6);
    folder.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    folder.icon = QStringLiteral("folder.fill");
    folder.parentId = parentId;
    m_folders.append(folder);
    Q_EMIT foldersChanged();
    saveFolders();
    return folder;
}

void AppState::renameFolder(const QString &folderId, const QString &name)
{
    const QString newName = name.trimmed();
    if (newName.isEmpty())
        return;
    auto it = std::find_if(m_folders.begin(), m_folders.end(), [&](const MeetingFolder &f) { return f.id == folderId; });
    if (it == m_folders.end())
        return;
    it->name = newName;
    Q_EMIT foldersChanged();
    saveFolders();
}

void AppState::deleteFolder(const QString &folderId)
{
    std::optional<QString> parent;
    auto it = std::find_if(m_folders.cbegin(), m_folders.cend(), [&](const MeetingFolder &f) { return f.id == folderId; });
    if (it != m_folders.cend())
        parent = it->parentId;
    for (MeetingFolder &f : m_folders)
        if (f.parentId == folderId)
            f.parentId = parent;
    m_folders.removeIf([&](const MeetingFolder &f) { return f.id == folderId; });
    for (Meeting &m : m_meetings)
        if (m.folderId == folderId)
            m.folderId.reset();
    Q_EMIT meetingsChanged();
    Q_EMIT foldersChanged();
    saveMeetings();
    saveFolders();
}

bool AppState::canDeleteMeeting(const QUuid &meetingId) const
{
    // Only the recording holds on to its meeting. A processing run finds its
    // meeting gone when its step ends and stops there without writing it back.
    return m_activeMeetingId != meetingId;
}

void AppState::deleteMeeting(const QUuid &meetingId)
{
    if (!canDeleteMeeting(meetingId))
        return;
    const Meeting *found = findMeeting(meetingId);
    if (!found)
        return;
    const std::optional<QUrl> mic = found->micAudioURL;
    const std::optional<QUrl> system = found->systemAudioURL;
    // A library file this run keeps as it is still names the meeting.
    const bool stillNamed = DurableJSON::keptFileHolds(meetingsPath(), *found);
    m_meetings.removeIf([&](const Meeting &m) { return m.id == meetingId; });
    Q_EMIT meetingsChanged();
    if (m_selectedMeetingId == meetingId)
        setSelectedMeetingId(std::nullopt);
    // The audio goes only once no library file names the meeting, so a
    // failed or interrupted save never leaves a meeting whose files are gone.
    saveMeetings([mic, system, stillNamed] {
        if (stillNamed)
            return;
        removeRecordingFile(mic);
        removeRecordingFile(system);
    });
}

void AppState::removeRecordingFile(const std::optional<QUrl> &url)
{
    if (!url || !url->isLocalFile())
        return;
    const Result<QString> recordings = MeetingStore::recordingsDirectory();
    if (!recordings.ok())
        return;
    const QString root = QFileInfo(recordings.value()).canonicalFilePath();
    const QFileInfo info(url->toLocalFile());
    if (!info.exists() || info.isSymLink() || !info.isFile())
        return;
    const QString real = info.canonicalFilePath();
    if (root.isEmpty() || !real.startsWith(root + QLatin1Char('/')))
        return;
    if (!QFile::remove(real))
        qCWarning(lcAppState, "Could not remove a recording file");
}

void AppState::renameSpeaker(const QString &profileId, const QString &newName, const QUuid &meetingId)
{
    QList<SpeakerProfile> profiles = SpeakerProfileStore::loadProfiles();
    SpeakerProfileStore::renameProfile(profileId, newName, profiles);
    const std::optional<Meeting> found = meeting(meetingId);
    const QList<Attendee> attendees = found && found->attendees ? *found->attendees : QList<Attendee>{};
    auto profile = std::find_if(profiles.begin(), profiles.end(), [&](const SpeakerProfile &p) { return p.id == profileId; });
    if (profile != profiles.end()) {
        if (std::optional<QString> email = SpeakerNaming::attendeeEmailForName(newName, attendees))
            profile->attendeeEmail = std::move(email);
    }
    SpeakerProfileStore::saveProfiles(profiles);

    updateMeeting(meetingId, [&](Meeting &m) {
        if (m.transcript)
            for (TranscriptSegment &segment : m.transcript->segments)
                if (segment.speakerProfileId == profileId)
                    segment.speaker = newName;
        if (m.speakerProfiles) {
            auto entry = std::find_if(m.speakerProfiles->begin(), m.speakerProfiles->end(),
                                      [&](const MeetingSpeakerInfo &s) { return s.id == profileId; });
            if (entry != m.speakerProfiles->end())
                entry->name = newName;
        }
    });
}

QList<QString> AppState::allTags() const
{
    QSet<QString> seen;
    for (const Meeting &m : m_meetings)
        for (const QString &tag : m.tags)
            seen.insert(tag);
    QList<QString> tags(seen.begin(), seen.end());
    // Code-point order: upper-case ASCII before lower-case.
    std::sort(tags.begin(), tags.end(), [](const QString &a, const QString &b) {
        const QList<uint> x = a.toUcs4();
        const QList<uint> y = b.toUcs4();
        return std::lexicographical_compare(x.cbegin(), x.cend(), y.cbegin(), y.cend());
    });
    return tags;
}

int AppState::folderMeetingCount(const QString &folderId) const
{
    QSet<QString> ids{folderId};
    QStack<QString> stack;
    stack.push(folderId);
    while (!stack.isEmpty()) {
        const QString current = stack.pop();
        for (const MeetingFolder &f : m_folders) {
            if (f.parentId != current || ids.contains(f.id))
                continue;
            ids.insert(f.id);
            stack.push(f.id);
        }
    }
    return int(std::count_if(m_meetings.cbegin(), m_meetings.cend(),
                             [&](const Meeting &m) { return m.folderId && ids.contains(*m.folderId); }));
}
