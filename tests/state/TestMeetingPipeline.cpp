/*
 * These tests drive MeetingPipeline from start to finish with scripted transcribers, a scripted
 * diarizer and a scripted notes engine, over a real AppState whose library lies on disk. A test
 * builds meetings with recorded(), writes them and builds state and pipeline with open(), sets the
 * replies, starts a run and waits for runEnded through waitForRuns(). Results are then compared in
 * memory, in the saved file and in the engines' call logs. The order matters: the library is read
 * when the state is built, and replies set by autoReplies() can be overridden only after it was
 * called.
 */
#include <QFile>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "model/AppSettings.h"
#include "model/DurableJSON.h"
#include "model/MeetingStore.h"
#include "model/SpeakerProfileStore.h"
#include "notes_engines/OpenAIProvider.h"
#include "platform/HttpClient.h"
#include "platform/DefaultsStore.h"
#include "state/AppState.h"
#include "state/MeetingPipeline.h"
#include "support/Mp4Boxes.h"
#include "support/PrivateAppHome.h"
#include "support/TestAudioFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"
#include "ScriptedPipelineEngines.h"

using namespace Qt::StringLiterals;

namespace {

// A fixed UTC time keeps the library order and the saved dates independent of the clock and time
// zone of the machine.
const QDateTime kPipelineNine = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// The speaker is left unset, so a label found on a segment later was put there by the run.
TranscriptSegment line(double start, double end, const QString &text)
{
    TranscriptSegment s;
    s.startTime = start;
    s.endTime = end;
    s.text = text;
    return s;
}

// The label is the diarizer's own and counts from zero; meetings show "Speaker 0" as "Speaker 1"
// and "Speaker 1" as "Speaker 2".
DiarizedSegment voice(const QString &label, float start, float end)
{
    DiarizedSegment s;
    s.speakerId = label;
    s.startTime = start;
    s.endTime = end;
    return s;
}

// Two voices on the system track: the first from 1 s, the second from 2.5 s.
DiarizationOutcome twoVoices()
{
    DiarizationOutcome outcome;
    // The system lines scripted in recorded() fall inside these spans: 1 to 2 s belongs to the
    // first voice, 3 to 4 s to the second. The second voice lasts 2.0 s against 1.5 s, which
    // decides who heads the list in the merge test.
    outcome.segments = {voice(u"Speaker 0"_s, 1.0f, 2.5f), voice(u"Speaker 1"_s, 2.5f, 4.5f)};
    // The embeddings are at right angles to each other, so the two voices cannot be taken for one.
    // The merge test stores the same vectors beforehand to have them recognised.
    outcome.speakerEmbeddings = {{u"Speaker 0"_s, {1.0f, 0.0f, 0.0f}}, {u"Speaker 1"_s, {0.0f, 1.0f, 0.0f}}};
    return outcome;
}

// The summary can be varied so that a test can tell which of two answers was kept; the decision
// stays the same.
MeetingInsights someInsights(const QString &summary = u"We agreed."_s)
{
    MeetingInsights insights;
    insights.summary = summary;
    insights.decisions = QList<QString>{u"Ship in May"_s};
    return insights;
}

// Reads the library file past the state, so a test sees what was really saved. A load that gives
// no value counts as an empty library.
QList<Meeting> pipelineMeetingsOnDisk()
{
    return DurableJSON::loadFile<Meeting>(MeetingStore::filePath(MeetingStore::kMeetingsFileName))
        .value_or(QList<Meeting>{});
}

// Looks the meeting up in the file as it is now, without waiting for saves still under way;
// onDisk() does that first.
std::optional<Meeting> inFile(const QUuid &id)
{
    for (const Meeting &m : pipelineMeetingsOnDisk())
        if (m.id == id)
            return m;
    return std::nullopt;
}

// Gives one entry per segment in transcript order, with an empty string for a segment without a
// speaker. A meeting without a transcript gives an empty list, which is what the failing and the
// blank rows of statusPaths() expect.
QStringList speakers(const Meeting &m)
{
    QStringList out;
    for (const TranscriptSegment &s : m.transcript.value_or(Transcript{}).segments)
        out << s.speaker.value_or(QString());
    return out;
}

// Makes setActiveMeetingId() callable from the tests, so that a meeting can be made the active one
// without a recording.
class PipelineAppState : public AppState
{
public:
    using AppState::AppState;
    using AppState::setActiveMeetingId;
};

} // namespace

// One object serves all test functions and data rows, so init() has to renew what a test changes.
// The members are declared in order of dependence, and therefore destroyed with the pipeline
// before the state and the state before the home.
class TestMeetingPipeline : public QObject
{
    Q_OBJECT

private:
    // Holds the settings and defaults on which the state and pipeline are built, so it has to
    // outlive both.
    std::unique_ptr<PrivateAppHome> m_home;
    std::unique_ptr<PipelineAppState> m_state;
    // Shared with the pipeline through its Engines; the test keeps its own share to add scripts,
    // hold calls and read the call log.
    std::shared_ptr<ScriptedTranscriber> m_whisper;
    std::shared_ptr<ScriptedTranscriber> m_parakeet;
    std::unique_ptr<ScriptedDiarizer> m_diarizer;
    std::shared_ptr<ScriptedNotesEngine> m_notes;
    // While this is set, building a notes engine fails with it. It is read at each build, so a
    // test may set it after open().
    std::optional<InsightProviderError> m_buildError;
    // The provider reported along with the built engine, which the meeting records as the maker of
    // its notes.
    LLMProvider m_builtFor = LLMProvider::ollama;
    // Where a chosen cloud engine's list of models is asked for.
    QUrl m_modelListBase;
    std::unique_ptr<MeetingPipeline> m_pipeline;
    // Counts the runs ended since open(), including those that were overtaken by a newer one.
    std::unique_ptr<QSignalSpy> m_ended;
    QString m_recordings;

    // A file in the recordings folder with a second of loud tone.
    QUrl audioFile(const QString &name)
    {
        const QString path = m_recordings + u'/' + name;
        // A real, readable WAV is needed although the transcribers are scripted: a track that
        // cannot be read is left out before it reaches them, as unreadableTracksAreLeftOut()
        // checks.
        TestAudioFiles::writeWav(path, TestAudioFiles::sine(440, 1.0, 16000, 0.5f), 16000);
        return QUrl::fromLocalFile(path);
    }

    // Builds a ten-minute meeting with its audio files and the transcribers' scripts for them. It
    // is not in the library until open() is given it, so changes to the returned copy have to be
    // made before that.
    Meeting recorded(const QString &name, bool withSystem = true)
    {
        Meeting m;
        m.title = name;
        m.startedAt = kPipelineNine;
        m.endedAt = kPipelineNine.addSecs(600);
        m.micAudioURL = audioFile(name + u".wav"_s);
        if (withSystem)
            m.systemAudioURL = audioFile(name + u".system.wav"_s);
        // Scripts are keyed by file name, so each name used in a test leads to its own lines. The
        // system script is set even without a system track, where nothing asks for it.
        m_whisper->script(name + u".wav"_s, {line(0, 1, u"budget numbers look fine"_s)});
        m_whisper->script(name + u".system.wav"_s, {line(1, 2, u"hi from the other side"_s), line(3, 4, u"second point"_s)});
        // Other words than the whisper script has, so a transcript made by the wrong engine would
        // show.
        m_parakeet->script(name + u".wav"_s, {line(0, 1, u"parakeet heard me"_s)});
        return m;
    }

    // The library holds `meetings`; the state and pipeline are built over it.
    void open(const QList<Meeting> &meetings)
    {
        // The file has to be written before the state is built, because the state loads the
        // library, and repairs interrupted meetings, in its constructor.
        QVERIFY(DurableJSON::save(meetings, MeetingStore::filePath(MeetingStore::kMeetingsFileName)));
        m_state = std::make_unique<PipelineAppState>(m_home->settings, m_home->defaults);
        MeetingPipeline::Engines engines;
        engines.whisper = m_whisper;
        engines.parakeet = m_parakeet;
        engines.diarize = m_diarizer->function();
        // Runs each time the pipeline wants a notes engine and reads the members then, so a test
        // can change the outcome between open() and the run.
        engines.makeProvider = [this]() -> InsightProviderBuild {
            if (m_buildError)
                return *m_buildError;
            return BuiltInsightProvider{m_notes, m_builtFor};
        };
        // The real request for the model list is used, only with its address replaced, so the
        // messages in the "no model" rows come from real HTTP answers and failures.
        engines.fetchModels = [this](LLMProvider, const QString &apiKey) {
            return OpenAIProvider::fetchModels(apiKey, HttpClient::shared(), m_modelListBase);
        };
        m_pipeline = std::make_unique<MeetingPipeline>(*m_state, m_home->settings, std::move(engines));
        // Connects the pipeline to the state's own requests. The import test depends on it: it
        // calls importAudioFile() on the state and nothing on the pipeline, yet expects a run.
        m_pipeline->follow(*m_state);
        // Created before a test can start a run, so no end is missed and the count starts at zero.
        m_ended = std::make_unique<QSignalSpy>(m_pipeline.get(), &MeetingPipeline::runEnded);
    }

    // The meeting as the state holds it in memory. An unknown id gives a default Meeting, which
    // then fails the comparison instead of crashing.
    Meeting current(const QUuid &id) const { return m_state->meeting(id).value_or(Meeting{}); }
    // The meeting in meetings.json once every save asked so far is written.
    std::optional<Meeting> onDisk(const QUuid &id) const
    {
        // Saves are written later than they are asked for; without the flush the file could still
        // hold an earlier step.
        m_state->flushSaves();
        return inFile(id);
    }

    // Takes the total since open(), not the number of further runs: a test that has seen one run
    // end and expects another passes 2.
    void waitForRuns(int count)
    {
        QTRY_COMPARE_WITH_TIMEOUT(m_ended->count(), count, 20000);
        QTest::qWait(20); // nothing further may arrive
        // Checked again after the pause, since the first comparison passes as soon as the count is
        // reached and would miss one run end too many.
        QCOMPARE(m_ended->count(), count);
    }

    // Lets a run go through without a test answering each request. Only "Speaker 1" gets a name,
    // so the usual labels are You, Daniel and Speaker 2, and one generic label is left to show
    // that it is kept.
    void autoReplies()
    {
        m_diarizer->replies.setAutoReply(MeetingPipeline::DiarizationResult(twoVoices()));
        m_notes->names.setAutoReply(InsightResult<SpeakerNameMap>(SpeakerNameMap{{u"Speaker 1"_s, u"Daniel"_s}}));
        m_notes->insights.setAutoReply(InsightResult<MeetingInsights>(someInsights()));
    }

private Q_SLOTS:
    void init()
    {
        // The "no model" rows store an OpenAI key: in a keyring service of their own.
        m_home = std::make_unique<PrivateAppHome>(QString(), u"app.brevicanto.test.pipeline"_s);
        // New engines for every test and row, so call logs, scripts, holds and replies start
        // empty.
        m_whisper = std::make_shared<ScriptedTranscriber>();
        m_parakeet = std::make_shared<ScriptedTranscriber>();
        m_diarizer = std::make_unique<ScriptedDiarizer>();
        m_notes = std::make_shared<ScriptedNotesEngine>();
        // The test object lives on from row to row, so an error set by one row would otherwise
        // reach the next.
        m_buildError.reset();
        m_builtFor = LLMProvider::ollama;
        // Asked after the private home was set up, so the folder lies inside it and not among the
        // user's own recordings.
        const Result<QString> recordings = MeetingStore::recordingsDirectory();
        QVERIFY(recordings.ok());
        m_recordings = recordings.value();
    }

    void cleanup()
    {
        // Taken down in the reverse order of open(): the spy watches the pipeline, and the
        // pipeline works on the state.
        m_ended.reset();
        m_pipeline.reset();
        m_state.reset();
        m_whisper.reset();
        m_parakeet.reset();
    }

    // The complete path of a recorded meeting: both tracks transcribed, the system track diarized,
    // voices named, notes made and voices stored.
    void recordedMeetingGoesAllTheWay()
    {
        Meeting m = recorded(u"standup"_s);
        // Typed notes have to survive below the generated ones and are also passed to the notes
        // engine.
        m.notes = u"Ask about budget"_s;
        // The engine answers with the first name "Daniel" alone; that has to lead to the invitee
        // Daniel Park and his address in the stored profile.
        m.attendees = QList<Attendee>{{u"Daniel Park"_s, u"dp@example.org"_s}, {u"Sarah Lee"_s, {}}};
        open({m});
        autoReplies();
        // The engine is recorded as built, whatever the settings say later.
        m_builtFor = LLMProvider::anthropic;
        m_home->settings.setProvider(LLMProvider::openAI);
        // Holds the transcriber so that the "transcribing" status can be seen on disk before the
        // run moves on.
        m_whisper->setHold(true);

        m_pipeline->processMeeting(m.id);
        QCOMPARE(toString(onDisk(m.id)->transcriptionStatus), toString(TranscriptionStatus::transcribing));
        // One release for each of the two tracks.
        m_whisper->release(2);
        waitForRuns(1);

        // A log entry is the file name, a bar and the speaker given for the track. The microphone
        // comes first as You, the system track second as Others.
        QCOMPARE(m_whisper->calls(), (QStringList{u"standup.wav|You"_s, u"standup.system.wav|Others"_s}));
        QVERIFY(m_parakeet->calls().isEmpty());
        QCOMPARE(m_diarizer->calls.size(), 1);
        // Only the system track is diarized: the microphone track is already known to be the user.
        QCOMPARE(m_diarizer->calls[0].first, m.systemAudioURL->toLocalFile());
        // Without a change of the speaker count by the user, the diarizer gets no hint and finds
        // the number itself.
        QCOMPARE(m_diarizer->calls[0].second, std::optional<DiarizationHint>());

        const Meeting done = *onDisk(m.id);
        // What is saved has to equal what is in memory, so no step may change the meeting without
        // asking for a save.
        QCOMPARE(done, current(m.id));
        QCOMPARE(toString(done.transcriptionStatus), toString(TranscriptionStatus::done));
        QCOMPARE(toString(done.diarizationStatus), toString(DiarizationStatus::done));
        QCOMPARE(toString(done.insightsStatus), toString(InsightsStatus::done));
        QCOMPARE(speakers(done), (QStringList{u"You"_s, u"Daniel"_s, u"Speaker 2"_s}));
        QCOMPARE(done.speakerProfiles->size(), 2);
        // Two diarized voices plus the user on the microphone make three, although the user has no
        // speaker profile here.
        QCOMPARE(done.speakerCount, 3);
        QCOMPARE(done.insightsProvider, u"anthropic"_s);
        QCOMPARE(done.insights, someInsights());
        // The generated sections go in front, and the typed notes follow after a blank line.
        QVERIFY(done.notes.startsWith(u"## Summary\nWe agreed.\n\n## Decisions\n- Ship in May"_s));
        QVERIFY(done.notes.endsWith(u"\n\nAsk about budget"_s));
        QCOMPARE(m_home->settings.lifetimeNotesGenerated(), 1);

        QCOMPARE(m_notes->nameCalls.size(), 1);
        QCOMPARE(m_notes->nameCalls[0].invitees, (QStringList{u"Daniel Park"_s, u"Sarah Lee"_s}));
        // The names are asked for with the generic labels still in the transcript. The "#2" is the
        // number of the transcriber call: the system track was the second. "[00:01]" is the line's
        // start at 1 s.
        QVERIFY(m_notes->nameCalls[0].transcript.contains(u"[00:01] Speaker 1: #2 hi from the other side"_s));
        QCOMPARE(m_notes->extractCalls.size(), 1);
        // The notes are asked for after the naming, so the same line now carries the name found.
        // Asking in the other order would put "Speaker 1" into the notes.
        QVERIFY(m_notes->extractCalls[0].transcript.contains(u"[00:01] Daniel: #2 hi from the other side"_s));
        QCOMPARE(m_notes->extractCalls[0].userNotes, u"Ask about budget"_s);

        // The named voice is stored under its name and linked to the invitee.
        const QList<SpeakerProfile> profiles = SpeakerProfileStore::loadProfiles();
        QCOMPARE(profiles.size(), 2);
        QCOMPARE(profiles[0].name, u"Daniel"_s);
        QCOMPARE(profiles[0].attendeeEmail, u"dp@example.org"_s);
        QCOMPARE(profiles[1].name, u"Speaker 2"_s);
    }

    // Each row names a scenario, which statusPaths() turns into settings and replies, and the
    // state the meeting has to end in. "earlier" in the error column is the value set before the
    // run: it means that diarization did not write its error.
    void statusPaths_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<TranscriptionStatus>("transcription");
        QTest::addColumn<DiarizationStatus>("diarization");
        QTest::addColumn<std::optional<QString>>("diarizationError");
        QTest::addColumn<InsightsStatus>("insights");
        QTest::addColumn<std::optional<QString>>("insightsError");
        QTest::addColumn<QStringList>("speakers");
        using S = std::optional<QString>;
        // The three label sets show how far a run came: names found, voices told apart but not
        // named, or just the labels of the two tracks.
        const QStringList named{u"You"_s, u"Daniel"_s, u"Speaker 2"_s};
        const QStringList generic{u"You"_s, u"Speaker 1"_s, u"Speaker 2"_s};
        const QStringList tracks{u"You"_s, u"Others"_s, u"Others"_s};
        // A failed transcription ends the run. The later steps stay pending, and their old errors
        // are left as they were.
        QTest::newRow("transcription fails") << u"transcription fails"_s << TranscriptionStatus::failed
                                             << DiarizationStatus::pending << S(u"earlier"_s) << InsightsStatus::pending
                                             << S() << QStringList{};
        // A skipped diarization does not stop the notes. The system lines keep the track's label
        // Others, and the old diarization error stays.
        QTest::newRow("speaker identification off") << u"diarization off"_s << TranscriptionStatus::done
                                                    << DiarizationStatus::skipped << S(u"earlier"_s)
                                                    << InsightsStatus::done << S() << tracks;
        QTest::newRow("no system track") << u"no system track"_s << TranscriptionStatus::done
                                         << DiarizationStatus::skipped << S(u"earlier"_s) << InsightsStatus::done
                                         << S() << QStringList{u"You"_s};
        // A failed diarization does not stop the notes either; unlike a skipped one, it replaces
        // the old error with its own.
        QTest::newRow("diarization fails") << u"diarization fails"_s << TranscriptionStatus::done
                                           << DiarizationStatus::failed << S(u"No speech found"_s)
                                           << InsightsStatus::done << S() << tracks;
        // Names are an extra: when that request fails, the notes are still made, with the generic
        // labels and without an error.
        QTest::newRow("name request fails") << u"names fail"_s << TranscriptionStatus::done << DiarizationStatus::done
                                            << S() << InsightsStatus::done << S() << generic;
        // A missing key gives "skipped", not "failed": the engine was never asked. The names come
        // from the same engine, so the labels stay generic.
        QTest::newRow("no notes engine") << u"no engine"_s << TranscriptionStatus::done << DiarizationStatus::done
                                         << S() << InsightsStatus::skipped
                                         << S(u"OpenAI API key not set. Open Settings to add one."_s) << generic;
        QTest::newRow("no model, its list unreachable")
            << u"no model, list unreachable"_s << TranscriptionStatus::done << DiarizationStatus::done << S()
            << InsightsStatus::skipped
            << S(u"OpenAI's list of models could not be fetched, so no model is selected. Couldn't get an answer from "
                 "OpenAI. Check the internet connection, then try again. (Connection refused)"_s)
            << generic;
        // Even with a model in the fetched list none is chosen for the user. The list decides the
        // wording of the error: here the user is told to pick one, above that the list could not
        // be fetched.
        QTest::newRow("no model picked from its list")
            << u"no model, list fetched"_s << TranscriptionStatus::done << DiarizationStatus::done << S()
            << InsightsStatus::skipped << S(u"OpenAI model not selected. Open Settings to pick one."_s) << generic;
        // The naming succeeded before the notes request failed, so the names stay in the
        // transcript.
        QTest::newRow("notes engine fails") << u"extract fails"_s << TranscriptionStatus::done
                                            << DiarizationStatus::done << S() << InsightsStatus::failed
                                            << S(u"The notes engine had a server error (HTTP 500). Try again later. (overloaded)"_s)
                                            << named;
        // An answer without content counts as a failure, so the meeting does not end as done with
        // nothing in it.
        QTest::newRow("empty insights") << u"empty insights"_s << TranscriptionStatus::done << DiarizationStatus::done
                                        << S() << InsightsStatus::failed
                                        << S(QString::fromLatin1(MeetingPipeline::kEmptyInsightsError)) << named;
        // No words were found, which is no error: diarization still ends as done, while the notes
        // are skipped without a message.
        QTest::newRow("blank transcript") << u"blank transcript"_s << TranscriptionStatus::done
                                          << DiarizationStatus::done << S() << InsightsStatus::skipped << S()
                                          << QStringList{};
    }

    // Runs one meeting through the scenario of the row and checks statuses, errors, labels and
    // what the notes engine was asked.
    void statusPaths()
    {
        QFETCH(QString, scenario);
        QFETCH(TranscriptionStatus, transcription);
        QFETCH(DiarizationStatus, diarization);
        QFETCH(std::optional<QString>, diarizationError);
        QFETCH(InsightsStatus, insights);
        QFETCH(std::optional<QString>, insightsError);
        QFETCH(QStringList, speakers);

        Meeting m = recorded(u"m"_s, scenario != u"no system track"_s);
        m.notes = u"typed during the meeting"_s;
        // Old errors are put in on purpose, so the checks can tell a step that cleared or replaced
        // its error from one that was never reached.
        m.insightsError = u"old"_s;
        m.diarizationError = u"earlier"_s;
        open({m});
        // Comes before the scenarios, because their setAutoReply() calls replace replies set here.
        autoReplies();
        if (scenario == u"transcription fails")
            m_whisper->setFailure(u"recogniser crashed"_s);
        if (scenario == u"diarization off")
            m_home->settings.setDiarizationEnabled(false);
        if (scenario == u"diarization fails")
            m_diarizer->replies.setAutoReply(MeetingPipeline::DiarizationResult(u"No speech found"_s));
        if (scenario == u"names fail")
            m_notes->names.setAutoReply(InsightResult<SpeakerNameMap>(InsightProviderError::httpError(503, u"busy"_s)));
        if (scenario == u"no engine")
            m_buildError = InsightProviderError::missingAPIKey(u"OpenAI"_s);
        TestHttpServer modelList;
        // The list holds one model, so the "list fetched" row shows that an available model is not
        // enough.
        modelList.respond("GET", "/v1/models", 200, R"({"data":[{"id":"gpt-4.1"}]})");
        if (scenario.startsWith(u"no model"_s)) {
            m_buildError = InsightProviderError::missingModel(u"OpenAI"_s);
            m_home->settings.setProvider(LLMProvider::openAI);
            m_home->settings.setOpenAIAPIKey(u"sk-test"_s);
            // A port nobody listens on makes the request fail at once with "Connection refused",
            // the text the row expects at the end of its message.
            m_modelListBase = scenario == u"no model, list fetched"_s
                                  ? modelList.url()
                                  : QUrl(u"http://127.0.0.1:%1"_s.arg(TestHttpServer::unusedPort()));
        }
        if (scenario == u"extract fails")
            m_notes->insights.setAutoReply(InsightResult<MeetingInsights>(InsightProviderError::httpError(500, u"overloaded"_s)));
        if (scenario == u"empty insights")
            m_notes->insights.setAutoReply(InsightResult<MeetingInsights>(MeetingInsights{}));
        if (scenario == u"blank transcript") {
            // Replaces the scripts from recorded() with empty ones; the audio files stay readable.
            m_whisper->script(u"m.wav"_s, {});
            m_whisper->script(u"m.system.wav"_s, {});
        }

        m_pipeline->processMeeting(m.id);
        waitForRuns(1);

        const Meeting after = *onDisk(m.id);
        QCOMPARE(after, current(m.id));
        QCOMPARE(toString(after.transcriptionStatus), toString(transcription));
        if (scenario == u"transcription fails")
            QCOMPARE(after.transcriptionError, u"Transcription failed: recogniser crashed"_s);
        else
            QCOMPARE(after.transcriptionError, std::optional<QString>());
        QCOMPARE(toString(after.diarizationStatus), toString(diarization));
        QCOMPARE(after.diarizationError, diarizationError);
        QCOMPARE(toString(after.insightsStatus), toString(insights));
        // A pending status means that the notes step was not reached, so "old" is still there. In
        // the other rows the step has cleared the error or written its own.
        QCOMPARE(after.insightsError, insights == InsightsStatus::pending ? std::optional<QString>(u"old"_s) : insightsError);
        // The global qualifier is needed because the fetched column named speakers hides the
        // helper function here.
        QCOMPARE(::speakers(after), speakers);

        const bool generated = insights == InsightsStatus::done;
        QCOMPARE(m_home->settings.lifetimeNotesGenerated(), generated ? 1 : 0);
        // The summary heading may appear only when notes were made; the typed notes have to be
        // there in every row.
        QCOMPARE(after.notes.startsWith(u"## Summary"_s), generated);
        QVERIFY(after.notes.contains(u"typed during the meeting"_s));
        // The engine hears the names the run could find; nothing is asked without a generic label or an engine.
        const bool askedNames = diarization == DiarizationStatus::done && scenario != u"no engine"_s
            && !scenario.startsWith(u"no model"_s) && scenario != u"blank transcript"_s;
        QCOMPARE(m_notes->nameCalls.size(), askedNames ? 1 : 0);
        // Both done and failed mean that the engine was asked once. Pending and skipped mean that
        // it was not asked at all.
        const bool extracted = insights == InsightsStatus::done || insights == InsightsStatus::failed;
        QCOMPARE(m_notes->extractCalls.size(), extracted ? 1 : 0);
    }

    // An import is one file that holds all the voices, so it is transcribed without a speaker
    // label and diarized itself. The file goes through the state's import, which starts the run.
    void importedMeetingUsesItsFileOnTheChosenEngine()
    {
        open({});
        autoReplies();
        // The other tests leave this setting alone and get whisper; this one shows that the choice
        // is followed.
        m_home->settings.setTranscriptionBackend(TranscriptionBackend::parakeet);
        m_parakeet->script(u"call.wav"_s, {line(1, 2, u"imported words"_s), line(3, 4, u"more words"_s)});
        const QString source = m_home->filePath(u"call.wav"_s);
        // Five seconds of audio, so the scripted voices, which end at 4.5 s, lie within the file.
        TestAudioFiles::writeWav(source, TestAudioFiles::sine(300, 5.0, 16000, 0.5f), 16000);
        // Copies are named anew: script the engine for whatever name the copy gets.
        connect(m_state.get(), &AppState::meetingsChanged, this, [this] {
            for (const Meeting &m : m_state->meetings())
                if (m.isImported)
                    m_parakeet->script(QFileInfo(m.micAudioURL->toLocalFile()).fileName(),
                                       {line(1, 2, u"imported words"_s), line(3, 4, u"more words"_s)});
        });
        // The name of the copy is known only once the meeting is in the library, so the handler
        // above has to be connected before this call.
        m_state->importAudioFile(QUrl::fromLocalFile(source));
        waitForRuns(1);

        QCOMPARE(m_state->meetings().size(), 1);
        const Meeting m = m_state->meetings().first();
        // The "-" after the bar stands for a call without a speaker label.
        QCOMPARE(m_parakeet->calls(), QStringList{QFileInfo(m.micAudioURL->toLocalFile()).fileName() + u"|-"_s});
        QVERIFY(m_whisper->calls().isEmpty());
        QCOMPARE(m_diarizer->calls.size(), 1);
        QCOMPARE(m_diarizer->calls[0].first, m.micAudioURL->toLocalFile());
        QCOMPARE(speakers(m), (QStringList{u"Daniel"_s, u"Speaker 2"_s}));
        // Two, not three as for a recording: there is no microphone track of the user to count in
        // addition.
        QCOMPARE(m.speakerCount, 2);
        QCOMPARE(toString(m.insightsStatus), toString(InsightsStatus::done));
    }

    void singleFileWithoutAudioIsLeftAlone()
    {
        Meeting m = recorded(u"x"_s);
        // The system track stays in place, but without the microphone URL the request has to be
        // turned down.
        m.micAudioURL.reset();
        open({m});
        m_pipeline->transcribeMeeting(m.id, false);
        // Compares the whole meeting, so not even a status or an error may change. Nothing is
        // waited for, since no run should start.
        QCOMPARE(current(m.id), m);
        QVERIFY(m_whisper->calls().isEmpty());
        QCOMPARE(m_ended->count(), 0);
    }

    void retryTranscriptionKeepsTheNotes_data()
    {
        QTest::addColumn<bool>("imported");
        QTest::newRow("recorded") << false;
        QTest::newRow("imported") << true;
    }

    // A retry of the transcription also repeats the diarization and the naming, but leaves
    // existing notes and insights untouched.
    void retryTranscriptionKeepsTheNotes()
    {
        QFETCH(bool, imported);
        Meeting m = recorded(u"r"_s, !imported);
        m.isImported = imported;
        m.transcriptionStatus = TranscriptionStatus::failed;
        m.transcriptionError = u"Transcription failed: earlier"_s;
        // Generated and typed text together, with the range that marks the generated lines: a
        // retry that made notes again would change this.
        m.notes = u"## Summary\nOld.\n\nmine"_s;
        m.notesAIRanges = {{0, 2, AISection::summary}};
        m.insights = someInsights(u"Old."_s);
        m.insightsStatus = InsightsStatus::done;
        open({m});
        autoReplies();

        m_pipeline->retryTranscription(m.id);
        // The old error has to go when the retry starts, not only when it ends, so it is checked
        // before the run is waited for.
        QCOMPARE(onDisk(m.id)->transcriptionError, std::optional<QString>());
        waitForRuns(1);

        const Meeting after = current(m.id);
        QCOMPARE(m_whisper->calls().size(), imported ? 1 : 2);
        if (imported)
            QCOMPARE(m_whisper->calls().first(), u"r.wav|-"_s);
        QCOMPARE(toString(after.transcriptionStatus), toString(TranscriptionStatus::done));
        QCOMPARE(toString(after.diarizationStatus), toString(DiarizationStatus::done));
        QCOMPARE(m_notes->nameCalls.size(), 1);
        // In the imported row the only line runs from 0 to 1 s, just before the first voice begins
        // at 1.0 s, and still has to get that voice's name.
        QVERIFY(speakers(after).contains(u"Daniel"_s));
        QCOMPARE(after.notes, m.notes);
        QCOMPARE(after.insights, m.insights);
        QCOMPARE(toString(after.insightsStatus), toString(InsightsStatus::done));
        // The notes engine was asked for the names but not for notes, and the count of generated
        // notes stays at zero.
        QVERIFY(m_notes->extractCalls.isEmpty());
        QCOMPARE(m_home->settings.lifetimeNotesGenerated(), 0);
    }

    // The hint gives the number of voices in the diarized file. With a system track the meeting's
    // count includes the user on the microphone, who is not in that file and is taken off first.
    void adjustSpeakerCount_data()
    {
        QTest::addColumn<bool>("withSystem");
        QTest::addColumn<std::optional<int>>("speakerCount");
        QTest::addColumn<std::optional<int>>("hint");
        QTest::addColumn<SpeakerCountAdjustment>("adjustment");
        QTest::addColumn<std::optional<int>>("expected");
        using N = std::optional<int>;
        // A count of 4 means 3 voices on the system track, and one more makes 4.
        QTest::newRow("more from 4 with system audio") << true << N(4) << N() << SpeakerCountAdjustment::more << N(4);
        // Again 3 voices on the system track, and one fewer makes 2.
        QTest::newRow("fewer from 4 with system audio") << true << N(4) << N() << SpeakerCountAdjustment::fewer << N(2);
        // A reset drops the number, so the diarizer decides for itself again.
        QTest::newRow("reset") << true << N(4) << N(6) << SpeakerCountAdjustment::reset << N();
        // One fewer than 1 would be 0, which is no usable number of speakers, so it stays at 1.
        QTest::newRow("fewer never below one") << false << N(1) << N() << SpeakerCountAdjustment::fewer << N(1);
        // An earlier hint goes before the count found: 5 + 1 = 6, not 3 + 1 = 4.
        QTest::newRow("more from an earlier hint") << false << N(3) << N(5) << SpeakerCountAdjustment::more << N(6);
        // Without a count or a hint the step starts from one speaker, and one more makes 2.
        QTest::newRow("no count yet") << false << N() << N() << SpeakerCountAdjustment::more << N(2);
    }

    // A change of the count runs only from the diarization on: the transcript is used as it is,
    // and the notes are not made again.
    void adjustSpeakerCount()
    {
        QFETCH(bool, withSystem);
        QFETCH(std::optional<int>, speakerCount);
        QFETCH(std::optional<int>, hint);
        QFETCH(SpeakerCountAdjustment, adjustment);
        QFETCH(std::optional<int>, expected);
        Meeting m = recorded(u"a"_s, withSystem);
        m.isImported = !withSystem;
        m.transcript = Transcript{{line(1, 2, u"words"_s)}};
        m.transcriptionStatus = TranscriptionStatus::done;
        m.speakerCount = speakerCount;
        if (hint)
            m.diarizationHint = DiarizationHint{hint};
        m.notes = u"kept"_s;
        open({m});
        autoReplies();

        m_pipeline->adjustSpeakerCount(m.id, adjustment);
        // The hint is saved before the run ends, so it is not lost if the program quits meanwhile.
        // A missing hint and one without a number are treated alike.
        QCOMPARE(onDisk(m.id)->diarizationHint.value_or(DiarizationHint{}).numSpeakers, expected);
        waitForRuns(1);
        QCOMPARE(m_diarizer->calls.size(), 1);
        // The number saved with the meeting is also the one that reaches the diarizer.
        QCOMPARE(m_diarizer->calls[0].second.value_or(DiarizationHint{}).numSpeakers, expected);
        QCOMPARE(toString(current(m.id).diarizationStatus), toString(DiarizationStatus::done));
        QCOMPARE(current(m.id).notes, u"kept"_s);
        QVERIFY(m_notes->extractCalls.isEmpty());
        QVERIFY(m_whisper->calls().isEmpty());
    }

    // Builds a library of nine meetings in different states and checks which of them a launch
    // takes up by itself, from which step and in which order.
    void launchRetry()
    {
        QList<Meeting> library;
        Meeting ready = recorded(u"ready"_s);
        Meeting second = recorded(u"second"_s);
        // An hour older than the others, so it has to come last although it is stored second.
        second.startedAt = kPipelineNine.addSecs(-3600);
        Meeting interrupted = recorded(u"interrupted"_s);
        interrupted.transcriptionError = QString::fromLatin1(AppState::kInterruptedRecordingError);
        Meeting failedBefore = recorded(u"failed before"_s);
        // An error other than the interruption: a retry without a click could fail in the same way
        // at each launch.
        failedBefore.transcriptionError = u"The model could not be loaded."_s;
        Meeting micGone = recorded(u"gone"_s);
        // The meeting still names a microphone file that no longer exists. It is left pending,
        // even though its system track is there.
        QFile::remove(micGone.micAudioURL->toLocalFile());
        Meeting systemOnly = recorded(u"sysonly"_s);
        // Here no microphone file is named at all, which does not stop the run: the system track
        // is transcribed alone.
        systemOnly.micAudioURL.reset();
        Meeting finished = recorded(u"finished"_s);
        finished.transcriptionStatus = TranscriptionStatus::done;
        finished.diarizationStatus = DiarizationStatus::done;
        finished.insightsStatus = InsightsStatus::done;
        // A quit during a later step: the launch repair puts it back to
        // "pending", and the run goes on from there without a click.
        Meeting speakersCutOff = recorded(u"speakers cut off"_s);
        speakersCutOff.transcript = Transcript{{line(1, 2, u"hi from the other side"_s)}};
        speakersCutOff.transcriptionStatus = TranscriptionStatus::done;
        speakersCutOff.diarizationStatus = DiarizationStatus::diarizing;
        // The copy shares the audio file and transcript of the other meeting, so it needs an id of
        // its own. The shared path is what the diarizer calls are counted by below.
        Meeting notesCutOff = speakersCutOff;
        notesCutOff.id = QUuid::createUuid();
        notesCutOff.diarizationStatus = DiarizationStatus::done;
        notesCutOff.insightsStatus = InsightsStatus::generating;
        open({ready, second, interrupted, failedBefore, micGone, systemOnly, finished, speakersCutOff, notesCutOff});
        autoReplies();
        // Loading alone turned "generating" into "pending", before the pipeline was asked for
        // anything.
        QCOMPARE(toString(current(notesCutOff.id).insightsStatus), toString(InsightsStatus::pending));

        m_pipeline->retryUnfinishedMeetings();
        // Four meetings are transcribed (ready, interrupted, sysonly, second) and the two cut off
        // later go on from their step. The one with another error, the one without its file and
        // the finished one start no run.
        waitForRuns(6);
        QStringList started;
        // Keeps the file name in front of the bar; the speaker label does not matter for the
        // order.
        for (const QString &call : m_whisper->calls())
            started << call.section(u'|', 0, 0);
        // Library order: newest first, equal start times as stored.
        QCOMPARE(started, (QStringList{u"ready.wav"_s, u"ready.system.wav"_s, u"interrupted.wav"_s,
                                       u"interrupted.system.wav"_s, u"sysonly.system.wav"_s, u"second.wav"_s,
                                       u"second.system.wav"_s}));
        // A recording cut off by a crash is processed like the others; only
        // another error waits for the user.
        for (const Meeting &m : {ready, second, interrupted})
            QCOMPARE(toString(current(m.id).insightsStatus), toString(InsightsStatus::done));
        QVERIFY(!current(interrupted.id).transcriptionError);
        QCOMPARE(toString(current(failedBefore.id).transcriptionStatus), toString(TranscriptionStatus::pending));
        QCOMPARE(toString(current(micGone.id).transcriptionStatus), toString(TranscriptionStatus::pending));
        for (const Meeting &m : {speakersCutOff, notesCutOff}) {
            QCOMPARE(toString(current(m.id).diarizationStatus), toString(DiarizationStatus::done));
            QCOMPARE(toString(current(m.id).insightsStatus), toString(InsightsStatus::done));
            QCOMPARE(current(m.id).insights, someInsights());
        }
        // Only the meeting cut off while diarizing is diarized again.
        const QString sharedCall = speakersCutOff.systemAudioURL->toLocalFile();
        // Counted by path, because both meetings that were cut off share it. A second call would
        // mean that a finished diarization was repeated.
        QCOMPARE(std::count_if(m_diarizer->calls.cbegin(), m_diarizer->calls.cend(),
                               [&](const auto &call) { return call.first == sharedCall; }),
                 1);
        QCOMPARE(toString(current(finished.id).insightsStatus), toString(InsightsStatus::done));
        // This meeting was stored as done without insights; had a run touched it, there would be
        // some now.
        QVERIFY(!current(finished.id).insights);
    }

    // What a crash leaves of a track, by what it had written: a crash while
    // nothing played through the speakers leaves the system file empty (it
    // is written from the first sound on), one before its first fragment
    // the header alone. Such a file is no track: the meeting is transcribed
    // from the microphone as if recorded without the other side, and the
    // file goes. A track that holds what no reader opens is left out with a
    // note; only when no track can be read does the meeting fail.
    void unreadableTracksAreLeftOut_data()
    {
        QTest::addColumn<QString>("mic");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QStringList>("transcribed");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("systemKept");
        // Any kind that the loop in the test does not name leaves the file from recorded() as it
        // is.
        const QString whole = u"whole"_s;
        QTest::newRow("empty system file") << whole << u"empty"_s << QStringList{u"cut.wav|You"_s} << QString() << false;
        QTest::newRow("system file cut before its first fragment")
            << whole << u"header only"_s << QStringList{u"cut.wav|You"_s} << QString() << false;
        // Nothing proves that this file is worthless, so it stays on disk and in the meeting, and
        // the user gets a note.
        QTest::newRow("system file that no reader opens")
            << whole << u"no audio file"_s << QStringList{u"cut.wav|You"_s} << u"system audio track"_s << true;
        QTest::newRow("empty microphone file") << u"empty"_s << whole << QStringList{u"cut.system.wav|Others"_s}
                                               << u"microphone track"_s << true;
        // With no track left the meeting fails. The test checks that in a branch of its own, so
        // the note column is not used for this row.
        QTest::newRow("both empty") << u"empty"_s << u"empty"_s << QStringList{} << QString() << false;
    }

    void unreadableTracksAreLeftOut()
    {
        QFETCH(QString, mic);
        QFETCH(QString, system);
        QFETCH(QStringList, transcribed);
        QFETCH(QString, note);
        QFETCH(bool, systemKept);
        Meeting m = recorded(u"cut"_s);
        m.endedAt.reset(); // cut off by a crash
        QByteArray recording; // laid out as the recorders write: fragments of about a second
        if (system == u"header only") {
            const QString tone = m_recordings + u"/tone.m4a"_s;
            QString why;
            // The header is written first without samples, and the audio follows in fragments of
            // 1,000,000 microseconds, one second each. That makes it possible to cut the file
            // exactly before its first audio.
            QVERIFY2(TestAudioFiles::runFfmpeg({u"-i"_s, m.micAudioURL->toLocalFile(), u"-c:a"_s, u"aac"_s,
                                                u"-movflags"_s, u"+empty_moov+default_base_moof"_s,
                                                u"-frag_duration"_s, u"1000000"_s, tone},
                                               &why),
                     qPrintable(why));
            recording = TestAudioFiles::fileBytes(tone);
        }
        const QList<Mp4Boxes::Box> boxes = Mp4Boxes::list(recording);
        const std::optional<Mp4Boxes::Box> firstMoof = Mp4Boxes::first(boxes, "moof");
        // Pairs each track with the kind of damage its column names and damages the file in place,
        // before the library is opened.
        for (const auto &[kind, url] : {std::pair{mic, *m.micAudioURL}, std::pair{system, *m.systemAudioURL}}) {
            const QString path = url.toLocalFile();
            if (kind == u"empty")
                QVERIFY(QFile(path).resize(0));
            else if (kind == u"header only")
                QVERIFY(firstMoof && TestAudioFiles::writeFileBytes(path, recording.left(firstMoof->offset)));
            else if (kind == u"no audio file")
                QVERIFY(TestAudioFiles::writeFileBytes(path, QByteArray(4096, 'x')));
        }
        // Remembered now, because the run may remove the URL from the meeting while the test still
        // has to look for the file.
        const QString systemPath = m.systemAudioURL->toLocalFile();
        open({m});
        autoReplies();
        // A meeting without an end time is taken for an interrupted recording when the library is
        // loaded. That error does not keep the retry below from starting.
        QCOMPARE(current(m.id).transcriptionError, std::optional(QString::fromLatin1(AppState::kInterruptedRecordingError)));

        m_pipeline->retryUnfinishedMeetings();
        waitForRuns(1);
        QCOMPARE(m_whisper->calls(), transcribed);
        const Meeting after = current(m.id);
        QCOMPARE(after.systemAudioURL.has_value(), systemKept);
        QCOMPARE(onDisk(m.id)->systemAudioURL, after.systemAudioURL);
        // Waited for, since the file may disappear slightly later than the run ends.
        QTRY_COMPARE(QFileInfo::exists(systemPath), systemKept);
        // The failure has to name the file, so the user can tell which recording is meant.
        if (transcribed.isEmpty()) {
            QCOMPARE(toString(after.transcriptionStatus), toString(TranscriptionStatus::failed));
            QVERIFY2(after.transcriptionError && after.transcriptionError->contains(u"cut.wav"_s),
                     qPrintable(after.transcriptionError.value_or(QString())));
            return;
        }
        QCOMPARE(toString(after.transcriptionStatus), toString(TranscriptionStatus::done));
        QVERIFY(after.transcript && !after.transcript->segments.isEmpty());
        // A dropped empty track leaves no message, and the interruption error is cleared. A track
        // left out for damage leaves its note even though the transcription is done.
        if (note.isEmpty())
            QCOMPARE(after.transcriptionError, std::nullopt);
        else
            QVERIFY2(after.transcriptionError && after.transcriptionError->contains(note + u" could not be read"_s),
                     qPrintable(after.transcriptionError.value_or(QString())));
        QCOMPARE(onDisk(m.id)->transcriptionError, after.transcriptionError);
    }

    // Three meetings queued, the program killed while the first decodes:
    // the next launch counts the interruption for that one only, and the
    // two that waited their turn are retried with their counts at zero.
    void onlyTheDecodingMeetingCountsAnInterruption()
    {
        const QList<Meeting> meetings{recorded(u"first"_s), recorded(u"second"_s), recorded(u"third"_s)};
        open(meetings);
        m_whisper->setHold(true);
        for (const Meeting &m : meetings)
            m_pipeline->processMeeting(m.id);
        // The defaults name the meeting that is really being decoded, by its id without braces.
        // The held transcriber keeps the first one in that state.
        QTRY_COMPARE(m_home->defaults.stringListValue(QString::fromLatin1(AppState::kDecodingTranscriptionsKey)),
                     std::optional(QStringList{meetings[0].id.toString(QUuid::WithoutBraces)}));
        // All three are saved as "transcribing", so the status alone could not tell the next
        // launch which one was being decoded.
        for (const Meeting &m : meetings)
            QCOMPARE(toString(onDisk(m.id)->transcriptionStatus), toString(TranscriptionStatus::transcribing));

        // What a kill leaves on disk, read by the next launch.
        const QString killedDefaults = m_home->filePath(u"killed-defaults.json"_s);
        // The second state works on a copy of the defaults, so its repairs do not disturb the
        // marks of the pipeline still running here.
        QVERIFY(QFile::copy(m_home->defaults.filePath(), killedDefaults));
        DefaultsStore defaults(killedDefaults);
        // The second AppState lives only inside this lambda; building it does the repair, and it
        // is gone before the defaults are checked.
        const QStringList repaired = [&] {
            AppState next(m_home->settings, defaults);
            QStringList statuses;
            for (const Meeting &m : meetings)
                statuses << toString(next.meeting(m.id)->transcriptionStatus);
            return statuses;
        }();
        QCOMPARE(repaired, QStringList(3, toString(TranscriptionStatus::pending)));
        // One entry for the first meeting means one interruption. The queued ones have no entry
        // and lose none of their retries.
        QCOMPARE(defaults.stringListValue(QString::fromLatin1(AppState::kInterruptedTranscriptionsKey)),
                 std::optional(QStringList{meetings[0].id.toString(QUuid::WithoutBraces)}));
        // The mark is used up by the count; left in place, it would be counted again at the next
        // launch.
        QVERIFY(!defaults.contains(QString::fromLatin1(AppState::kDecodingTranscriptionsKey)));

        // In the running program the marks follow the decodes and end with them.
        autoReplies();
        // Three meetings with two tracks each.
        m_whisper->release(6);
        waitForRuns(3);
        QVERIFY(!m_home->defaults.contains(QString::fromLatin1(AppState::kDecodingTranscriptionsKey)));
    }

    // The program ends at every launch while the notes engine works on a
    // meeting (killed out of memory by an on-device model, say): the next
    // launches resume the notes only until the limit, then the meeting is
    // failed with the reason (the notes pane offers Try Again for it,
    // TestNotesHeroPane). Speaker names are the first request of a meeting
    // with generic speaker labels.
    void notesCutOffAtEveryLaunchAreGivenUp_data()
    {
        QTest::addColumn<bool>("genericSpeakers");
        QTest::newRow("notes") << false;
        QTest::newRow("speaker names") << true;
    }

    void notesCutOffAtEveryLaunchAreGivenUp()
    {
        QFETCH(bool, genericSpeakers);
        // An Ollama server that takes every request and never answers.
        TestHttpServer server;
        // The answer is delayed by 3600 * 1000 ms, one hour, so every launch in this test ends
        // with its request still open.
        server.respond("POST", "/api/chat", TestHttpServer::Response{.body = "{}", .delayMs = 3600 * 1000});
        m_home->settings.setProvider(LLMProvider::ollama);
        m_home->settings.setOllamaModel(u"llama3.1:8b"_s);
        m_home->settings.setOllamaBaseURL(server.baseAddress());

        Meeting m;
        m.title = u"cut off"_s;
        m.startedAt = kPipelineNine;
        m.endedAt = kPipelineNine.addSecs(600);
        m.transcript = Transcript{{line(0, 1, u"budget numbers look fine"_s), line(1, 2, u"ship in May"_s)}};
        // "Speaker 2" is a generic label and makes the engine be asked for names first; "Others"
        // is not, so the notes are the first request.
        m.transcript->segments[1].speaker = genericSpeakers ? u"Speaker 2"_s : u"Others"_s;
        // Transcription and diarization count as finished, so a launch has just the notes left to
        // do.
        m.transcriptionStatus = TranscriptionStatus::done;
        m.diarizationStatus = DiarizationStatus::done;
        const QString libraryFile = MeetingStore::filePath(MeetingStore::kMeetingsFileName);
        QVERIFY(DurableJSON::save(QList<Meeting>{m}, libraryFile));

        // Each launch starts from the files the one before left when it was killed.
        const QString defaultsFile = m_home->filePath(u"launch-defaults.json"_s);
        // A file that cannot be opened gives empty bytes.
        const auto snapshot = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        // Truncates first, so no rest of a longer earlier file remains, and reports success only
        // if all bytes were taken.
        const auto restore = [](const QString &path, const QByteArray &bytes) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
        };
        QByteArray library = snapshot(libraryFile);
        QByteArray defaultsLeft = "{}";
        const QString underWay = QString::fromLatin1(AppState::kNotesRequestsKey);
        // Launches 1 to 3 each send one request and are cut off. Launch 4 finds the limit reached
        // and fails the meeting, and launch 5 shows that it stays that way.
        for (int launch = 1; launch <= 5; ++launch) {
            // Whatever the previous state and pipeline wrote while they were destroyed at the end
            // of the loop is undone here, since a killed program would not have written it.
            QVERIFY(restore(libraryFile, library));
            QVERIFY(restore(defaultsFile, defaultsLeft));
            DefaultsStore defaults(defaultsFile);
            AppState state(m_home->settings, defaults);
            MeetingPipeline::Engines engines;
            engines.whisper = m_whisper;
            engines.parakeet = m_parakeet;
            engines.diarize = m_diarizer->function();
            // No makeProvider is given here, so the pipeline builds its engine from the settings
            // above and talks to the test server.
            MeetingPipeline pipeline(state, m_home->settings, std::move(engines));
            const qsizetype sent = server.requests("/api/chat").size();
            pipeline.retryUnfinishedMeetings();
            const Meeting now = *state.meeting(m.id);
            if (launch <= 3) {
                QTRY_COMPARE(server.requests("/api/chat").size(), sent + 1);
                // The mark has to be in the defaults before the snapshot is taken; without it the
                // next launch would have nothing to count.
                QTRY_VERIFY(defaults.contains(underWay));
                QVERIFY(!now.insightsError);
                // Brings the library file up to date, so the snapshot holds the meeting as it is
                // while the request is open.
                state.flushSaves();
                library = snapshot(libraryFile);
                defaultsLeft = snapshot(defaultsFile);
                continue;
            }
            // The meeting was read right after retryUnfinishedMeetings(), without waiting: giving
            // up has to be decided within the launch itself.
            QCOMPARE(toString(now.insightsStatus), toString(InsightsStatus::failed));
            QCOMPARE(now.insightsError, std::optional(QString::fromLatin1(AppState::kRepeatedlyInterruptedNotesError)));
            state.flushSaves();
            QCOMPARE(inFile(m.id), std::optional(now));
            // No request was sent, so nothing may be marked as under way, or the next launch would
            // count an interruption that never happened.
            QVERIFY(!defaults.contains(underWay));
            library = snapshot(libraryFile);
            defaultsLeft = snapshot(defaultsFile);
        }
        QTest::qWait(100); // nothing further may arrive
        QCOMPARE(server.requests("/api/chat").size(), 3);
    }

    // A second run on the same meeting replaces the first. The first one's wish for notes must not
    // be lost with it, although the second was started without one.
    void newerTranscriptionRunWinsAndKeepsTheNotesRequest()
    {
        Meeting m = recorded(u"o"_s);
        open({m});
        autoReplies();
        m_whisper->setHold(true);
        m_pipeline->processMeeting(m.id);      // wants notes
        m_pipeline->retryTranscription(m.id);  // cuts it off, wants none of its own
        // Two tracks for each of the two runs, since the overtaken run's calls are released too.
        m_whisper->release(4);
        // The overtaken run also reports its end, so two are expected.
        waitForRuns(2);

        const Meeting after = current(m.id);
        // The second run's transcript (calls 3 and 4), not the first's.
        QVERIFY(after.transcript->segments[1].text.startsWith(u"#4 "_s));
        // The overtaken run stops after its transcription; otherwise there would be two diarizer
        // calls and two sets of notes.
        QCOMPARE(m_diarizer->calls.size(), 1);
        QCOMPARE(m_notes->extractCalls.size(), 1);
        QCOMPARE(toString(after.insightsStatus), toString(InsightsStatus::done));
        QCOMPARE(m_home->settings.lifetimeNotesGenerated(), 1);
    }

    // Two requests for notes are answered in the wrong order. The one asked last has to win,
    // whenever the answers come.
    void olderInsightsArrivingLastAreDropped()
    {
        Meeting m = recorded(u"n"_s);
        m.transcript = Transcript{{line(1, 2, u"we talked"_s)}};
        m.transcriptionStatus = TranscriptionStatus::done;
        open({m});
        m_pipeline->generateNotes(m.id);
        m_pipeline->generateNotes(m.id);
        // Both requests are already out and are answered by their index, 0 being the older one.
        QCOMPARE(m_notes->insights.pending(), 2);
        m_notes->insights.answer(1, someInsights(u"Newer."_s));
        m_notes->insights.answer(0, someInsights(u"Older."_s));
        waitForRuns(2);
        QCOMPARE(current(m.id).insights->summary, u"Newer."_s);
        QCOMPARE(onDisk(m.id)->insights->summary, u"Newer."_s);
        // The dropped answer does not count as generated notes.
        QCOMPARE(m_home->settings.lifetimeNotesGenerated(), 1);
    }

    // The user changes the speaker count while the first diarization is still running. The new run
    // takes over, and with it the wish for notes.
    void speakerCountChangeDuringDiarizationTakesOverTheNotes()
    {
        Meeting m = recorded(u"d"_s);
        open({m});
        // Set one by one instead of with autoReplies(), because the diarizer must not answer by
        // itself here.
        m_notes->names.setAutoReply(InsightResult<SpeakerNameMap>(SpeakerNameMap{}));
        m_notes->insights.setAutoReply(InsightResult<MeetingInsights>(someInsights()));
        m_pipeline->processMeeting(m.id);
        QTRY_COMPARE(m_diarizer->replies.pending(), 1);
        m_pipeline->adjustSpeakerCount(m.id, SpeakerCountAdjustment::fewer);
        // The second request goes out at once, without waiting for the first to come back.
        QCOMPARE(m_diarizer->replies.pending(), 2);

        // One voice with an embedding unlike those of twoVoices(), so the outcome that was used
        // can be told by the number of profiles.
        DiarizationOutcome one;
        one.segments = {voice(u"Speaker 0"_s, 0.0f, 5.0f)};
        one.speakerEmbeddings = {{u"Speaker 0"_s, {0.0f, 0.0f, 1.0f}}};
        m_diarizer->replies.answer(1, MeetingPipeline::DiarizationResult(one));
        QTRY_COMPARE(m_ended->count(), 1);
        // The old answer comes after the newer run has finished; the checks below show that it
        // changes neither the meeting nor the stored voices.
        m_diarizer->replies.answer(0, MeetingPipeline::DiarizationResult(twoVoices()));
        waitForRuns(2);

        const Meeting after = current(m.id);
        QCOMPARE(after.speakerProfiles->size(), 1);
        QCOMPARE(SpeakerProfileStore::loadProfiles().size(), 1);
        QCOMPARE(toString(after.insightsStatus), toString(InsightsStatus::done));
        // adjustSpeakerCount() makes no notes on its own, so this one request is the one
        // processMeeting() had asked for.
        QCOMPARE(m_notes->extractCalls.size(), 1);
    }

    // Speaker identification under way is marked for the next launch to
    // count, as transcription and the notes are; queued, it is not.
    void speakerIdentificationUnderWayIsMarked()
    {
        Meeting m = recorded(u"s"_s);
        open({m});
        m_notes->names.setAutoReply(InsightResult<SpeakerNameMap>(SpeakerNameMap{}));
        m_notes->insights.setAutoReply(InsightResult<MeetingInsights>(someInsights()));
        m_pipeline->processMeeting(m.id);
        QTRY_COMPARE(m_diarizer->replies.pending(), 1);
        const QString underWay = QString::fromLatin1(AppState::kSpeakersUnderWayKey);
        // The request is waiting but not started, so a quit now must not count against this
        // meeting.
        QVERIFY(m_home->defaults.stringListValue(underWay).value_or(QStringList()).isEmpty());
        // Reports the start of the work without answering, which is the moment the mark has to be
        // set.
        m_diarizer->replies.start(0);
        QTRY_COMPARE(m_home->defaults.stringListValue(underWay), std::optional(QStringList{m.id.toString(QUuid::WithoutBraces)}));
        m_diarizer->replies.answer(0, MeetingPipeline::DiarizationResult(twoVoices()));
        waitForRuns(1);
        // The mark has to go with the end of the work, or the next launch would count a finished
        // diarization as interrupted.
        QVERIFY(m_home->defaults.stringListValue(underWay).value_or(QStringList()).isEmpty());
        QCOMPARE(toString(current(m.id).diarizationStatus), toString(DiarizationStatus::done));
    }

    void notesOfTheRecordingMeetingShowLive()
    {
        Meeting m = recorded(u"live"_s);
        m.transcript = Transcript{{line(1, 2, u"we talked"_s)}};
        m.notes = u"mine"_s;
        open({m});
        m_notes->insights.setAutoReply(InsightResult<MeetingInsights>(someInsights()));
        // Makes this the active meeting, whose notes the state also offers through activeNotes()
        // for display.
        m_state->setActiveMeetingId(m.id);
        m_pipeline->generateNotes(m.id);
        waitForRuns(1);
        // The shown notes and their generated ranges have to follow the saved meeting, otherwise
        // the display would keep the text from before the run.
        QCOMPARE(m_state->activeNotes(), current(m.id).notes);
        QCOMPARE(m_state->activeNotesAIRanges(), current(m.id).notesAIRanges);
        QVERIFY(m_state->activeNotes().endsWith(u"mine"_s));
    }

    void sameNameMergeKeepsVoicesOtherMeetingsUse_data()
    {
        QTest::addColumn<bool>("usedElsewhere");
        QTest::newRow("voice used by no other meeting is removed") << false;
        QTest::newRow("voice used by another meeting stays") << true;
    }

    // Both voices get the same name and become one speaker. The profile left over may be removed
    // from the store only if no other meeting refers to it.
    void sameNameMergeKeepsVoicesOtherMeetingsUse()
    {
        QFETCH(bool, usedElsewhere);
        SpeakerProfile first;
        first.id = u"P1"_s;
        first.name = u"Speaker 1"_s;
        // These vectors equal those of twoVoices(), so the run recognises P1 and P2 instead of
        // storing new profiles.
        first.embedding = {1.0f, 0.0f, 0.0f};
        first.createdAt = first.updatedAt = kPipelineNine;
        SpeakerProfile second = first;
        second.id = u"P2"_s;
        second.name = u"Speaker 2"_s;
        second.embedding = {0.0f, 1.0f, 0.0f};
        QVERIFY(SpeakerProfileStore::saveProfiles({first, second}));

        Meeting m = recorded(u"s"_s);
        Meeting other = recorded(u"other"_s);
        other.transcriptionStatus = TranscriptionStatus::done;
        // This reference is the only thing that keeps P1 in the store after the merge.
        if (usedElsewhere)
            other.speakerProfiles = QList<MeetingSpeakerInfo>{{u"P1"_s, u"Speaker 1"_s, 4, 0}};
        open({m, other});
        autoReplies();
        // Replaces the reply of autoReplies(), which names just one voice.
        m_notes->names.setAutoReply(InsightResult<SpeakerNameMap>(
            SpeakerNameMap{{u"Speaker 1"_s, u"Daniel"_s}, {u"Speaker 2"_s, u"Daniel"_s}}));
        m_pipeline->processMeeting(m.id);
        waitForRuns(1);

        const Meeting after = current(m.id);
        // The second voice spoke longer, heads the list and absorbs the first.
        QCOMPARE(after.speakerProfiles->size(), 1);
        QCOMPARE(after.speakerProfiles->first().id, u"P2"_s);
        // This line was spoken by the first voice, P1, and has to point to the profile that
        // remains; otherwise it would refer to one that may be gone.
        QCOMPARE(after.transcript->segments[1].speakerProfileId, u"P2"_s);
        QStringList stored;
        for (const SpeakerProfile &p : SpeakerProfileStore::loadProfiles())
            stored << p.id;
        QCOMPARE(stored, usedElsewhere ? (QStringList{u"P1"_s, u"P2"_s}) : QStringList{u"P2"_s});
    }

    void unreadableSpeakerFileIsNeverRewritten()
    {
        // An object where a list belongs, and without its closing brace, so it cannot be loaded as
        // profiles.
        const QByteArray damaged = "{\"not\": \"a list\"";
        QFile file(SpeakerProfileStore::speakersFileURL());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(damaged);
        // Closing writes the buffered bytes out before the pipeline reads the file.
        file.close();
        Meeting m = recorded(u"u"_s);
        open({m});
        autoReplies();
        m_pipeline->processMeeting(m.id);
        waitForRuns(1);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compared byte for byte: even writing an empty list over it would destroy what might
        // still be recovered by hand.
        QCOMPARE(file.readAll(), damaged);
        // The unreadable store does not hold up the meeting; its notes are still made.
        QCOMPARE(toString(current(m.id).insightsStatus), toString(InsightsStatus::done));
    }
};

// The moc include that follows is needed because this Q_OBJECT class is defined in a source file
// and not in a header.
BREVICANTO_TEST_GUILESS_MAIN(TestMeetingPipeline)
#include "TestMeetingPipeline.moc"
