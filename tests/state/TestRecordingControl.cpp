#include <QDir>
#include <QProcessEnvironment>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

#include "audio/AudioRecorder.h"
#include "model/AppSettings.h"
#include "model/DurableJSON.h"
#include "model/DurableJSONNotifier.h"
#include "model/KeychainStore.h"
#include "model/MeetingStore.h"
#include "platform/AudioDecoder.h"
#include "platform/DefaultsStore.h"
#include "speech/ModelDownloadManager.h"
#include "speech/ModelLocations.h"
#include "speech/TranscriptionService.h"
#include "speech/WhisperCppEngine.h"
#include "state/AppState.h"
#include "state/MeetingPipeline.h"
#include "state/ServiceLiveTranscriber.h"
#include "support/FileSizeLimit.h"
#include "support/PrivateAppHome.h"
#include "ScriptedPipelineEngines.h"
#include "support/GgmlTestModels.h"
#include "support/ModelHubServer.h"
#include "support/SpokenAudio.h"
#include "support/TestAudioFiles.h"
#include "support/TestMain.h"
#include "support/TestPulse.h"
#include "support/TestServices.h"
#include "support/WithoutFileOverride.h"
#include "support/ToneAnalysis.h"

using namespace Qt::StringLiterals;
using TestPulse::pactl;

namespace {

// Recorder starts and stops, and decodes, are slow under the sanitizers on a
// loaded two-core machine: bounds are generous, waits end on the event itself.
constexpr int kRecordingTimeout = 60000;

// What meetings.json holds right now.
QList<Meeting> meetingsInFile()
{
    return DurableJSON::loadFile<Meeting>(MeetingStore::filePath(MeetingStore::kMeetingsFileName)).value_or(QList<Meeting>{});
}

std::optional<Meeting> meetingInFile(const QUuid &id)
{
    for (const Meeting &m : meetingsInFile())
        if (m.id == id)
            return m;
    return std::nullopt;
}

// The same once every save `state` has asked for so far is written.
QList<Meeting> recordedMeetingsOnDisk(AppState &state)
{
    state.flushSaves();
    return meetingsInFile();
}

std::optional<Meeting> meetingOnDisk(AppState &state, const QUuid &id)
{
    state.flushSaves();
    return meetingInFile(id);
}

float loudest(const QList<float> &levels)
{
    return levels.isEmpty() ? 0.0f : *std::max_element(levels.begin(), levels.end());
}

// The frequency of the loud middle of a recorded file, 0 when it holds no tone.
double toneFrequency(const std::optional<QUrl> &url)
{
    if (!url)
        return 0;
    const DecodedAudio decoded = AudioDecoder::decodeMono(url->toLocalFile(), 48000);
    if (!decoded.ok())
        return 0;
    std::vector<float> loud;
    for (float s : decoded.samples)
        if (std::abs(s) > 0.1f)
            loud.push_back(s);
    // Only the samples of the tone's body count; at least half a second of them.
    if (loud.size() < 24000)
        return 0;
    return ToneAnalysis::frequency(decoded.samples, 48000);
}

// Every value the recording state takes, in order.
struct StateLog {
    QList<RecordingState> states;
    QList<bool> savedWhenRecording; // the meeting was on disk when the state became `recording`

    explicit StateLog(AppState &state)
    {
        QObject::connect(&state, &AppState::recordingStateChanged, &state, [this, &state] {
            states.append(state.recordingState());
            if (state.recordingState().kind == RecordingState::Kind::recording)
                savedWhenRecording.append(state.activeMeetingId() && meetingOnDisk(state, *state.activeMeetingId()));
        });
    }

    QList<RecordingState::Kind> kinds() const
    {
        QList<RecordingState::Kind> k;
        for (const RecordingState &s : states)
            k.append(s.kind);
        return k;
    }
};

// A live transcriber behind the seam: counts what each recorder hands it and
// answers a successful start with one segment. The counts outlive it.
struct TranscriberLog {
    std::atomic<int> micFrames{0};
    std::atomic<int> systemFrames{0};
    std::atomic<int> framesAfterStop{0};
    std::atomic<bool> stopped{false};
    std::atomic<bool> destroyed{false};
    QString locale;
    bool holdStopAnswer = false;            // the stop answers only through heldStop
    std::function<void()> heldStop;
};

class CountingTranscriber : public LiveTranscriber {
public:
    CountingTranscriber(std::shared_ptr<TranscriberLog> log, std::optional<QString> startError)
        : m_log(std::move(log)), m_startError(std::move(startError))
    {
    }
    ~CountingTranscriber() override { m_log->destroyed.store(true); }

    void start(const QString &locale, std::function<void(std::optional<QString>)> done) override
    {
        m_log->locale = locale;
        QTimer::singleShot(50, [this, done] {
            done(m_startError);
            if (!m_startError && onSegment)
                onSegment(LiveTranscriptSegment{QUuid::createUuid(), 0.0, 1.0, u"hello"_s, false});
        });
    }
    void appendBuffer(const PcmBuffer &buffer, bool fromSystem) override
    {
        if (m_log->stopped.load())
            m_log->framesAfterStop.fetch_add(buffer.frames);
        (fromSystem ? m_log->systemFrames : m_log->micFrames).fetch_add(buffer.frames);
    }
    void stop(std::function<void()> done) override
    {
        m_log->stopped.store(true);
        if (m_log->holdStopAnswer)
            m_log->heldStop = std::move(done);
        else
            QTimer::singleShot(20, done);
    }

private:
    std::shared_ptr<TranscriberLog> m_log;
    std::optional<QString> m_startError;
};


// Live transcription that takes its time to start, as one whose model still
// loads does; it joins a recording that is already under way.
class SlowStartTranscriber : public LiveTranscriber {
public:
    explicit SlowStartTranscriber(int startMs) : m_startMs(startMs) {}
    void start(const QString &, std::function<void(std::optional<QString>)> done) override
    {
        QTimer::singleShot(m_startMs, &m_alive, [done] { done(std::nullopt); });
    }
    void appendBuffer(const PcmBuffer &, bool) override {}
    void stop(std::function<void()> done) override { QTimer::singleShot(0, &m_alive, done); }

private:
    int m_startMs;
    QObject m_alive;
};

const char *kRecordChildFlag = "--record-until-killed";

// Child side of the crash test: starts a recording over the library in
// XDG_DATA_HOME, with a live transcriber that never gets going, and runs
// until it is killed.
int recordUntilKilled()
{
    DefaultsStore defaults(qEnvironmentVariable("XDG_DATA_HOME") + u"/defaults.json"_s);
    AppSettings settings(defaults, KeychainStore(), QProcessEnvironment());
    AppState state(settings, defaults);
    state.setLiveTranscriberFactory([] { return std::make_unique<SlowStartTranscriber>(600000); });
    state.startRecording();
    return QCoreApplication::exec();
}

} // namespace

// AppState's recording control with the real recorders against the test
// PulseAudio server: tones played into the default output and into the sink
// that feeds the virtual microphone land in the meeting's two files.
class TestRecordingControl : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateAppHome> m_home;
    std::unique_ptr<TestPulse::TonePlayer> m_tones;

    // Starts and waits for `recording`; returns the new meeting's id.
    static std::optional<QUuid> startAndWait(AppState &state, const std::optional<UpcomingMeeting> &upcoming = {})
    {
        state.startRecording(upcoming);
        if (!QTest::qWaitFor([&] { return state.recordingState().kind == RecordingState::Kind::recording; }, kRecordingTimeout))
            return std::nullopt;
        return state.activeMeetingId();
    }

    static bool waitForIdle(AppState &state)
    {
        return QTest::qWaitFor([&] { return state.recordingState() == RecordingState::idle(); }, kRecordingTimeout);
    }

private Q_SLOTS:
    void initTestCase()
    {
        REQUIRE_PULSE();
    }

    void init()
    {
        m_home = std::make_unique<PrivateAppHome>();
        m_tones = std::make_unique<TestPulse::TonePlayer>(m_home->dir.path());
    }

    void cleanup()
    {
        m_tones.reset();
        pactl({u"set-default-sink"_s, QLatin1String(TestServices::kDefaultSink)});
        pactl({u"set-default-source"_s, QLatin1String(TestServices::kMicSource)});
    }

    void recordsBothTracksAndCompletesTheMeeting()
    {
        AppState state(m_home->settings, m_home->defaults);
        StateLog log(state);
        QSignalSpy finalisation(&state, &AppState::transcriptionRequested);
        state.setActiveListView(SmartListID::pinned);

        state.startRecording();
        state.startRecording(); // a second press while the first start runs
        QTRY_VERIFY_WITH_TIMEOUT(state.recordingState().kind == RecordingState::Kind::recording, kRecordingTimeout);
        state.startRecording(); // and one while recording
        const QUuid id = state.activeMeetingId().value();
        QCOMPARE(state.meetings().size(), 1);
        QCOMPARE(state.meetings().front().id, id);
        QCOMPARE(state.selectedMeetingId(), std::optional<QUuid>(id));
        QCOMPARE(state.activeListView(), std::nullopt);
        QVERIFY(state.meetings().front().title.startsWith(u"Meeting at "_s));
        QCOMPARE(log.savedWhenRecording, QList<bool>{true});
        QCOMPARE(log.states.last().startedAt, state.meetings().front().startedAt);
        QCOMPARE(state.lastSystemAudioError(), std::nullopt);

        // The level bars move with the tones; a level tick never touches the library.
        QSignalSpy libraryChanges(&state, &AppState::meetingsChanged);
        QSignalSpy micTicks(&state, &AppState::micAudioLevelsChanged);
        QProcess *system = m_tones->play(TestServices::kDefaultSink, 1000.0, 2.0);
        QProcess *mic = m_tones->play(TestServices::kMicFeedSink, 440.0, 2.0);
        QTRY_VERIFY_WITH_TIMEOUT(loudest(state.micAudioLevels()) > 0.3f && loudest(state.systemAudioLevels()) > 0.3f, kRecordingTimeout);
        QVERIFY(micTicks.size() >= 2);
        QCOMPARE(libraryChanges.size(), 0);
        state.updateNotes(u"- ask about the budget"_s, {}, id);
        QVERIFY(TestPulse::TonePlayer::played(system, kRecordingTimeout) && TestPulse::TonePlayer::played(mic, kRecordingTimeout));

        state.stopRecording();
        QCOMPARE(state.recordingState(), RecordingState::processing());
        QCOMPARE(state.micAudioLevels(), QList<float>(24, 0.0f));
        QCOMPARE(state.systemAudioLevels(), QList<float>(24, 0.0f));
        QVERIFY(waitForIdle(state));

        QCOMPARE(log.kinds(), (QList<RecordingState::Kind>{RecordingState::Kind::requestingPermission, RecordingState::Kind::recording,
                                                           RecordingState::Kind::processing, RecordingState::Kind::idle}));
        QCOMPARE(state.activeMeetingId(), std::nullopt);
        QCOMPARE(finalisation.size(), 1);
        QCOMPARE(finalisation.front().front().value<QUuid>(), id);
        const std::optional<Meeting> saved = meetingOnDisk(state, id);
        QVERIFY(saved);
        QCOMPARE(saved->micAudioURL, state.meetings().front().micAudioURL);
        QVERIFY(saved->endedAt && *saved->endedAt > saved->startedAt);
        QCOMPARE(saved->notes, u"- ask about the budget"_s);
        QVERIFY(saved->transcriptionStatus == TranscriptionStatus::pending);
        QVERIFY(saved->micAudioURL && saved->systemAudioURL);
        QCOMPARE(saved->systemAudioURL->toLocalFile(), AudioRecorder::systemAudioPathFor(saved->micAudioURL->toLocalFile()));
        QVERIFY2(std::abs(toneFrequency(saved->micAudioURL) - 440.0) < 2.0, qPrintable(QString::number(toneFrequency(saved->micAudioURL))));
        QVERIFY2(std::abs(toneFrequency(saved->systemAudioURL) - 1000.0) < 2.0, qPrintable(QString::number(toneFrequency(saved->systemAudioURL))));
        // A few seconds count as a meeting and no minute.
        QCOMPARE(m_home->settings.lifetimeMeetingsRecorded(), 1);
        QCOMPARE(m_home->settings.lifetimeMinutesRecorded(), 0);
        // The live copies stay until the next start.
        QCOMPARE(state.activeNotes(), u"- ask about the budget"_s);
    }

    void theMeetingIsSavedWithItsFirstAudioFile()
    {
        AppState state(m_home->settings, m_home->defaults);
        state.setLiveTranscriberFactory([] { return std::make_unique<SlowStartTranscriber>(3000); });
        const QDir recordings(AudioRecorder::recordingsDirectory().value());
        // What the first listing of the meeting and the change to `recording`
        // see, taken as each happens: the order of the two is what counts, not
        // how long the start takes on this machine.
        std::optional<RecordingState> stateWhenListed;
        QStringList audioFilesWhenListed;
        std::optional<QList<Meeting>> onDiskWhenRecording;
        connect(&state, &AppState::meetingsChanged, this, [&] {
            if (!stateWhenListed && !state.meetings().isEmpty()) {
                stateWhenListed = state.recordingState();
                audioFilesWhenListed = recordings.entryList({u"*.m4a"_s});
            }
        });
        connect(&state, &AppState::recordingStateChanged, this, [&] {
            if (state.recordingState().kind == RecordingState::Kind::recording && !onDiskWhenRecording)
                onDiskWhenRecording = recordedMeetingsOnDisk(state);
        });
        state.startRecording();
        QTRY_VERIFY_WITH_TIMEOUT(onDiskWhenRecording.has_value(), kRecordingTimeout);
        QVERIFY(!recordings.entryList({u"*.m4a"_s}).isEmpty());
        // Still starting when it was listed, with its first audio file there ...
        QVERIFY(stateWhenListed);
        QCOMPARE(*stateWhenListed, RecordingState::requestingPermission());
        QCOMPARE(audioFilesWhenListed.size(), 1);
        // ... and on disk before the recording counts as started.
        const QList<Meeting> saved = *onDiskWhenRecording;
        QCOMPARE(saved.size(), 1);
        QVERIFY(saved.first().micAudioURL);
        QCOMPARE(saved.first().micAudioURL->toLocalFile(), recordings.filePath(audioFilesWhenListed.first()));
        QCOMPARE(std::optional(saved.first().id), state.activeMeetingId());

        QTRY_COMPARE_WITH_TIMEOUT(state.recordingState().kind, RecordingState::Kind::recording, kRecordingTimeout);
        QCOMPARE(state.recordingState().startedAt, state.meetings().first().startedAt);
        state.stopRecording();
        QVERIFY(waitForIdle(state));
    }

    // A crash once a recording holds some audio, while its live transcription
    // is still starting: the next launch finds the meeting, repairs it and
    // processes it (from the microphone when the system file is unreadable).
    void aMeetingCutOffByACrashIsProcessedAtTheNextLaunch()
    {
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments(TestMain::childArguments({QString::fromLatin1(kRecordChildFlag)}));
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start();
        QVERIFY(child.waitForStarted(kRecordingTimeout));
        const QDir recordings(AudioRecorder::recordingsDirectory().value());
        QTRY_VERIFY_WITH_TIMEOUT(!recordings.entryList({u"*.m4a"_s}).isEmpty(), kRecordingTimeout);
        QProcess *mic = m_tones->play(TestServices::kMicFeedSink, 440.0, 1.5);
        // Killed once the microphone file holds a second of audio, written
        // after the meeting's start, whenever that is on this machine.
        const QString micFile = recordings.filePath(recordings.entryList({u"*.m4a"_s}).first());
        QTRY_VERIFY_WITH_TIMEOUT(AudioDecoder::decodeMono(micFile, 48000).durationSeconds() >= 1.0, kRecordingTimeout);
        child.kill(); // SIGKILL
        QVERIFY(child.waitForFinished(kRecordingTimeout));
        mic->waitForFinished(kRecordingTimeout);

        m_home->settings.setDiarizationEnabled(false);
        AppState state(m_home->settings, m_home->defaults);
        QCOMPARE(state.meetings().size(), 1);
        const Meeting repaired = state.meetings().first();
        QVERIFY(repaired.endedAt && *repaired.endedAt > repaired.startedAt);
        QCOMPARE(repaired.transcriptionError, std::optional(QString::fromLatin1(AppState::kInterruptedRecordingError)));

        auto whisper = std::make_shared<ScriptedTranscriber>();
        MeetingPipeline pipeline(state, m_home->settings, transcribingEngines(whisper));
        QSignalSpy ended(&pipeline, &MeetingPipeline::runEnded);
        pipeline.retryUnfinishedMeetings();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kRecordingTimeout);
        QVERIFY(!whisper->calls().filter(QFileInfo(repaired.micAudioURL->toLocalFile()).fileName()).isEmpty());
        const std::optional<Meeting> processed = meetingOnDisk(state, repaired.id);
        QVERIFY(processed);
        QCOMPARE(toString(processed->transcriptionStatus), toString(TranscriptionStatus::done));
        // Nothing played through the speakers: the system file the crash left
        // cannot be opened as audio, and the meeting notes that it was left out.
        const bool systemReadable =
            repaired.systemAudioURL && AudioDecoder::probe(repaired.systemAudioURL->toLocalFile()).has_value();
        if (systemReadable)
            QCOMPARE(processed->transcriptionError, std::nullopt);
        else if (repaired.systemAudioURL && QFileInfo::exists(repaired.systemAudioURL->toLocalFile()))
            QVERIFY2(processed->transcriptionError && processed->transcriptionError->contains(u"system audio track"_s),
                     qPrintable(processed->transcriptionError.value_or(QString())));
    }

    // A disk that fills up during a recording (here: a file-size limit the
    // audio files outgrow) ends the recording cleanly and says why. The
    // meeting gets its end time in the file at once when there is room for
    // the library, else as soon as there is again.
    void aFullDiskStopsTheRecordingCleanly_data()
    {
        QTest::addColumn<bool>("roomForTheLibrary");
        QTest::newRow("the library still fits") << true;
        QTest::newRow("the library waits for space") << false;
    }

    void aFullDiskStopsTheRecordingCleanly()
    {
        QFETCH(bool, roomForTheLibrary);
        constexpr rlim_t kLimit = 48 * 1024;
        // A library bigger than the limit cannot be rewritten until it is lifted.
        if (!roomForTheLibrary) {
            Meeting big;
            big.title = QString(kLimit, u'x');
            big.startedAt = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
            big.endedAt = big.startedAt.addSecs(60);
            QVERIFY(DurableJSON::save(QList<Meeting>{big}, MeetingStore::filePath(MeetingStore::kMeetingsFileName)));
        }
        AppState state(m_home->settings, m_home->defaults);
        state.librarySaves().setRetryInterval(std::chrono::milliseconds(200));
        QSignalSpy saveFailures(DurableJSONNotifier::instance(), &DurableJSONNotifier::brevicantoDurableJSONWriteDidFail);
        QSignalSpy finalisation(&state, &AppState::transcriptionRequested);
        const std::optional<QUuid> id = startAndWait(state);
        QVERIFY(id);
        state.flushSaves();

        QProcess *mic = m_tones->play(TestServices::kMicFeedSink, 440.0, 30.0);
        FileSizeLimit limit(kLimit);
        QTRY_COMPARE_WITH_TIMEOUT(state.recordingState().kind, RecordingState::Kind::error, 60000);
        mic->kill();
        const QString message = state.recordingState().message;
        QVERIFY2(message.startsWith(u"Recording stopped: "_s), qPrintable(message));
        // Named after the file that could not be written: the microphone's
        // fills first, though either source may.
        QVERIFY(state.lastMicrophoneError() == std::optional(message) || state.lastSystemAudioError() == std::optional(message));
        QVERIFY(!(state.lastMicrophoneError() && state.lastSystemAudioError()));
        QCOMPARE(state.activeMeetingId(), std::nullopt);
        QCOMPARE(finalisation.size(), 1);
        const Meeting inMemory = *state.meeting(*id);
        QVERIFY(inMemory.endedAt);
        // What was written before the failure is a playable file.
        const std::optional<AudioFileInfo> audio = AudioDecoder::probe(inMemory.micAudioURL->toLocalFile());
        QVERIFY(audio && audio->frameCount > 0);

        // Whole seconds in the file.
        const auto savedWithItsEnd = [&] {
            const std::optional<Meeting> saved = meetingInFile(*id);
            return saved && saved->endedAt && saved->endedAt->toSecsSinceEpoch() == inMemory.endedAt->toSecsSinceEpoch();
        };
        if (roomForTheLibrary) {
            state.flushSaves();
            QVERIFY(savedWithItsEnd());
            QCOMPARE(saveFailures.size(), 0);
            return;
        }
        state.flushSaves();
        QVERIFY(saveFailures.size() >= 1);
        QVERIFY(!savedWithItsEnd());
        limit.lift();
        QTRY_VERIFY_WITH_TIMEOUT(savedWithItsEnd(), kRecordingTimeout);
    }

    void aCalendarMeetingGivesItsDetailsAndSilenceLeavesNoSystemFile()
    {
        AppState state(m_home->settings, m_home->defaults);
        QSignalSpy recordedEvents(&state, &AppState::calendarMeetingRecordingStarted);
        UpcomingMeeting upcoming;
        upcoming.id = u"event-1"_s;
        upcoming.title = u"Weekly sync"_s;
        upcoming.startDate = QDateTime(QDate(2026, 5, 4), QTime(10, 0), Qt::UTC);
        upcoming.endDate = upcoming.startDate.addSecs(1800);
        upcoming.attendees = {Attendee{u"Ada"_s, u"ada@example.com"_s}};
        upcoming.conferenceURL = QUrl(u"https://meet.example.com/abc"_s);
        upcoming.conferenceProvider = u"Example Meet"_s;
        const std::optional<QUuid> id = startAndWait(state, upcoming);
        QVERIFY(id);
        const Meeting started = state.meetings().front();
        QCOMPARE(started.title, u"Weekly sync"_s);
        QCOMPARE(started.attendees, std::optional<QList<Attendee>>(upcoming.attendees));
        QCOMPARE(started.calendarEventID, std::optional<QString>(u"event-1"_s));
        QCOMPARE(started.scheduledStart, std::optional<QDateTime>(upcoming.startDate));
        QCOMPARE(started.scheduledEnd, std::optional<QDateTime>(upcoming.endDate));
        QCOMPARE(started.conferenceURL, upcoming.conferenceURL);
        QCOMPARE(started.conferenceProvider, upcoming.conferenceProvider);
        QCOMPARE(recordedEvents.size(), 1);
        QCOMPARE(recordedEvents.front().front().toString(), u"event-1"_s);
        QVERIFY(started.systemAudioURL);

        // Nothing played through the speakers: the system track is not kept.
        QTest::qWait(300);
        state.stopRecording();
        QVERIFY(waitForIdle(state));
        const std::optional<Meeting> saved = meetingOnDisk(state, *id);
        QVERIFY(saved);
        QVERIFY(saved->micAudioURL && QFileInfo::exists(saved->micAudioURL->toLocalFile()));
        QCOMPARE(saved->systemAudioURL, std::nullopt);
        QVERIFY(!QFileInfo::exists(started.systemAudioURL->toLocalFile()));
    }

    void aSystemAudioFailureRecordsTheMicrophoneAlone()
    {
        // Dangling links where the next seconds' system files would go: the
        // microphone file is free, the system file cannot be created.
        const QString folder = AudioRecorder::recordingsDirectory().value();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QStringList links;
        for (int s = 0; s < 30; ++s) {
            links << QDir(folder).filePath(AudioRecorder::fileStem(now.addSecs(s)) + u".system.m4a"_s);
            QVERIFY(QFile::link(m_home->filePath(u"nowhere"_s), links.last()));
        }
        AppState state(m_home->settings, m_home->defaults);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^\\[Brevicanto\\] System audio start failed: Audio writer setup failed: "_s));
        const std::optional<QUuid> id = startAndWait(state);
        QVERIFY(id);
        QVERIFY(state.lastSystemAudioError());
        QVERIFY2(state.lastSystemAudioError()->startsWith(u"Audio writer setup failed: "_s), qPrintable(*state.lastSystemAudioError()));
        QCOMPARE(state.meetings().front().systemAudioURL, std::nullopt);

        // Sound through the speakers moves no system level; the microphone records on.
        QProcess *system = m_tones->play(TestServices::kDefaultSink, 1000.0, 1.5);
        QProcess *mic = m_tones->play(TestServices::kMicFeedSink, 440.0, 1.5);
        QTRY_VERIFY_WITH_TIMEOUT(loudest(state.micAudioLevels()) > 0.3f, kRecordingTimeout);
        QVERIFY(TestPulse::TonePlayer::played(system, kRecordingTimeout) && TestPulse::TonePlayer::played(mic, kRecordingTimeout));
        QCOMPARE(loudest(state.systemAudioLevels()), 0.0f);
        state.stopRecording();
        QVERIFY(waitForIdle(state));
        const std::optional<Meeting> saved = meetingOnDisk(state, *id);
        QVERIFY(saved && saved->micAudioURL && saved->endedAt);
        QCOMPARE(saved->systemAudioURL, std::nullopt);
        QVERIFY(std::abs(toneFrequency(saved->micAudioURL) - 440.0) < 2.0);

        // The next start that gets its system audio clears the message.
        for (const QString &link : links)
            QFile::remove(link);
        QVERIFY(startAndWait(state));
        QCOMPARE(state.lastSystemAudioError(), std::nullopt);
        QVERIFY(state.meetings().front().systemAudioURL);
        state.stopRecording();
        QVERIFY(waitForIdle(state));
    }

    void aFailedStartGivesTheErrorState_data()
    {
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<QString>("error");
        QTest::newRow("no microphone to open") << u"monitor as input"_s << u"Microphone permission denied"_s;
        QTest::newRow("recordings folder cannot be made") << u"data folder is a file"_s
                                                          << u"/Brevicanto” could not be created: Not a directory."_s;
        QTest::newRow("recordings folder missing, library read-only")
            << u"library folder read-only"_s << u"/recordings” could not be created: Permission denied."_s;
        QTest::newRow("library folder read-only") << u"recordings folder read-only"_s
                                                  << u"cannot be written to: Permission denied."_s;
    }
    void aFailedStartGivesTheErrorState()
    {
        QFETCH(QString, breakage);
        QFETCH(QString, error);
        AppState state(m_home->settings, m_home->defaults);
        StateLog log(state);
        std::optional<WithoutFileOverride> asAnyUser;
        const QString recordings = AudioRecorder::recordingsDirectory().value();
        const QString library = QFileInfo(recordings).absolutePath();
        if (breakage == u"monitor as input"_s) {
            QVERIFY(pactl({u"set-default-source"_s, QLatin1String(TestServices::kDefaultSink) + u".monitor"_s}));
        } else if (breakage == u"recordings folder read-only"_s) {
            QVERIFY(QFile::setPermissions(recordings, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            QVERIFY(asAnyUser.emplace().ok());
        } else if (breakage == u"library folder read-only"_s) {
            QVERIFY(QDir(recordings).removeRecursively());
            QVERIFY(QFile::setPermissions(library, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            QVERIFY(asAnyUser.emplace().ok());
        } else {
            QFile blocker(m_home->filePath(u"blocker"_s));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            qputenv("XDG_DATA_HOME", blocker.fileName().toUtf8());
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^\\[Brevicanto\\] Recording could not start: .*"_s + QRegularExpression::escape(error)));
        state.startRecording();
        // A quit during the failing start is let go once the start has ended.
        int quitDone = 0;
        state.prepareForTermination([&] { ++quitDone; });
        QCOMPARE(quitDone, 0);
        QTRY_VERIFY_WITH_TIMEOUT(state.recordingState().kind == RecordingState::Kind::error, kRecordingTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(quitDone, 1, kRecordingTimeout);
        // The second track's record streams, opened while the start ran, are let go.
        QCOMPARE(TestPulse::recordStreamsOf(QCoreApplication::applicationPid()), 0);
        QVERIFY2(state.recordingState().message.contains(error), qPrintable(state.recordingState().message));
        // Said in the window and the panel (which show startFailure), and logged.
        QCOMPARE(state.startFailure(), std::optional(state.recordingState().message));
        QCOMPARE(log.kinds(), (QList<RecordingState::Kind>{RecordingState::Kind::requestingPermission, RecordingState::Kind::error}));
        QVERIFY(state.meetings().isEmpty());
        QCOMPARE(state.activeMeetingId(), std::nullopt);
        QVERIFY(!QFileInfo::exists(MeetingStore::filePath(MeetingStore::kMeetingsFileName)));

        // Once the cause is gone, a new start from the error state records.
        asAnyUser.reset();
        QVERIFY(QFile::setPermissions(library, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QVERIFY(QDir().mkpath(recordings));
        QVERIFY(QFile::setPermissions(recordings, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        cleanup();
        qputenv("XDG_DATA_HOME", m_home->dir.path().toUtf8());
        QVERIFY(startAndWait(state));
        QCOMPARE(log.states.at(2), RecordingState::requestingPermission());
        QCOMPARE(state.startFailure(), std::nullopt);
        state.stopRecording();
        QVERIFY(waitForIdle(state));
    }

    void deviceChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("stops");
        QTest::addColumn<bool>("stopsOnPipeWire");
        QTest::newRow("output moves to another sink") << u"output"_s << false << false;
        QTest::newRow("microphone of the same format") << u"rate=%1 channels=%2"_s << false << false;
        // PipeWire's server reports the remapped 22,050 Hz mono source as
        // 48 kHz float stereo: there the microphone's format stays the same.
        QTest::newRow("microphone of another format") << u"rate=22050 channels=1"_s << true << false;
    }
    void deviceChanges()
    {
        QFETCH(QString, change);
        QFETCH(bool, stops);
        QFETCH(bool, stopsOnPipeWire);
        if (TestServices::onPipeWire())
            stops = stopsOnPipeWire;
        AppState state(m_home->settings, m_home->defaults);
        QSignalSpy finalisation(&state, &AppState::transcriptionRequested);
        const std::optional<QUuid> id = startAndWait(state);
        QVERIFY(id);

        QString feedModule;
        QString remapModule;
        if (change == u"output"_s) {
            QVERIFY(pactl({u"set-default-sink"_s, QLatin1String(TestServices::kSecondSink)}));
        } else {
            const AudioRecorder::InputFormat format = state.micRecorder().fileFormat();
            QStringList feed{u"load-module"_s, u"module-null-sink"_s, u"sink_name=second_feed"_s};
            const QString arguments = change.contains(u'%') ? change.arg(format.sampleRate).arg(format.channels) : change;
            feed << arguments.split(u' ');
            QVERIFY(pactl(feed, &feedModule));
            QVERIFY(pactl({u"load-module"_s, u"module-remap-source"_s, u"source_name=second_mic"_s,
                           u"master=second_feed.monitor"_s}, &remapModule));
            QVERIFY(pactl({u"set-default-source"_s, u"second_mic"_s}));
        }
        QTRY_VERIFY_WITH_TIMEOUT(meetingOnDisk(state, *id) && meetingOnDisk(state, *id)->hadAudioDeviceChange, kRecordingTimeout);
        if (stops) {
            QVERIFY(waitForIdle(state));
            QCOMPARE(state.lastMicrophoneError(), std::optional<QString>(QString::fromLatin1(AppState::kMicrophoneChangedError)));
            QCOMPARE(state.lastSystemAudioError(), std::nullopt);
            QVERIFY(meetingOnDisk(state, *id)->endedAt);
            QCOMPARE(finalisation.size(), 1);
        } else {
            QTest::qWait(300);
            QCOMPARE(state.recordingState().kind, RecordingState::Kind::recording);
            QCOMPARE(state.lastSystemAudioError(), std::nullopt);
            state.stopRecording();
            QVERIFY(waitForIdle(state));
            QVERIFY(meetingOnDisk(state, *id)->hadAudioDeviceChange);
        }
        cleanup();
        if (!remapModule.isEmpty())
            QVERIFY(pactl({u"unload-module"_s, remapModule}));
        if (!feedModule.isEmpty())
            QVERIFY(pactl({u"unload-module"_s, feedModule}));
    }

    // Discarding a recording keeps nothing of it: the meeting leaves the
    // library, on disk too, and the selection; both audio files go; what was
    // heard and typed is cleared; no lifetime counter moves; and nothing
    // reaches transcription or a notes engine, with the application's
    // pipeline following the state. Ending the same recording to be
    // processed does reach them, which shows the pipeline would have seen it.
    void discardingKeepsAndProcessesNothing_data()
    {
        QTest::addColumn<bool>("discard");
        QTest::newRow("end and process") << false;
        QTest::newRow("discard") << true;
    }
    void discardingKeepsAndProcessesNothing()
    {
        QFETCH(bool, discard);
        m_home->settings.setDiarizationEnabled(false);
        AppState state(m_home->settings, m_home->defaults);
        auto whisper = std::make_shared<ScriptedTranscriber>();
        auto notes = std::make_shared<ScriptedNotesEngine>();
        notes->names.setAutoReply(InsightResult<SpeakerNameMap>(SpeakerNameMap{}));
        MeetingInsights insights;
        insights.summary = u"We agreed."_s;
        notes->insights.setAutoReply(InsightResult<MeetingInsights>(insights));
        MeetingPipeline::Engines engines;
        engines.whisper = whisper;
        engines.parakeet = whisper;
        engines.makeProvider = [notes]() -> InsightProviderBuild { return BuiltInsightProvider{notes, LLMProvider::ollama}; };
        MeetingPipeline pipeline(state, m_home->settings, std::move(engines));
        pipeline.follow(state);
        QSignalSpy runs(&pipeline, &MeetingPipeline::runEnded);
        QSignalSpy handedOn(&state, &AppState::transcriptionRequested);

        const std::optional<QUuid> id = startAndWait(state);
        QVERIFY(id);
        const Meeting started = state.meeting(*id).value();
        QVERIFY(started.micAudioURL && started.systemAudioURL);
        const QString micPath = started.micAudioURL->toLocalFile();
        const QString systemPath = started.systemAudioURL->toLocalFile();
        TranscriptSegment said;
        said.startTime = 0;
        said.endTime = 1;
        said.text = u"budget numbers look fine"_s;
        whisper->script(QFileInfo(micPath).fileName(), {said});
        whisper->script(QFileInfo(systemPath).fileName(), {said});
        state.handleLiveSegment(LiveTranscriptSegment{QUuid::createUuid(), 0, 1, u"heard live"_s, true});
        state.updateNotes(u"- typed during the meeting"_s, {}, *id);
        QProcess *mic = m_tones->play(TestServices::kMicFeedSink, 440.0, 1.0);
        QProcess *system = m_tones->play(TestServices::kDefaultSink, 1000.0, 1.0);
        QVERIFY(TestPulse::TonePlayer::played(mic, kRecordingTimeout) && TestPulse::TonePlayer::played(system, kRecordingTimeout));
        QVERIFY(QFileInfo(micPath).size() > 0);

        if (discard)
            state.discardRecording();
        else
            state.stopRecording();
        QCOMPARE(state.recordingState(), RecordingState::processing());
        QVERIFY(waitForIdle(state));

        if (!discard) {
            QTRY_COMPARE_WITH_TIMEOUT(runs.size(), 1, kRecordingTimeout);
            QCOMPARE(handedOn.size(), 1);
            QCOMPARE(whisper->calls().size(), 2);
            QCOMPARE(notes->extractCalls.size(), 1);
            QVERIFY(meetingOnDisk(state, *id));
            QVERIFY(QFileInfo::exists(micPath) && QFileInfo::exists(systemPath));
            QCOMPARE(m_home->settings.lifetimeMeetingsRecorded(), 1);
            return;
        }
        QCOMPARE(state.meeting(*id), std::nullopt);
        QCOMPARE(meetingOnDisk(state, *id), std::nullopt);
        QCOMPARE(state.activeMeetingId(), std::nullopt);
        QCOMPARE(state.selectedMeetingId(), std::nullopt);
        QVERIFY(state.liveTranscript().isEmpty());
        QCOMPARE(state.activeNotes(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(micPath) && !QFileInfo::exists(systemPath), kRecordingTimeout);
        QCOMPARE(handedOn.size(), 0);
        QCOMPARE(runs.size(), 0);
        QCOMPARE(whisper->calls(), QStringList{});
        QCOMPARE(notes->extractCalls.size(), 0);
        QCOMPARE(notes->nameCalls.size(), 0);
        QCOMPARE(m_home->settings.lifetimeMeetingsRecorded(), 0);
        QCOMPARE(m_home->settings.lifetimeMinutesRecorded(), 0);

        // Nothing is left to discard: a second discard changes nothing.
        StateLog log(state);
        QSignalSpy library(&state, &AppState::meetingsChanged);
        state.discardRecording();
        QVERIFY(log.states.isEmpty());
        QCOMPARE(library.size(), 0);
    }

    void outsideARecordingStopAndDeviceChangesDoNothing()
    {
        AppState state(m_home->settings, m_home->defaults);
        StateLog log(state);
        QSignalSpy library(&state, &AppState::meetingsChanged);
        state.stopRecording();
        state.handleMicrophoneDeviceChange(false);
        state.handleSystemOutputDeviceChange();
        QVERIFY(log.states.isEmpty());
        QCOMPARE(library.size(), 0);
        QCOMPARE(state.lastSystemAudioError(), std::nullopt);
    }

    // Presses as a GUI thread that was busy for a moment hands them over, at
    // once: T the start/stop command (Ctrl+R, the sidebar's button), R a Start,
    // S a Stop, w waiting until the state is `recording`.
    void quickPressesAreTakenInOrder_data()
    {
        QTest::addColumn<QString>("presses");
        QTest::addColumn<int>("meetings");
        QTest::addColumn<bool>("endsRecording");
        QTest::newRow("Ctrl+R twice while the start runs") << u"TT"_s << 1 << false;
        QTest::newRow("Ctrl+R three times") << u"TTT"_s << 2 << true;
        QTest::newRow("Ctrl+R four times") << u"TTTT"_s << 2 << false;
        QTest::newRow("Ctrl+R twice after a Stop") << u"TwTTT"_s << 2 << false;
        QTest::newRow("a Stop while a start waits") << u"RwSRS"_s << 2 << false;
        QTest::newRow("a second Start while one starts") << u"RR"_s << 1 << true;
    }

    void quickPressesAreTakenInOrder()
    {
        QFETCH(QString, presses);
        QFETCH(int, meetings);
        QFETCH(bool, endsRecording);
        AppState state(m_home->settings, m_home->defaults);
        for (const QChar press : presses) {
            if (press == u'T')
                state.toggleRecording();
            else if (press == u'R')
                state.startRecording();
            else if (press == u'S')
                state.stopRecording();
            else
                QTRY_VERIFY_WITH_TIMEOUT(state.recordingState().kind == RecordingState::Kind::recording, kRecordingTimeout);
        }
        // Every start taken, and then a state that lasts: idle, or a recording
        // no Stop was asked for.
        using Kind = RecordingState::Kind;
        QVERIFY(QTest::qWaitFor([&] {
            const Kind kind = state.recordingState().kind;
            return state.meetings().size() == meetings && (kind == Kind::idle || kind == Kind::recording);
        }, kRecordingTimeout));
        QCOMPARE(state.recordingState().kind, endsRecording ? Kind::recording : Kind::idle);
        QCOMPARE(state.recordingToggleStops(), endsRecording);
        for (const Meeting &m : state.meetings())
            QCOMPARE(bool(m.endedAt), !(endsRecording && m.id == state.activeMeetingId()));
        if (endsRecording) {
            state.toggleRecording();
            QVERIFY(waitForIdle(state));
        }
    }

    void quittingWaitsForTheMeetingToBeSaved_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("finalises");
        QTest::newRow("while the start asks for the microphone") << u"start"_s << false;
        QTest::newRow("while recording") << u"recording"_s << false;
        QTest::newRow("while a stop runs") << u"stopping"_s << true;
        QTest::newRow("while a start waits for the stop") << u"waiting start"_s << true;
    }
    void quittingWaitsForTheMeetingToBeSaved()
    {
        QFETCH(QString, when);
        QFETCH(bool, finalises);
        AppState state(m_home->settings, m_home->defaults);
        StateLog log(state);
        QSignalSpy finalisation(&state, &AppState::transcriptionRequested);
        state.updateNotes(u"ignored"_s, {}, QUuid::createUuid());
        state.startRecording();
        if (when != u"start"_s)
            QTRY_VERIFY_WITH_TIMEOUT(state.recordingState().kind == RecordingState::Kind::recording, kRecordingTimeout);
        if (when == u"stopping"_s || when == u"waiting start"_s)
            state.stopRecording();
        if (when == u"waiting start"_s)
            state.startRecording();
        QVERIFY(state.quitNeedsToWait());

        int done = 0;
        bool savedWhenDone = false;
        state.prepareForTermination([&] {
            ++done;
            // On disk already, not only asked to be saved.
            const std::optional<Meeting> saved = state.meetings().isEmpty() ? std::nullopt : meetingInFile(state.meetings().front().id);
            savedWhenDone = saved && saved->endedAt && saved->micAudioURL;
        });
        QCOMPARE(done, 0);
        QTRY_COMPARE_WITH_TIMEOUT(done, 1, kRecordingTimeout);
        QVERIFY(savedWhenDone);
        // The quit started no recording, not even one that waited.
        QCOMPARE(state.meetings().size(), 1);
        QCOMPARE(state.recordingState(), RecordingState::idle());
        QCOMPARE(state.activeMeetingId(), std::nullopt);
        QCOMPARE(finalisation.size(), finalises ? 1 : 0);
        QCOMPARE(log.kinds().contains(RecordingState::Kind::processing), finalises);
        const Meeting saved = recordedMeetingsOnDisk(state).front();
        QVERIFY(saved.transcriptionStatus == TranscriptionStatus::pending);
        QCOMPARE(saved.transcriptionError, std::nullopt);
        QVERIFY(QFileInfo(saved.micAudioURL->toLocalFile()).size() > 0);

        // Nothing is left to wait for.
        QVERIFY(!state.quitNeedsToWait());
        int immediate = 0;
        state.prepareForTermination([&] { ++immediate; });
        QCOMPARE(immediate, 1);
    }

    void liveSegmentsReviseTheOpenEntry()
    {
        AppState state(m_home->settings, m_home->defaults);
        auto segment = [](const QString &text, bool isFinal) {
            return LiveTranscriptSegment{QUuid::createUuid(), 0.0, 1.0, text, isFinal};
        };
        auto texts = [&] {
            QStringList t;
            for (const LiveTranscriptSegment &s : state.liveTranscript())
                t << s.text + (s.isFinal ? u"!"_s : u"?"_s);
            return t;
        };
        state.handleLiveSegment(segment(u"A"_s, true));
        state.handleLiveSegment(segment(u"B"_s, false));
        state.handleLiveSegment(segment(u"B'"_s, false));
        QCOMPARE(texts(), (QStringList{u"A!"_s, u"B'?"_s}));
        state.handleLiveSegment(segment(u"B''"_s, true));
        QCOMPARE(texts(), (QStringList{u"A!"_s, u"B''!"_s}));
        state.handleLiveSegment(segment(u"C"_s, false));
        QCOMPARE(texts(), (QStringList{u"A!"_s, u"B''!"_s, u"C?"_s}));
    }

    void aLiveTranscriberHearsBothTracksUntilTheStop_data()
    {
        QTest::addColumn<bool>("startFails");
        QTest::newRow("starts") << false;
        QTest::newRow("fails to start") << true;
    }
    void aLiveTranscriberHearsBothTracksUntilTheStop()
    {
        QFETCH(bool, startFails);
        AppState state(m_home->settings, m_home->defaults);
        state.handleLiveSegment(LiveTranscriptSegment{QUuid::createUuid(), 0, 1, u"from before"_s, true});
        auto log = std::make_shared<TranscriberLog>();
        int made = 0;
        state.setLiveTranscriberFactory([&]() -> std::unique_ptr<LiveTranscriber> {
            ++made;
            return std::make_unique<CountingTranscriber>(log, startFails ? std::optional<QString>(u"no speech model"_s) : std::nullopt);
        });
        if (startFails)
            QTest::ignoreMessage(QtWarningMsg, "[Brevicanto] Live transcription unavailable: no speech model");
        QVERIFY(startAndWait(state));
        QCOMPARE(made, 1);
        QCOMPARE(log->locale, u"en-US"_s);
        m_tones->play(TestServices::kDefaultSink, 1000.0, 1.0);
        m_tones->play(TestServices::kMicFeedSink, 440.0, 1.0);
        if (startFails) {
            // Fed from its start (what it hears while starting waits for it),
            // and no more once its start has failed.
            QTRY_VERIFY_WITH_TIMEOUT(log->destroyed.load(), kRecordingTimeout);
            const int heard = log->micFrames.load() + log->systemFrames.load();
            QTest::qWait(500);
            QCOMPARE(log->micFrames.load() + log->systemFrames.load(), heard);
            QVERIFY(state.liveTranscript().isEmpty());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(log->micFrames.load() > 4800 && log->systemFrames.load() > 4800, kRecordingTimeout);
            QCOMPARE(state.liveTranscript().size(), 1);
            QCOMPARE(state.liveTranscript().front().text, u"hello"_s);
        }
        state.stopRecording();
        QVERIFY(waitForIdle(state));
        QTRY_VERIFY(log->destroyed.load());
        QCOMPARE(log->stopped.load(), !startFails);
        // The capture threads stopped feeding it before it was asked to stop.
        QCOMPARE(log->framesAfterStop.load(), 0);
    }

    void playedSpeechBecomesTheLiveTranscript()
    {
        // The real live transcriber: voice activity on Silero, each utterance
        // decoded by whisper.cpp on a tiny scripted model ("w1000" per utterance).
        const QString model = m_home->filePath(u"tiny-whisper.bin"_s);
        GgmlTestModels::WhisperDims dims;
        dims.scriptedWords = 1;
        QString why;
        QVERIFY2(GgmlTestModels::writeWhisperModel(model, dims, &why), qPrintable(why));
        auto whisper = std::make_shared<TranscriptionService>(std::make_shared<WhisperCppEngine>(model));
        const std::vector<float> speech = SpokenAudio::sentencesWithPauses(
            {u"Welcome to the weekly planning meeting everyone."_s, u"Then we can talk about hiring for next year."_s},
            1.5, 48000, nullptr, nullptr, &why);
        QVERIFY2(!speech.empty(), qPrintable(why));
        const QString wav = m_home->filePath(u"meeting.wav"_s);
        QVERIFY(TestAudioFiles::writeWav(wav, speech, 48000, 1));

        AppState state(m_home->settings, m_home->defaults);
        state.setLiveTranscriberFactory(
            [whisper] { return std::make_unique<ServiceLiveTranscriber>(LiveRecognizer::fromBatchService(whisper)); });
        QSignalSpy transcriptChanges(&state, &AppState::liveTranscriptChanged);
        QVERIFY(startAndWait(state));
        // The recording runs from the start; the live transcript joins once its model is loaded.
        QTRY_VERIFY_WITH_TIMEOUT(state.liveTranscriptionListening(), kRecordingTimeout);
        // A second of playback buffer: a shorter one runs dry on a loaded
        // machine and the sink plays silence inside the sentences.
        QProcess player;
        player.start(u"paplay"_s, {u"--device="_s + QLatin1String(TestServices::kDefaultSink), u"--latency-msec=1000"_s, wav});
        QVERIFY(player.waitForFinished(60000));
        QTest::qWait(800);
        state.stopRecording();
        QVERIFY(waitForIdle(state));

        // Provisional readings were replaced by the final ones; the last
        // utterance's decode ends after the stop, on its own time.
        auto entries = [&] {
            QStringList texts;
            for (const LiveTranscriptSegment &s : state.liveTranscript())
                texts << s.text + (s.isFinal ? u" (final)"_s : u" (volatile)"_s);
            return texts;
        };
        QTRY_COMPARE_WITH_TIMEOUT(entries(), (QStringList{u"w1000 (final)"_s, u"w1000 (final)"_s}), 2 * kRecordingTimeout);
        QVERIFY(transcriptChanges.size() > entries().size());
        QVERIFY(state.liveTranscript()[0].endTime < state.liveTranscript()[1].startTime);
    }

    // The stop saves the meeting and returns to idle while the live
    // transcriber is still finishing (its stop never answers here); its
    // answer coming later changes nothing.
    // The system time set back an hour or forward two during a recording:
    // the meeting lasts what was recorded, and never ends before it began.
    void aClockChangeDuringARecordingBendsNothing_data()
    {
        QTest::addColumn<qint64>("jumpSeconds");
        QTest::newRow("set back an hour") << qint64(-3600);
        QTest::newRow("forward two hours") << qint64(7200);
    }
    void aClockChangeDuringARecordingBendsNothing()
    {
        QFETCH(qint64, jumpSeconds);
        AppState state(m_home->settings, m_home->defaults);
        // The wall clock runs years away from the system's: a length taken
        // from the system clock shows as much as one taken from the wall
        // clock at the stop.
        const QDateTime wallStart(QDate(2031, 3, 30), QTime(1, 30), Qt::UTC);
        QElapsedTimer wall;
        wall.start();
        qint64 jump = 0;
        state.setWallClock([&] { return wallStart.addMSecs(wall.elapsed()).addSecs(jump); });
        QElapsedTimer outer;
        outer.start();
        const std::optional<QUuid> id = startAndWait(state);
        QVERIFY(id);
        jump = jumpSeconds;
        state.stopRecording();
        QVERIFY(waitForIdle(state));
        const qint64 recorded = outer.elapsed();

        const std::optional<Meeting> meeting = state.meeting(*id);
        QVERIFY(meeting && meeting->endedAt);
        const qint64 length = meeting->startedAt.msecsTo(*meeting->endedAt);
        QVERIFY2(length >= 0 && length <= recorded, qPrintable(u"%1 ms of %2"_s.arg(length).arg(recorded)));
        QCOMPARE(m_home->settings.lifetimeMinutesRecorded(), 0);
    }

    void theStopNeverWaitsForTheLiveTranscript()
    {
        AppState state(m_home->settings, m_home->defaults);
        auto log = std::make_shared<TranscriberLog>();
        log->holdStopAnswer = true;
        state.setLiveTranscriberFactory([log] { return std::make_unique<CountingTranscriber>(log, std::nullopt); });
        const std::optional<QUuid> id = startAndWait(state);
        QVERIFY(id);
        QTRY_VERIFY_WITH_TIMEOUT(log->micFrames.load() > 0, kRecordingTimeout);
        state.stopRecording();
        QVERIFY(waitForIdle(state));
        QVERIFY(log->stopped.load());
        QVERIFY(log->heldStop);
        QVERIFY(!log->destroyed.load());
        const std::optional<Meeting> saved = meetingOnDisk(state, *id);
        QVERIFY(saved && saved->endedAt && saved->micAudioURL);

        log->heldStop();
        QTRY_VERIFY(log->destroyed.load());
        QCOMPARE(state.recordingState(), RecordingState::idle());
    }

    // The microphone file's writer is held until the GUI thread serves an
    // event: finishing the file on the GUI thread would wait out its 10 s
    // bound and leave the file unfinished ("took longer than").
    void aStalledMicrophoneFileDoesNotHoldTheGuiThread()
    {
        AppState state(m_home->settings, m_home->defaults);
        std::atomic_bool hold{false};
        std::atomic_bool held{false};
        QSemaphore release;
        QObject guiThread;
        state.micRecorder().setFileWriterHousekeeping([&] {
            if (!hold.load() || held.exchange(true))
                return;
            QMetaObject::invokeMethod(&guiThread, [&] { release.release(); }, Qt::QueuedConnection);
            release.tryAcquire(1, 2 * kRecordingTimeout);
        });
        const std::optional<QUuid> id = startAndWait(state);
        QVERIFY(id);
        QTest::failOnWarning(QRegularExpression(u"took longer than"_s));
        hold = true;
        QTRY_VERIFY_WITH_TIMEOUT(held.load(), kRecordingTimeout);
        state.stopRecording();
        QCOMPARE(state.recordingState(), RecordingState::processing());
        QVERIFY(waitForIdle(state));
        const std::optional<Meeting> saved = meetingOnDisk(state, *id);
        QVERIFY(saved && saved->endedAt && saved->micAudioURL);
        QVERIFY(AudioDecoder::probe(saved->micAudioURL->toLocalFile()).has_value());
    }

    // The first recording on a machine without the speech model: the meeting
    // starts and is saved at once while the live model downloads (slowly,
    // from a hub on 127.0.0.1); its progress shows, Stop works meanwhile, and
    // a failed download leaves its reason.
    void theFirstRecordingStartsWhileTheLiveModelDownloads_data()
    {
        QTest::addColumn<int>("failStatus");
        QTest::newRow("slow download") << 0;
        QTest::newRow("failing download") << 503;
    }

    void theFirstRecordingStartsWhileTheLiveModelDownloads()
    {
        QFETCH(int, failStatus);
        GgmlTestModels::WhisperDims dims;
        dims.scriptedWords = 1;
        const QString model = m_home->filePath(u"served-whisper.bin"_s);
        QVERIFY(GgmlTestModels::writeWhisperModel(model, dims));
        QFile served(model);
        QVERIFY(served.open(QIODevice::ReadOnly));
        ModelHubServer hub;
        const HubFile file = ModelLocations::filesOf(DownloadableModel::whisper).constFirst();
        ModelHubServer::File slow{served.readAll()};
        slow.throttleMs = 50; // about six seconds for the tiny model
        slow.failStatus = failStatus;
        hub.addFile(file.repository(), file.fileName, slow);
        ModelDownloadManager::shared().setHubEndpoint(hub.url());
        QVERIFY(!QFile::exists(TranscriptionService::modelPath()));

        AppState state(m_home->settings, m_home->defaults);
        auto whisper = std::make_shared<TranscriptionService>();
        state.setLiveTranscriberFactory([whisper] {
            return std::make_unique<ServiceLiveTranscriber>(LiveRecognizer::fromBatchService(whisper),
                                                            DownloadableModel::whisper);
        });
        QList<double> progress;
        connect(&state, &AppState::liveTranscriptionStatusChanged, &state, [&] {
            if (state.liveModelDownloadProgress())
                progress << *state.liveModelDownloadProgress();
        });
        const std::optional<QUuid> id = startAndWait(state);
        QVERIFY(id);
        QVERIFY(meetingOnDisk(state, *id));

        if (failStatus) {
            QTRY_VERIFY_WITH_TIMEOUT(state.liveTranscriptionProblem(), kRecordingTimeout);
            QVERIFY2(state.liveTranscriptionProblem()->contains(QString::number(failStatus)),
                     qPrintable(*state.liveTranscriptionProblem()));
            QCOMPARE(state.recordingState().kind, RecordingState::Kind::recording);
        } else {
            // Stop while the model is still on its way.
            QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), kRecordingTimeout);
            QVERIFY(!QFile::exists(TranscriptionService::modelPath()));
            QVERIFY(progress.last() < 1.0);
        }
        state.stopRecording();
        QVERIFY(waitForIdle(state));
        const std::optional<Meeting> saved = meetingOnDisk(state, *id);
        QVERIFY(saved && saved->endedAt && saved->micAudioURL);
        QVERIFY(!state.liveModelDownloadProgress());
        if (!failStatus) {
            // The download itself goes on for the next recording.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(TranscriptionService::modelPath()), 2 * kRecordingTimeout);
        }
    }
};

static int runTestRecordingControl(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], kRecordChildFlag) == 0)
        return recordUntilKilled();
    TestRecordingControl test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

BREVICANTO_TEST_CUSTOM_MAIN(TestRecordingControl, runTestRecordingControl)
#include "TestRecordingControl.moc"
