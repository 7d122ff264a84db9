/*
 * Runs AppState against library files prepared on disk and checks what it loads, repairs, saves,
 * imports and deletes. A test usually writes meetings.json, folders.json, their .bak copies or the
 * changes file beside them, then constructs an AppState, because loading and launch repair happen
 * in its constructor. Edits change the list in memory at once and reach the disk through saves on
 * a worker, so a test calls flushSaves() before it reads a file back. A relaunch is a second
 * AppState over the same home, and expected lists are compared whole, newest meeting first. The
 * helpers build meetings with fixed dates and ids, so bytes and lists made separately agree.
 */
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "model/DurableJSON.h"
#include "model/DurableJSONNotifier.h"
#include "model/MeetingStore.h"
#include "model/SpeakerProfileStore.h"
#include "platform/AacFileWriter.h"
#include "platform/AudioDecoder.h"
#include "state/AppState.h"
#include "state/MeetingPipeline.h"
#include "ScriptedPipelineEngines.h"
#include "support/Mp4Boxes.h"
#include "support/PrivateAppHome.h"
#include "support/SampleMeetings.h"
#include "support/SpokenAudio.h"
#include "support/TestAudioFiles.h"
#include "support/TestMain.h"
#include "support/ToneAnalysis.h"
#include "support/WithoutFileOverride.h"

using namespace Qt::StringLiterals;

namespace {

// The base of the dates in the tests, in UTC so that nothing depends on the time zone of the
// machine. Tests place meetings by adding seconds to it, and those offsets decide the library
// order, newest first.
const QDateTime kNine = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// Gives the meeting an end 1800 s after its start, which makes it a finished one to the launch
// repair. A test that wants an interrupted recording resets endedAt afterwards.
Meeting meetingAt(const QDateTime &start, const QString &title)
{
    Meeting m;
    m.title = title;
    m.startedAt = start;
    m.endedAt = start.addSecs(1800);
    return m;
}

QString libraryFile(const char *name)
{
    return MeetingStore::filePath(name);
}

// Writes the bytes as given, past DurableJSON, so no backup appears and damaged content stays
// damaged. QVERIFY in a helper returns from the helper alone: if the file can't be opened the
// failure is recorded, but the calling test carries on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The files once every save asked of `state` so far has been written.
QByteArray readBytes(const QString &path)
{
    // This reads what is on disk at this moment and waits for nothing, so a test that has just
    // edited a state calls flushSaves() first.
    QFile f(path);
    // A file that can't be opened gives the same empty result as an empty file. The library tests
    // use this to compare a backup that was not written with an expected empty byte array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Three finished meetings, "a" oldest, as the durable writer puts them in a file.
QByteArray savedBytes()
{
    // The list goes through a folder of its own, so making the bytes leaves the library alone.
    // That matters because Qt Test calls a data function before init() has made the home of its
    // first row.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"meetings.json"_s);
    const QDateTime nine(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    QList<Meeting> meetings;
    for (const QString &title : {u"a"_s, u"b"_s, u"c"_s}) {
        Meeting m;
        // A version 5 id is computed from the title, so two calls give the same three ids.
        // damagedMeetingsFile compares a backup from one call with titles and bytes that came from
        // another.
        m.id = QUuid::createUuidV5(QUuid(), title);
        m.title = title;
        // The size of the list so far sets the start: "a" at 9:00:00, "b" at 9:01:00, "c" at
        // 9:02:00, each ending 30 s later. The file is therefore oldest first, and a launch shows
        // it reversed as "c", "b", "a".
        m.startedAt = nine.addSecs(60 * meetings.size());
        m.endedAt = m.startedAt.addSecs(30);
        meetings << m;
    }
    DurableJSON::save(meetings, path);
    return readBytes(path);
}

// Where a hand-written library's audio files are: the test puts its own
// recordings folder in place of this.
const QString kRecordingsHere = u"/recordings-of-the-test/"_s;

// Three meetings with most of their fields set, newest first ("c", "b", "a").
QList<Meeting> fixtureMeetings()
{
    // Tests rely on the positions here: index 0 is "c", 1 is "b" and 2 is "a". The list is already
    // in library order, so state.meetings() can be compared with it without sorting.
    QList<Meeting> meetings;
    for (const QString &title : {u"c"_s, u"b"_s, u"a"_s}) {
        // The letter gives the hour: 'c' minus 'a' is 2, so "c" starts 7200 s after nine, at
        // 11:00; "b" starts at 10:00 and "a" at 9:00.
        Meeting m = meetingAt(kNine.addSecs(3600 * (title.at(0).unicode() - u'a')), title);
        // The id follows from the title alone, so editAsTheOtherVersion can find a meeting after
        // its title has been changed.
        m.id = QUuid::createUuidV5(QUuid(), title);
        m.micAudioURL = QUrl::fromLocalFile(kRecordingsHere + title + u".m4a"_s);
        m.transcript = Transcript{.segments = {TranscriptSegment{.startTime = 1, .endTime = 2.5, .speaker = u"You"_s,
                                                                 .text = u"hello "_s + title}}};
        m.transcriptionStatus = TranscriptionStatus::done;
        m.notes = u"# Notes of "_s + title;
        m.tags = {u"weekly"_s};
        // "b" is the one pinned meeting. A test that toggles the pin of "a" therefore expects it
        // to become pinned.
        m.isPinned = title == u"b"_s;
        m.folderId = u"work"_s;
        m.attendees = QList<Attendee>{Attendee{.name = u"Ada"_s}};
        meetings << m;
    }
    return meetings;
}

// Produces the bare array that this format of meetings.json is. toJson() without an argument
// indents and puts a space after each colon, and tests that damage the text search for exactly
// that, as in "title": "b" with the space. A compact form would leave their replacements without a
// match.
QByteArray arrayText(const QList<Meeting> &meetings)
{
    QJsonArray array;
    for (const Meeting &m : meetings)
        array.append(m.toJson());
    return QJsonDocument(array).toJson();
}

// A meetings.json of a newer format, holding `meetings`.
QByteArray newerText(const QList<Meeting> &meetings)
{
    // The list is wrapped in an object with a schemaVersion instead of being a bare array. The
    // launch reads the meetings from such a file but leaves its bytes alone and puts its own edits
    // into the file beside it.
    return QJsonDocument(QJsonObject{{u"schemaVersion"_s, 2},
                                     {u"meetings"_s, QJsonDocument::fromJson(arrayText(meetings)).array()}})
        .toJson();
}

// What another version does to a meetings.json of its format while this
// version is not running: it renames "b" and writes notes into "c" and "a".
const QString kTheirTitle = u"b, renamed by a newer version"_s;
// Written into both "c" and "a". "a" is the meeting that handWrittenLibraries deletes when three
// are readable, so this also covers an edit on their side to a meeting deleted here.
const QString kTheirNotes = u"notes written by a newer version"_s;

// Works on one meeting, so the same edit can be made to the records in the file and to the
// expected list, and the two can't drift apart. It matches by id because "c" may carry another
// title by then; meetings with other ids, such as an imported one, pass unchanged.
void editAsTheOtherVersion(Meeting &m)
{
    if (m.id == QUuid::createUuidV5(QUuid(), u"b"_s))
        m.title = kTheirTitle;
    else if (m.id == QUuid::createUuidV5(QUuid(), u"c"_s) || m.id == QUuid::createUuidV5(QUuid(), u"a"_s))
        m.notes = kTheirNotes;
}

// Replaces the meetings member and keeps the rest of the document, schemaVersion included, so the
// result still counts as the newer format. Record order is kept too. Each record has to be
// readable, since value() is taken without a check; the rows that use this start from undamaged
// newer text.
QByteArray editedAsTheOtherVersion(const QByteArray &newer)
{
    QJsonObject document = QJsonDocument::fromJson(newer).object();
    QJsonArray meetings;
    for (const QJsonValue value : document.value(u"meetings"_s).toArray()) {
        Meeting m = Meeting::fromJson(value).value();
        editAsTheOtherVersion(m);
        meetings.append(m.toJson());
    }
    document.insert(u"meetings"_s, meetings);
    return QJsonDocument(document).toJson();
}

// Flushes first, because a save runs on the worker and the file could otherwise still hold the
// list from before the edit. A file that does not load comes back as an empty list.
QList<Meeting> meetingsOnDisk(AppState &state)
{
    state.flushSaves();
    return DurableJSON::loadFile<Meeting>(libraryFile(MeetingStore::kMeetingsFileName)).value_or(QList<Meeting>{});
}

QList<MeetingFolder> foldersOnDisk(AppState &state)
{
    state.flushSaves();
    return DurableJSON::loadFile<MeetingFolder>(libraryFile(MeetingStore::kFoldersFileName)).value_or(QList<MeetingFolder>{});
}

// Makes a file of five bytes that is not real audio, which is enough where a test looks at
// existence or modification time. It returns an empty path if the file can't be created. A valid
// `modified` becomes the file's time, from which launch repair derives the end of an interrupted
// recording.
QString makeFile(const QString &path, const QDateTime &modified = {})
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write("audio");
    // The bytes have to leave QFile's buffer before the time is set. Written later, at close, they
    // would move the modification time to the present.
    f.flush();
    if (modified.isValid())
        f.setFileTime(modified, QFileDevice::FileModificationTime);
    return path;
}

// A finished recording of a tone, `seconds` long, as the recorder writes it.
bool recordTone(const QString &path, double seconds)
{
    auto writer = AacFileWriter::create(path, {48000, 1, 48000, 0}, nullptr);
    if (!writer || !writer->startWriting())
        return false;
    // The tone goes in as blocks of 480 frames, 10 ms at 48000 Hz: 3.5 s makes 168000 frames, or
    // 350 blocks. A length that is no multiple of 10 ms is rounded up to a whole block.
    const int total = int(seconds * 48000);
    for (int done = 0; done < total; done += 480) {
        const std::vector<float> block = ToneAnalysis::tone(440.0, 48000, 480, 1, 0.5f, done);
        // A refused block is offered again after 1 ms with the same position, so no samples are
        // skipped and `done` stays in step with what the writer has accepted.
        while (!writer->append(block.data(), 480, done))
            QThread::msleep(1);
    }
    return writer->finish() == AacFileWriter::FinishResult::Completed;
}

// Exposes the recording-control setters a test needs to mark a meeting active.
class RecordingAppState : public AppState
{
public:
    using AppState::AppState;
    using AppState::setActiveMeetingId;
    using AppState::setRecordingState;
};

} // namespace

// Each private slot is a test of its own, apart from init() and the slots ending in _data, which
// supply the rows for the test of the same name. Rows are separate runs: init() comes before each,
// so no row sees the files of another.
class TestAppState : public QObject
{
    Q_OBJECT

private:
    // Holds the settings and defaults that each AppState in the tests is constructed with. The
    // states are locals of the test functions, so they are gone before the next init() replaces
    // this.
    std::unique_ptr<PrivateAppHome> m_home;

private Q_SLOTS:
    // Runs before each test and each data row. make_unique builds the new home before the
    // assignment destroys the previous one, so for a moment both exist.
    void init()
    {
        m_home = std::make_unique<PrivateAppHome>();
    }

    // With neither library file present the meetings are empty and the folders are the five
    // defaults. These defaults live in memory: constructing the state must not create a file, so
    // both files are checked for absence at the end.
    void firstLaunchHasDefaultFoldersAndWritesNothing()
    {
        AppState state(m_home->settings, m_home->defaults);
        QVERIFY(state.meetings().isEmpty());
        QCOMPARE(state.folders(), MeetingFolder::defaults());
        QCOMPARE(state.folders().size(), 5);
        QCOMPARE(state.recordingState(), RecordingState::idle());
        QCOMPARE(state.micAudioLevels(), QList<float>(24, 0.0f));
        QVERIFY(!QFile::exists(libraryFile(MeetingStore::kMeetingsFileName)));
        QVERIFY(!QFile::exists(libraryFile(MeetingStore::kFoldersFileName)));
    }

    // Separates a file with nothing in it from a list that is empty. Zero bytes are treated like
    // no file and give the five defaults, while "[]" is a valid list and gives none, so deleted
    // default folders do not come back.
    void foldersFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("expected");
        QTest::newRow("zero bytes keep the defaults") << QByteArray() << 5;
        QTest::newRow("empty array gives no folders") << "[]"_ba << 0;
        QTest::newRow("one folder") << R"([{"id":"x","name":"X","colorIndex":2,"icon":"folder.fill"}])"_ba << 1;
    }

    void foldersFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, expected);
        writeBytes(libraryFile(MeetingStore::kFoldersFileName), bytes);
        AppState state(m_home->settings, m_home->defaults);
        QCOMPARE(state.folders().size(), expected);
    }

    // The file holds 9:00, 11:00, 10:00 "ten a" and 10:00 "ten b". Loading sorts by start, newest
    // first, and must leave meetings of equal start in file order: eleven, ten a, ten b, nine.
    void loadsInLibraryOrderStably()
    {
        const QList<Meeting> stored{meetingAt(kNine, u"nine"_s), meetingAt(kNine.addSecs(7200), u"eleven"_s),
                                    meetingAt(kNine.addSecs(3600), u"ten a"_s),
                                    meetingAt(kNine.addSecs(3600), u"ten b"_s)};
        QVERIFY(DurableJSON::save(stored, libraryFile(MeetingStore::kMeetingsFileName)));
        AppState state(m_home->settings, m_home->defaults);
        QStringList titles;
        for (const Meeting &m : state.meetings())
            titles << m.title;
        QCOMPARE(titles, (QStringList{u"eleven"_s, u"ten a"_s, u"ten b"_s, u"nine"_s}));
    }

    // One launch meets five meetings, each in a different condition. A missing endedAt marks a
    // recording that was cut off and gets an end time and an error text; a processing step left
    // running goes back to pending; a finished meeting must come through equal in every field.
    void launchRepairsInterruptedMeetings()
    {
        const Result<QString> recordings = MeetingStore::recordingsDirectory();
        QVERIFY(recordings.ok());
        const QDateTime fortyLater = kNine.addSecs(40 * 60);

        Meeting fromMic = meetingAt(kNine, u"mic"_s);
        fromMic.endedAt.reset();
        // The microphone file was last modified at 9:40, so that becomes the end of the meeting
        // that began at 9:00.
        fromMic.micAudioURL = QUrl::fromLocalFile(makeFile(recordings.value() + u"/a.m4a"_s, fortyLater));
        Meeting noFiles = meetingAt(kNine.addSecs(1), u"no files"_s);
        noFiles.endedAt.reset();
        // No file exists at this path, so there is no modification time to use. The repair falls
        // back to the start, and the meeting ends at 9:00:01 with a length of zero.
        noFiles.micAudioURL = QUrl::fromLocalFile(recordings.value() + u"/gone.m4a"_s);
        Meeting keepsError = meetingAt(kNine.addSecs(2), u"keeps error"_s);
        keepsError.endedAt.reset();
        // An error already recorded tells more than the general text about an interruption, so the
        // repair sets the end time and leaves this one in place.
        keepsError.transcriptionError = u"Disk full"_s;
        // This meeting has its end time, so the recording itself was complete. Its three steps go
        // back to pending and it gets no error, which lets a later run take them up again.
        Meeting transcribing = meetingAt(kNine.addSecs(3), u"transcribing"_s);
        transcribing.transcriptionStatus = TranscriptionStatus::transcribing;
        transcribing.diarizationStatus = DiarizationStatus::diarizing;
        transcribing.insightsStatus = InsightsStatus::generating;
        Meeting done = meetingAt(kNine.addSecs(4), u"done"_s);
        done.transcriptionStatus = TranscriptionStatus::done;
        QVERIFY(DurableJSON::save(QList<Meeting>{fromMic, noFiles, keepsError, transcribing, done},
                                  libraryFile(MeetingStore::kMeetingsFileName)));

        AppState state(m_home->settings, m_home->defaults);
        // The same checks run over the list in memory and over the one read back from disk, so a
        // repair that was shown but not saved would fail on the second pass.
        for (const QList<Meeting> &list : {state.meetings(), meetingsOnDisk(state)}) {
            QCOMPARE(list.size(), 5);
            // Dereferences the result of find_if directly, so the title asked for must be in the
            // list. The size check above it makes sure that all five meetings are there.
            auto byTitle = [&](const QString &t) {
                return *std::find_if(list.cbegin(), list.cend(), [&](const Meeting &m) { return m.title == t; });
            };
            const QString interrupted = QString::fromLatin1(AppState::kInterruptedRecordingError);
            QCOMPARE(byTitle(u"mic"_s).endedAt, std::optional(fortyLater));
            QCOMPARE(byTitle(u"mic"_s).transcriptionError, std::optional(interrupted));
            QCOMPARE(byTitle(u"no files"_s).endedAt, std::optional(noFiles.startedAt));
            QCOMPARE(byTitle(u"keeps error"_s).endedAt, std::optional(keepsError.startedAt));
            QCOMPARE(byTitle(u"keeps error"_s).transcriptionError, std::optional(u"Disk full"_s));
            const Meeting t = byTitle(u"transcribing"_s);
            QCOMPARE(toString(t.transcriptionStatus), toString(TranscriptionStatus::pending));
            QCOMPARE(toString(t.diarizationStatus), toString(DiarizationStatus::pending));
            QCOMPARE(toString(t.insightsStatus), toString(InsightsStatus::pending));
            QVERIFY(!t.transcriptionError);
            QCOMPARE(byTitle(u"done"_s), done);
        }
    }

    // A recording cut off inside a fragment: the launch takes its end time
    // from the file as the crash left it and reads none of its audio, so the
    // window never waits for long recordings; the file is cut back on a
    // worker before its transcription reads it. A retry asked for meanwhile
    // waits as the launch's own does, before it or after it: the meeting is
    // transcribed once.
    void launchRepairsAnInterruptedRecordingBeforeItsTranscriptionReadsIt_data()
    {
        // Both orders are run because either call may be the first to find the tracks awaiting
        // repair. Whichever comes second must join the waiting run instead of starting another.
        QTest::addColumn<bool>("retryFirst");
        QTest::newRow("retry, then the launch") << true;
        QTest::newRow("the launch, then a retry") << false;
    }

    void launchRepairsAnInterruptedRecordingBeforeItsTranscriptionReadsIt()
    {
        QFETCH(bool, retryFirst);
        const Result<QString> recordings = MeetingStore::recordingsDirectory();
        QVERIFY(recordings.ok());
        const QString mic = recordings.value() + u"/cut.m4a"_s;
        const QString system = recordings.value() + u"/cut.system.m4a"_s;
        // The tone has to be long enough for the writer to produce at least three fragments, since
        // the cut below goes into the third "moof". The check on `third` stops the test if it is
        // not.
        QVERIFY(recordTone(mic, 3.5));
        // The second track is an undamaged copy. It shows that the repair leaves a whole file
        // alone byte for byte while it shortens the other one.
        QVERIFY(QFile::copy(mic, system));
        const QByteArray whole = readBytes(mic);
        const QList<Mp4Boxes::Box> boxes = Mp4Boxes::list(whole);
        const std::optional<Mp4Boxes::Box> third = Mp4Boxes::nth(boxes, "moof", 2);
        QVERIFY(third);
        // The search starts at the offset of the third fragment, so it finds the "trun" of that
        // fragment and not the one in the first.
        const std::optional<Mp4Boxes::Box> trun = Mp4Boxes::first(boxes, "trun", third->offset);
        QVERIFY(trun);
        const QDateTime fortyLater = kNine.addSecs(40 * 60);
        {
            QFile file(mic);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Ends the file halfway through the "trun" box. The third fragment then lacks part of
            // its own header and can't be used, while the two before it are complete.
            QVERIFY(file.resize(trun->offset + trun->size / 2));
            // The time is set after resize(), which changes the modification time itself. The
            // launch takes the meeting's end from this value, so the order matters.
            QVERIFY(file.setFileTime(fortyLater, QFileDevice::FileModificationTime));
        }
        // Taken before the launch, to prove further down that constructing the state changed no
        // byte of the damaged file.
        const QByteArray cutOff = readBytes(mic);
        Meeting interrupted = meetingAt(kNine, u"interrupted"_s);
        interrupted.endedAt.reset();
        interrupted.micAudioURL = QUrl::fromLocalFile(mic);
        interrupted.systemAudioURL = QUrl::fromLocalFile(system);
        QVERIFY(DurableJSON::save(QList<Meeting>{interrupted}, libraryFile(MeetingStore::kMeetingsFileName)));

        AppState state(m_home->settings, m_home->defaults);
        QCOMPARE(state.meetings().first().endedAt, std::optional(fortyLater));
        QCOMPARE(state.meetings().first().transcriptionError,
                 std::optional(QString::fromLatin1(AppState::kInterruptedRecordingError)));
        QCOMPARE(readBytes(mic), cutOff);
        // The launch has noted that the tracks need repair but has not done it. The pipeline must
        // wait for this to clear before it hands the files to the engine.
        QVERIFY(state.tracksAwaitRepair(interrupted.id));

        auto whisper = std::make_shared<ScriptedTranscriber>();
        // With speaker identification off, the run consists of less work, and the engine's record
        // of file sizes comes from transcription alone.
        m_home->settings.setDiarizationEnabled(false);
        MeetingPipeline pipeline(state, m_home->settings, transcribingEngines(whisper));
        QSignalSpy ended(&pipeline, &MeetingPipeline::runEnded);
        if (retryFirst)
            pipeline.retryTranscription(interrupted.id);
        pipeline.retryUnfinishedMeetings();
        if (!retryFirst)
            pipeline.retryTranscription(interrupted.id);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
        QVERIFY(!state.tracksAwaitRepair(interrupted.id));
        // The engine takes its work in order: once a file asked for now is
        // read, every transcription asked for before it has answered. (Not
        // waitForFinished(), which would read it here and now.)
        const QFuture<TranscriptionOutcome> later = whisper->transcribeFile(mic);
        QTRY_VERIFY_WITH_TIMEOUT(later.isFinished(), 30000);
        // Delivers signals still queued from the worker. A second run that had ended by now would
        // raise the count above 1 in the check that follows.
        QCoreApplication::processEvents();
        QCOMPARE(ended.size(), 1);
        // The two complete fragments stay as they were; a whole file is not touched.
        QCOMPARE(readBytes(mic), whole.left(third->offset));
        QCOMPARE(readBytes(system), whole);
        // Both were transcribed as the repair left them.
        QList<qint64> read = whisper->fileSizes();
        read.removeLast(); // the file read above
        // The sizes are sorted so that the comparison does not depend on which track was read
        // first. The shortened file is the smaller of the two and comes first in the expected
        // list.
        std::sort(read.begin(), read.end());
        QCOMPARE(read, (QList<qint64>{third->offset, whole.size()}));
        // The repair wrote to the file and so changed its modification time. The end time found at
        // launch must not be taken from the file again.
        QCOMPARE(state.meetings().first().endedAt, std::optional(fortyLater));
        const DecodedAudio kept = AudioDecoder::decodeMono(mic, 48000);
        QVERIFY2(kept.ok(), qPrintable(kept.error));
        // Matching bytes alone would not show that the shortened file still plays. Decoding it
        // must succeed and give at least 1.9 s of the 3.5 s recorded.
        QVERIFY2(kept.durationSeconds() >= 1.9, qPrintable(QString::number(kept.durationSeconds())));
    }

    // A meeting whose state did not read, even mended, and was taken from
    // the backup: the backup's "pending" is older than the transcript,
    // speaker names and notes the file holds. The meeting keeps them and
    // counts as transcribed; the launch does not transcribe it again over
    // them, and the next launch reads it so.
    void stateFromTheBackupKeepsTheTranscript()
    {
        const Result<QString> recordings = MeetingStore::recordingsDirectory();
        QVERIFY(recordings.ok());
        Meeting m = fixtureMeetings().first();
        m.micAudioURL = QUrl::fromLocalFile(makeFile(recordings.value() + u"/c.m4a"_s));
        m.transcript->segments.first().speaker = u"Ada"_s;
        m.speakerCount = 2;
        m.diarizationStatus = DiarizationStatus::done;
        m.insightsStatus = InsightsStatus::skipped;
        // The backup is a copy from before the transcription: the same meeting with no transcript,
        // no notes and a pending status. Any of these showing up after the launch would mean that
        // the backup had overwritten newer content.
        Meeting older = m;
        older.transcript.reset();
        older.notes.clear();
        older.transcriptionStatus = TranscriptionStatus::pending;
        QByteArray file = arrayText({m});
        // QByteArray::replace does nothing when the text is not found, so this check makes sure
        // that the damage below really happens.
        QVERIFY(file.contains("\"transcriptionStatus\": \"done\""));
        // The three bytes are not valid UTF-8 and replace the whole word, so no part of the status
        // is left to recognise and the launch has to turn to the backup for it.
        file.replace("\"transcriptionStatus\": \"done\"", "\"transcriptionStatus\": \"\xff\xfe\xfd\"");
        const QString path = libraryFile(MeetingStore::kMeetingsFileName);
        writeBytes(path, file);
        writeBytes(path + u".bak"_s, arrayText({older}));

        AppState state(m_home->settings, m_home->defaults);
        QVERIFY(state.libraryNotice());
        QVERIFY2(state.libraryNotice()->contains(u"had its state repaired"_s), qPrintable(*state.libraryNotice()));
        // Equality covers all the fields, including the status "done". The pending state of the
        // backup gives way because the file holds a transcript.
        QCOMPARE(state.meetings(), QList<Meeting>{m});

        MeetingPipeline pipeline(state, m_home->settings, transcribingEngines(std::make_shared<ScriptedTranscriber>()));
        // A meeting the launch finalizes is marked "transcribing" as its run
        // starts: this one is left as it is.
        pipeline.retryUnfinishedMeetings();
        QCOMPARE(state.meetings(), QList<Meeting>{m});
        // The saves are finished before a second state opens the same files, so the relaunch reads
        // the final content and not one in the middle of being replaced.
        state.flushSaves();
        AppState relaunched(m_home->settings, m_home->defaults);
        QCOMPARE(relaunched.meetings(), QList<Meeting>{m});
    }

    // Counts launches that find the same transcription cut off. The first two put it back to
    // pending for another try; the third marks it failed with a text of its own, so a recording
    // that brings the engine down is not tried at each start for ever.
    void transcriptionCutOffThreeTimesIsGivenUp()
    {
        Meeting m = meetingAt(kNine, u"crashes the engine"_s);
        m.transcriptionStatus = TranscriptionStatus::transcribing;
        const QString decodingKey = QString::fromLatin1(AppState::kDecodingTranscriptionsKey);
        // Each round imitates a process that died while decoding: the file says "transcribing" and
        // the defaults name the meeting. The file is written anew each time because the launch
        // before it has saved the repaired status. The count itself is not written here; it has to
        // survive in the defaults from one state to the next.
        for (int launch = 1; launch <= 3; ++launch) {
            QVERIFY(DurableJSON::save(QList<Meeting>{m}, libraryFile(MeetingStore::kMeetingsFileName)));
            // Each time cut off while it decoded.
            QVERIFY(m_home->defaults.setStringList(decodingKey, {m.id.toString(QUuid::WithoutBraces)}));
            AppState state(m_home->settings, m_home->defaults);
            const Meeting repaired = state.meetings().first();
            if (launch < 3) {
                QCOMPARE(toString(repaired.transcriptionStatus), toString(TranscriptionStatus::pending));
                QVERIFY(!repaired.transcriptionError);
            } else {
                QCOMPARE(toString(repaired.transcriptionStatus), toString(TranscriptionStatus::failed));
                QCOMPARE(repaired.transcriptionError, std::optional(QString::fromLatin1(AppState::kRepeatedlyInterruptedError)));
                // The decision to give up must reach the disk, or the next launch would find the
                // meeting unfinished and start over.
                QCOMPARE(meetingsOnDisk(state).first(), repaired);
            }
        }
        const QString key = QString::fromLatin1(AppState::kInterruptedTranscriptionsKey);
        // Giving up also removes the count, so a transcription the user asks for later starts with
        // a full set of tries.
        QVERIFY(!m_home->defaults.contains(key));

        // A launch that finds it no longer transcribing forgets the count.
        QVERIFY(DurableJSON::save(QList<Meeting>{m}, libraryFile(MeetingStore::kMeetingsFileName)));
        QVERIFY(m_home->defaults.setStringList(decodingKey, {m.id.toString(QUuid::WithoutBraces)}));
        { AppState once(m_home->settings, m_home->defaults); }
        // One interrupted launch is enough to store a count. The check makes the last one
        // meaningful: the key was there and the calm launch removed it.
        QVERIFY(m_home->defaults.contains(key));
        m.transcriptionStatus = TranscriptionStatus::done;
        QVERIFY(DurableJSON::save(QList<Meeting>{m}, libraryFile(MeetingStore::kMeetingsFileName)));
        { AppState calm(m_home->settings, m_home->defaults); }
        QVERIFY(!m_home->defaults.contains(key));
    }

    // Speaker identification shares the limit: given up with its own text, the
    // meeting still goes on to its notes.
    void speakerIdentificationCutOffThreeTimesIsGivenUp()
    {
        // Transcription is done and the notes are still pending, so the damage is confined to the
        // middle step. The third launch may fail that step alone.
        Meeting m = meetingAt(kNine, u"crashes the diarizer"_s);
        m.transcriptionStatus = TranscriptionStatus::done;
        m.diarizationStatus = DiarizationStatus::diarizing;
        m.insightsStatus = InsightsStatus::pending;
        const QString underWayKey = QString::fromLatin1(AppState::kSpeakersUnderWayKey);
        for (int launch = 1; launch <= 3; ++launch) {
            QVERIFY(DurableJSON::save(QList<Meeting>{m}, libraryFile(MeetingStore::kMeetingsFileName)));
            // Names the meeting as one whose speaker identification was under way when the process
            // ended. This key is separate from the one for transcriptions, and so is the count
            // that follows from it.
            QVERIFY(m_home->defaults.setStringList(underWayKey, {m.id.toString(QUuid::WithoutBraces)}));
            AppState state(m_home->settings, m_home->defaults);
            const Meeting repaired = state.meetings().first();
            // Holds in all three rounds, the one that gives up included: a failed speaker
            // identification must not keep the notes from being made.
            QCOMPARE(toString(repaired.insightsStatus), toString(InsightsStatus::pending));
            if (launch < 3) {
                QCOMPARE(toString(repaired.diarizationStatus), toString(DiarizationStatus::pending));
                QVERIFY(!repaired.diarizationError);
            } else {
                QCOMPARE(toString(repaired.diarizationStatus), toString(DiarizationStatus::failed));
                QCOMPARE(repaired.diarizationError,
                         std::optional(u"Speaker identification was interrupted (app quit or crashed) three times and "
                                       "was not retried."_s));
                QCOMPARE(meetingsOnDisk(state).first(), repaired);
            }
        }
        QVERIFY(!m_home->defaults.contains(QString::fromLatin1(AppState::kInterruptedSpeakersKey)));
    }

    void untouchedLibraryIsNotRewritten()
    {
        const QString path = libraryFile(MeetingStore::kMeetingsFileName);
        QVERIFY(DurableJSON::save(QList<Meeting>{meetingAt(kNine, u"fine"_s)}, path));
        // With no backup present, a save at launch would give itself away in two ways: a new .bak
        // file or a changed modification time. Both are checked below.
        QFile::remove(path + u".bak"_s);
        const QDateTime before = QFileInfo(path).lastModified();
        AppState state(m_home->settings, m_home->defaults);
        QCOMPARE(state.meetings().size(), 1);
        QVERIFY(!QFile::exists(path + u".bak"_s));
        QCOMPARE(QFileInfo(path).lastModified(), before);
    }

    // meetings.json damaged in each way a crash or a disk can leave it, with
    // a good, a damaged or no backup: the library after launch and after one
    // more save, and what is left of the damaged bytes.
    void damagedMeetingsFile_data()
    {
        // The last two columns go together in three ways. Restored and saving: the backup became
        // the library. Neither: nothing could be read, so the file must stay as it is and the run
        // saves beside it. Saving without being restored: there was nothing to lose, a fresh
        // start.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("backup"); // "good", "damaged" or "none"
        QTest::addColumn<bool>("restored");   // the backup's three meetings are the library
        QTest::addColumn<bool>("saves");      // the next save reaches the file

        const QByteArray good = savedBytes();
        QTest::newRow("truncated, good backup") << good.left(good.size() / 2) << u"good"_s << true << true;
        QTest::newRow("not JSON, good backup") << "\x7f\x45garbage"_ba << u"good"_s << true << true;
        // This is valid JSON of the wrong shape. An object without a schemaVersion is no list and
        // no newer format either, so it counts as damage and the backup is used.
        QTest::newRow("an object, good backup") << "{\"meetings\": []}"_ba << u"good"_s << true << true;
        QTest::newRow("zero bytes, good backup") << QByteArray() << u"good"_s << true << true;
        QTest::newRow("truncated, no backup") << good.left(good.size() / 2) << u"none"_s << false << false;
        QTest::newRow("an object, no backup") << "{}"_ba << u"none"_s << false << false;
        QTest::newRow("truncated, damaged backup") << good.left(100) << u"damaged"_s << false << false;
        // Zero bytes alone would be a fresh start, as in the next row. A backup beside them shows
        // that a library once existed, so even an unreadable one keeps the file from being written
        // over.
        QTest::newRow("zero bytes, damaged backup") << QByteArray() << u"damaged"_s << false << false;
        QTest::newRow("zero bytes, no backup: a fresh start") << QByteArray() << u"none"_s << false << true;
    }

    void damagedMeetingsFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, backup);
        QFETCH(bool, restored);
        QFETCH(bool, saves);
        const QString path = libraryFile(MeetingStore::kMeetingsFileName);
        const QString backupPath = path + u".bak"_s;
        // The damaged backup is a list that breaks off inside its first record. For "none" this
        // value is also set but not written, since the write below depends on the kind.
        const QByteArray backupBytes = backup == u"good"_s ? savedBytes() : "[{\"title\": "_ba;
        writeBytes(path, file);
        if (backup != u"none"_s)
            writeBytes(backupPath, backupBytes);

        AppState state(m_home->settings, m_home->defaults);
        QStringList titles;
        for (const Meeting &m : state.meetings())
            titles << m.title;
        QCOMPARE(titles, restored ? (QStringList{u"c"_s, u"b"_s, u"a"_s}) : QStringList());
        // True for a single row, zero bytes with no backup. That is the one case in which the user
        // is told nothing, because nothing went wrong.
        const bool fresh = !restored && saves;
        QCOMPARE(state.libraryNotice().has_value(), !fresh);
        if (!fresh)
            QVERIFY2(state.libraryNotice()->contains(u"\u201Cmeetings.json\u201D"_s), qPrintable(*state.libraryNotice()));

        // One more save: a folder deleted rewrites both files.
        state.deleteFolder(u"none"_s);
        // flushSaves() waits for the rewrite that deleting an unknown folder has asked for.
        // Without it the checks on the files could look before the save has run.
        state.flushSaves();
        if (saves) {
            QCOMPARE(meetingsOnDisk(state), state.meetings());
        } else {
            // Nothing of this file could be read, so the bytes must remain for a later attempt at
            // rescue, and the edits of this run go to the file beside it.
            QCOMPARE(readBytes(path), file);
            // The run saves beside the file it keeps.
            QVERIFY(QFileInfo::exists(DurableJSON::besidePath(path)));
        }
        // A good or damaged backup is never replaced by a file that did not parse.
        if (backup != u"none"_s)
            QCOMPARE(readBytes(backupPath), backupBytes);
        // The damaged bytes are kept beside the file.
        const QStringList copies = QDir(QFileInfo(path).path()).entryList({u"meetings.corrupt-*.json"_s});
        // A copy is made of bytes that would otherwise be lost. An empty file has none, so it
        // leaves no copy even when its backup was used.
        QCOMPARE(copies.size(), file.isEmpty() ? 0 : 1);
        if (!copies.isEmpty())
            QCOMPARE(readBytes(QFileInfo(path).dir().filePath(copies.first())), file);
        // The next launch reads what the run saved, wherever it went.
        AppState relaunched(m_home->settings, m_home->defaults);
        // In the rows that may not write meetings.json, this covers the path through the file
        // beside it: the next launch has to read both and arrive at the same list.
        QCOMPARE(relaunched.meetings(), state.meetings());
    }

    // Library files as a bad day leaves them by hand. Each is launched,
    // edited (the newest meeting renamed, an audio file imported as a new
    // meeting, the oldest deleted), quit, perhaps changed by a newer version
    // of the application, and launched again: every meeting that could be
    // read is there with every field, the new one with them, the deleted one
    // is gone, the other version's changes are kept, the backup is as it
    // was, a file this version must not write is as it was, and the audio
    // of the deleted meeting is gone just when no library file names it.
    void handWrittenLibraries_data()
    {
        QTest::addColumn<QByteArray>("file");        // meetings.json; empty for a folder in its place
        QTest::addColumn<QByteArray>("backup");      // meetings.json.bak; empty for none
        QTest::addColumn<QByteArray>("beside");      // meetings.beside.json; empty for none
        QTest::addColumn<QByteArray>("besideBackup"); // meetings.beside.json.bak; empty for none
        QTest::addColumn<QList<Meeting>>("readable"); // what the first launch shows, newest first
        QTest::addColumn<bool>("fileKept");          // meetings.json is never written
        QTest::addColumn<QString>("noticeSays"); // empty: the library loads whole
        QTest::addColumn<bool>("otherVersionEdits"); // the newer version edits meetings.json between the launches
        // True in the rows where the launch reads the meeting from something it leaves in place: a
        // meetings.json in the newer format, or the backup behind a folder. In the rows that
        // delete "d", the file in the newer format does not hold it, so its audio can go.
        QTest::addColumn<bool>("deletedAudioStays"); // a library file still names the deleted meeting

        const QList<Meeting> all = fixtureMeetings();
        const QByteArray whole = arrayText(all);
        QList<Meeting> badByte = all;
        // A byte that is not valid UTF-8 is shown as the replacement character U+FFFD. The meeting
        // is kept with the rest of its title and all its other fields, not dropped for one bad
        // letter.
        badByte[1].title = u"b\uFFFD"_s;
        QByteArray badByteText = whole;
        badByteText.replace("\"title\": \"b\"", "\"title\": \"b\xff\"");
        QJsonArray wrongTypes = QJsonDocument::fromJson(whole).array();
        QJsonObject b = wrongTypes[1].toObject(), a = wrongTypes[2].toObject();
        // A number where text belongs in "b" and a date that is no date in "a" make these two
        // records unreadable, while "c" stays good. The rows below differ in how many of the two
        // the backup can supply.
        b[u"title"_s] = 42;
        a[u"startedAt"_s] = u"yesterday"_s;
        wrongTypes[1] = b;
        wrongTypes[2] = a;
        const QByteArray wrongTypesText = QJsonDocument(wrongTypes).toJson();
        const QByteArray newer = newerText(all);

        // Unknown fields sit at three levels: the meeting, its transcript and a segment. Each
        // level has to carry its own through load, edit and save, or data written by another
        // version would vanish at the first save.
        QList<Meeting> unknown = all;
        for (Meeting &m : unknown) {
            m.unknownFields = QJsonObject{{u"colour"_s, u"teal"_s}, {u"links"_s, QJsonArray{1, QJsonObject{{u"x"_s, true}}}}};
            m.transcript->unknownFields = QJsonObject{{u"language"_s, u"en"_s}};
            m.transcript->segments[0].unknownFields = QJsonObject{{u"confidence"_s, 0.93}};
        }

        // What an earlier run of this version changed beside a newer file:
        // it recorded "d" (the oldest meeting) and wrote notes into "b".
        Meeting d = fixtureMeetings().last();
        d.id = QUuid::createUuidV5(QUuid(), u"d"_s);
        d.title = u"d"_s;
        // A day before the others makes "d" the last in the list, so it is the meeting the test
        // deletes in the rows that have it.
        d.startedAt = kNine.addDays(-1);
        d.endedAt = d.startedAt.addSecs(1800);
        d.micAudioURL = QUrl::fromLocalFile(kRecordingsHere + u"d.m4a"_s);
        QList<Meeting> changedBeside = all;
        changedBeside[1].notes = u"notes of an earlier run"_s;
        changedBeside << d;
        // The format of the changes file: an entry has an id and the full record. For "d", which
        // the main file does not have, that is all. For "b" there is also a list of the members
        // changed and what each was before, so the launch can apply the notes alone and take the
        // rest of "b" from the main file, where its title may have changed meanwhile.
        const QByteArray changes = QJsonDocument(QJsonObject{
            {u"changesTo"_s, u"meetings.json"_s},
            {u"changes"_s, QJsonArray{QJsonObject{{u"id"_s, d.toJson()[u"id"_s]}, {u"record"_s, d.toJson()}},
                                      QJsonObject{{u"id"_s, b[u"id"_s]},
                                                  {u"record"_s, changedBeside[1].toJson()},
                                                  {u"changed"_s, QJsonArray{QJsonObject{{u"member"_s, u"notes"_s},
                                                                                        {u"was"_s, all[1].notes}}}}}}}}).toJson();
        // An older version kept the whole list beside the file instead.
        QList<Meeting> wholeListBeside = all;
        wholeListBeside[0].title = u"c, renamed by an earlier run"_s;
        wholeListBeside << d;

        QTest::newRow("fields this version does not know")
            << arrayText(unknown) << QByteArray() << QByteArray() << QByteArray() << unknown << false << QString()
            << false << false;
        QTest::newRow("a bad byte in one title, no backup")
            << badByteText << QByteArray() << QByteArray() << QByteArray() << badByte << false << u"\uFFFD"_s << false
            << false;
        // The backup holds "a" alone, so there is nothing to mend "b" with, and the damaged title
        // is shown just as it is with no backup.
        QTest::newRow("a bad byte in one title, a backup without it")
            << badByteText << arrayText(all.mid(2)) << QByteArray() << QByteArray() << badByte << false << u"\uFFFD"_s
            << false << false;
        QTest::newRow("a bad byte in one title, the backup holds it whole")
            << badByteText << whole << QByteArray() << QByteArray() << all << false
            << u"1 record in \u201Cmeetings.json\u201D held damaged text; it was taken from its backup copy "
               "\u201Cmeetings.json.bak\u201D."_s
            << false << false;
        // Notes typed since the backup was made: only the damaged title
        // comes from it.
        QList<Meeting> typedSince = all;
        // The backup is right about the title but out of date on the notes. Taking the whole
        // record from it would lose the typed text, so the mending has to work field by field.
        typedSince[1].notes = u"typed since the backup"_s;
        QByteArray typedSinceText = arrayText(typedSince);
        typedSinceText.replace("\"title\": \"b\"", "\"title\": \"b\xff\"");
        QTest::newRow("a bad byte in one title, the backup older than the notes")
            << typedSinceText << whole << QByteArray() << QByteArray() << typedSince << false
            << u"held damaged text; it was taken from its backup copy"_s << false << false;
        QByteArray newerBadByte = newer;
        newerBadByte.replace("\"title\": \"b\"", "\"title\": \"b\xff\"");
        // The title is shown with its damage, but the file is in the newer format and is not
        // written, so the bad byte stays in it. The file also goes on naming the deleted "a",
        // whose audio therefore stays.
        QTest::newRow("a newer format with a bad byte in one title, no backup")
            << newerBadByte << QByteArray() << QByteArray() << QByteArray() << badByte << true << u"\uFFFD"_s << false
            << true;
        QTest::newRow("a newer format") << newer << QByteArray() << QByteArray() << QByteArray() << all << true
                                        << u"newer version"_s << false << true;
        QTest::newRow("a newer format, which edits it between the launches")
            << newer << QByteArray() << QByteArray() << QByteArray() << all << true << u"newer version"_s << true
            << true;
        // Cut to 200 bytes, the changes no longer parse and their backup supplies them. The newer
        // version then renames "b" between the launches: the result has their title together with
        // the notes of the earlier run, since the changes name the notes alone.
        QTest::newRow("a newer format, the changes beside it cut short, their backup whole")
            << newer << QByteArray() << changes.left(200) << changes << changedBeside << true
            << u"\u201Cmeetings.beside.json\u201D could not be read, so its backup copy was loaded"_s << true << false;
        // The changes of the earlier run are lost (their bytes kept aside);
        // this run's still find a file.
        QTest::newRow("a newer format, the changes beside it and their backup both cut short")
            << newer << QByteArray() << changes.left(200) << changes.left(150) << all << true
            << u"the changes in it are missing"_s << false << true;
        // Here the file beside is a plain list and has no record of single changes. It still has
        // to win over the main file, with its renamed "c" and its extra "d".
        QTest::newRow("a newer format, the whole list beside it from an older version")
            << newer << QByteArray() << arrayText(wholeListBeside) << QByteArray() << wholeListBeside << true
            << u"newer version"_s << true << false;
        // No bytes for the file means that the test makes a folder at its path. Nothing is
        // readable, so the rename and the delete are skipped and the imported meeting is the whole
        // expected list.
        QTest::newRow("a folder in place of the file")
            << QByteArray() << QByteArray() << QByteArray() << QByteArray() << QList<Meeting>() << true
            << u"meetings.beside.json"_s << false << false;
        QTest::newRow("a folder in place of the file, a backup")
            << QByteArray() << whole << QByteArray() << QByteArray() << all << true << u"it is a folder"_s << false
            << true;
        QTest::newRow("wrong types, the backup holds them whole")
            << wrongTypesText << whole << QByteArray() << QByteArray() << all << false << u"taken from its backup"_s
            << false << false;
        // The backup restores "b" but has no "a", so two meetings are shown and the notice says
        // that a record was left out. The delete then takes "b", the older of the two.
        QTest::newRow("wrong types, the backup holds one of them")
            << wrongTypesText << arrayText(all.mid(0, 2)) << QByteArray() << QByteArray() << all.mid(0, 2) << false
            << u"left out"_s << false << false;
        QTest::newRow("wrong types, no backup") << wrongTypesText << QByteArray() << QByteArray() << QByteArray()
                                                << all.mid(0, 1) << false << u"left out"_s << false << false;
    }

    // Goes through a whole life of a library: write the files, launch, rename, import, delete,
    // quit, perhaps let the newer version edit the file, launch again. `expected` is changed in
    // step with each action and has to match the list in memory and, at the end, the relaunched
    // one.
    void handWrittenLibraries()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, backup);
        QFETCH(QByteArray, beside);
        QFETCH(QByteArray, besideBackup);
        QFETCH(QList<Meeting>, readable);
        QFETCH(bool, fileKept);
        QFETCH(QString, noticeSays);
        QFETCH(bool, otherVersionEdits);
        QFETCH(bool, deletedAudioStays);
        const QString path = libraryFile(MeetingStore::kMeetingsFileName);
        const QString besidePath = DurableJSON::besidePath(path);
        const Result<QString> recordings = MeetingStore::recordingsDirectory();
        QVERIFY(recordings.ok());
        // The audio of every meeting the files name, in this test's own recordings folder.
        const QString here = recordings.value() + u'/';
        // The folder in the fixtures is replaced by the real recordings folder in the raw bytes,
        // and just below in the expected list too. Doing one without the other would make every
        // URL differ.
        for (QByteArray *text : {&file, &backup, &beside, &besideBackup})
            text->replace(kRecordingsHere.toUtf8(), here.toUtf8());
        for (Meeting &m : readable)
            m.micAudioURL = QUrl::fromLocalFile(m.micAudioURL->toLocalFile().replace(kRecordingsHere, here));
        // Files for all four titles exist in every row, also where no meeting "d" is listed. The
        // check at the end then shows that a recording nobody names is not swept away.
        QStringList audio;
        for (const QString &title : {u"a"_s, u"b"_s, u"c"_s, u"d"_s})
            audio << makeFile(here + title + u".m4a"_s);

        if (file.isEmpty())
            QVERIFY(QDir().mkpath(path));
        else
            writeBytes(path, file);
        if (!backup.isEmpty())
            writeBytes(path + u".bak"_s, backup);
        if (!beside.isEmpty())
            writeBytes(besidePath, beside);
        if (!besideBackup.isEmpty())
            writeBytes(besidePath + u".bak"_s, besideBackup);
        QTemporaryDir sources;
        const QString wav = sources.filePath(u"call.wav"_s);
        QVERIFY(TestAudioFiles::writeWav(wav, TestAudioFiles::sine(440, 0.5, 16000, 0.3f), 16000));

        QList<Meeting> expected = readable;
        std::optional<Meeting> deleted;
        {
            // This state ends with the enclosing block, which is the quit. There is no
            // flushSaves() here, so the test counts on the destructor to bring the last edits to
            // disk.
            AppState state(m_home->settings, m_home->defaults);
            QCOMPARE(state.meetings(), readable);
            QCOMPARE(state.libraryNotice().has_value(), !noticeSays.isEmpty());
            if (!noticeSays.isEmpty())
                QVERIFY2(state.libraryNotice()->contains(noticeSays), qPrintable(*state.libraryNotice()));
            // Where the files are, once however many files it speaks of.
            if (state.libraryNotice())
                QCOMPARE(state.libraryNotice()->count(u"These files are in"_s), 1);
            if (!expected.isEmpty()) {
                // A title changed on the newest meeting, which is "c" in the rows with fixtures.
                // The other version later writes notes into the same meeting, so the next launch
                // has to join edits to two fields of one record.
                state.renameMeeting(u"renamed"_s, expected.first().id);
                expected.first().title = u"renamed"_s;
            }
            state.importAudioFile(QUrl::fromLocalFile(wav));
            // The import runs in the background, and the meeting appears in the list when its copy
            // has been made and read. The limit is long because it bounds a failure and does not
            // slow a success.
            QTRY_COMPARE_WITH_TIMEOUT(state.meetings().size(), expected.size() + 1, 60000);
            // The id and the times of the imported meeting can't be known beforehand, so it is
            // taken from the state. The comparison of the whole list after it still checks its
            // place and everything else.
            expected.prepend(state.meetings().first());
            QCOMPARE(state.meetings(), expected);
            QVERIFY(!state.importErrorMessage());
            // Deleting takes at least two meetings, so one from the library is left to compare.
            // takeLast() picks the oldest: "a" or "d" in most rows, "b" where the backup held two.
            if (readable.size() >= 2) {
                deleted = expected.takeLast();
                state.deleteMeeting(deleted->id);
                QCOMPARE(state.meetings(), expected);
            }
            // As the file holds it: dates in whole seconds.
            expected.first() = Meeting::fromJson(expected.first().toJson()).value();
        }
        if (otherVersionEdits) {
            // `file` is updated together with the disk, because the check for a kept file further
            // down compares with what the newer version wrote last and not with the first bytes.
            file = editedAsTheOtherVersion(file);
            writeBytes(path, file);
            // Traced for the plain newer format: this run renamed "c" and deleted "a"; they
            // retitled "b" and wrote notes into "c" and "a". Expected are "c" with our title and
            // their notes, "b" with their title, and no "a", because a deletion here outlasts
            // their edit.
            for (Meeting &m : expected)
                editAsTheOtherVersion(m);
        }

        AppState again(m_home->settings, m_home->defaults);
        QCOMPARE(again.meetings(), expected);
        if (noticeSays.isEmpty()) {
            // A file that loaded whole has its backup refreshed at each save
            // as ever; it holds what the meetings held.
            const QList<Meeting> older = DurableJSON::loadFile<Meeting>(path + u".bak"_s).value_or(QList<Meeting>());
            // Looks for all the meetings of the first launch, the deleted one included, so the
            // backup must lag behind the last save. The title is not compared, since the rename
            // may have reached the backup already.
            for (const Meeting &m : readable) {
                const auto same = std::find_if(older.begin(), older.end(), [&](const Meeting &o) { return o.id == m.id; });
                QVERIFY(same != older.end());
                QCOMPARE(same->unknownFields, m.unknownFields);
                QCOMPARE(same->transcript, m.transcript);
            }
        } else {
            // Once anything had to be mended or left out, the backup may be the last good source
            // and must keep its bytes. Where there was no backup both sides are empty, which also
            // shows that none was made.
            QCOMPARE(readBytes(path + u".bak"_s), backup);
        }
        // For a row with a folder in place of the file there are no bytes to compare, so it is
        // enough that the path is still a folder.
        if (fileKept)
            QCOMPARE(file.isEmpty() ? QFileInfo(path).isDir() : readBytes(path) == file, true);

        // Every meeting's audio is there; of the files no meeting names, only
        // the deleted meeting's goes, and only once no library file names it.
        for (const Meeting &m : again.meetings())
            QVERIFY2(QFile::exists(m.micAudioURL->toLocalFile()), qPrintable(m.title));
        for (const QString &recording : std::as_const(audio)) {
            const bool ofDeleted = deleted && deleted->micAudioURL->toLocalFile() == recording;
            // A single condition covers both directions: a file that belongs to no deleted meeting
            // must exist, and the one that does must exist exactly when the row says so.
            QVERIFY2(QFile::exists(recording) == (!ofDeleted || deletedAudioStays), qPrintable(recording));
        }
        // Confirms the reason for keeping the audio: the URL is found in meetings.json or in its
        // backup. Without it, a row with a wrong flag could pass while the audio was kept for no
        // cause.
        if (deleted && deletedAudioStays)
            QVERIFY(readBytes(path).contains(deleted->micAudioURL->toEncoded())
                    || readBytes(path + u".bak"_s).contains(deleted->micAudioURL->toEncoded()));
    }

    // Notes in another encoding beside a backup that holds them: the first
    // launch keeps the damaged bytes aside and saves what it mended, its
    // backup left as it was; the next launch finds an intact file. A typed
    // note the backup lacks keeps its damage shown, as that launch showed it.
    void textMendedFromBadBytesIsSavedOnce()
    {
        const QString path = libraryFile(MeetingStore::kMeetingsFileName);
        QList<Meeting> all = fixtureMeetings();
        // The notes of "c" are the same in the file and in the backup, so their damaged bytes can
        // be matched and mended. For "b" the two hold different texts, and the backup must not
        // replace what was typed later.
        all[0].notes = u"Итоги встречи"_s;
        all[1].notes = u"Решение принято"_s;
        const QByteArray backup = arrayText(all);
        QList<Meeting> typed = all;
        typed[1].notes = u"Решение: нет"_s;
        QByteArray file = arrayText(typed);
        // After this the file mixes two encodings: the two notes are bytes that do not read as
        // UTF-8, and everything around them is still proper JSON text.
        for (const QByteArray &word : {"Итоги встречи"_ba, "Решение: нет"_ba})
            file.replace(word, SampleMeetings::inCp1251(word));
        writeBytes(path, file);
        writeBytes(path + u".bak"_s, backup);
        QList<Meeting> shown = all;
        // What a plain UTF-8 decoding makes of the damaged bytes, with replacement characters in
        // it. The launch must show exactly this, and the saved file must hold it as valid text.
        shown[1].notes = QString::fromUtf8(SampleMeetings::inCp1251("Решение: нет"_ba));
        {
            AppState state(m_home->settings, m_home->defaults);
            QCOMPARE(state.meetings(), shown);
            QVERIFY(state.libraryNotice() && state.libraryNotice()->contains(u"taken from its backup copy"_s));
            state.flushSaves();
        }
        QVERIFY(QByteArrayView(readBytes(path)).isValidUtf8());
        QCOMPARE(DurableJSON::loadFile<Meeting>(path).value_or(QList<Meeting>()), shown);
        // The launch saved the mended list, and an ordinary save would have refreshed the backup.
        // Here it has to stay, because it holds the older note of "b" that the file has no trace
        // of.
        QCOMPARE(readBytes(path + u".bak"_s), backup);
        const QDir folder = QFileInfo(path).dir();
        const QStringList copies = folder.entryList({u"meetings.corrupt-*.json"_s}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readBytes(folder.filePath(copies.first())), file);

        AppState again(m_home->settings, m_home->defaults);
        QCOMPARE(again.meetings(), shown);
        // The second launch finds valid text and has nothing to report. A notice here would mean
        // that the mending was being repeated at each start.
        QVERIFY(!again.libraryNotice());
    }

    // While meetings.json is kept as it is, notes are typed into "a" and "b"
    // is deleted here; the other version then writes both in a form this
    // version cannot read. Those records are there, not deleted: the changes
    // to them wait beside the file, through a launch that saves, until the
    // records read again.
    void changesWaitForRecordsThatDoNotRead()
    {
        const QString path = libraryFile(MeetingStore::kMeetingsFileName);
        const QList<Meeting> all = fixtureMeetings(); // c, b, a
        writeBytes(path, newerText(all));
        const QString typed = u"notes typed here"_s;
        {
            AppState state(m_home->settings, m_home->defaults);
            QCOMPARE(state.meetings(), all);
            // Two kinds of change wait beside the file from here on: new notes for "a" and the
            // deletion of "b". Both must outlast the time in which their records can't be read.
            state.updateNotes(typed, {}, all[2].id);
            state.deleteMeeting(all[1].id);
            state.flushSaves();
        }
        // Their dates as numbers: records this version cannot read.
        QJsonObject document = QJsonDocument::fromJson(newerText(all)).object();
        QJsonArray unreadable = document.value(u"meetings"_s).toArray();
        // Positions 1 and 2 are "b" and "a", the two meetings with waiting changes. "c" stays
        // readable, so the next launch still has a meeting to edit.
        for (const int i : {1, 2}) {
            QJsonObject record = unreadable[i].toObject();
            record[u"startedAt"_s] = 1772442000;
            unreadable[i] = record;
        }
        document[u"meetings"_s] = unreadable;
        writeBytes(path, QJsonDocument(document).toJson());
        {
            AppState state(m_home->settings, m_home->defaults);
            QCOMPARE(state.meetings(), all.mid(0, 1));
            // Forces a save while the two records are unreadable. Written from the visible list
            // alone, the changes file would lose the entries for "a" and "b"; it has to carry them
            // along with this new one.
            state.renameMeeting(u"renamed"_s, all[0].id);
            state.flushSaves();
        }
        writeBytes(path, newerText(all));
        AppState again(m_home->settings, m_home->defaults);
        // With the records readable again all three changes apply: "c" is renamed, "a" has the
        // typed notes and "b" is still deleted.
        QList<Meeting> expected{all[0], all[2]};
        expected[0].title = u"renamed"_s;
        expected[1].notes = typed;
        QCOMPARE(again.meetings(), expected);
    }

    // A speaker renamed here changes the transcript's lines and the
    // meeting's speakers; the other version rewrote the transcript
    // meanwhile. The meeting shows one side's transcript and speakers, never
    // a name no line bears.
    void aRenamedSpeakerStandsWithItsTranscript()
    {
        const QString path = libraryFile(MeetingStore::kMeetingsFileName);
        QList<Meeting> all = fixtureMeetings();
        Meeting &c = all[0];
        // The segment and the speaker entry are tied by the profile id and carry the same name. A
        // rename changes both, and the test is about these two staying together.
        c.transcript->segments[0].speaker = u"Speaker 1"_s;
        c.transcript->segments[0].speakerProfileId = u"p1"_s;
        c.speakerProfiles = QList<MeetingSpeakerInfo>{{.id = u"p1"_s, .name = u"Speaker 1"_s, .talkTimeSeconds = 1.5}};
        c.speakerCount = 1;
        c.diarizationStatus = DiarizationStatus::done;
        writeBytes(path, newerText(all));
        {
            AppState state(m_home->settings, m_home->defaults);
            state.renameSpeaker(u"p1"_s, u"Dana"_s, c.id);
            QCOMPARE(state.meetings().first().speakerProfiles->first().name, u"Dana"_s);
            state.flushSaves();
        }
        // Copied from `all`, which the rename in the state did not touch, so their side still says
        // "Speaker 1" and differs from the common start in the text of the line.
        QList<Meeting> theirs = all;
        theirs[0].transcript->segments[0].text = u"hello c, as the other version heard it"_s;
        writeBytes(path, newerText(theirs));
        AppState again(m_home->settings, m_home->defaults);
        // Both sides changed the transcript, and theirs stands as a whole, with its speakers. The
        // rename to "Dana" is dropped on purpose here: kept in the speakers alone, it would name
        // someone to whom no line belongs.
        QCOMPARE(again.meetings(), theirs);
    }

    // A newer file holding two records of one id: the first shows, and a
    // save of something else writes no edit of it.
    void aRepeatedIdInAKeptFileShowsItsFirstRecord()
    {
        const QString path = libraryFile(MeetingStore::kMeetingsFileName);
        QList<Meeting> all = fixtureMeetings();
        Meeting twin = all[1];
        twin.title = u"b, a second record of it"_s;
        writeBytes(path, newerText(all + QList<Meeting>{twin}));
        // The second round also reads the changes that the first one saved, so a repeated id must
        // do no harm there either.
        for (int launch = 0; launch < 2; ++launch) {
            AppState state(m_home->settings, m_home->defaults);
            QCOMPARE(state.meetings().size(), 3);
            QCOMPARE(state.meetings().at(1).title, u"b"_s);
            // The edit is made to "a", a different meeting from the repeated one, so that a save
            // takes place without any reason to mention "b".
            state.togglePin(all[2].id);
            state.flushSaves();
            const QByteArray changes = readBytes(DurableJSON::besidePath(path));
            // If the second record were compared with the first as if it were an edit, the id of
            // "b" would turn up among the changes. The id is looked for in upper case without
            // braces, the form in which the file holds it.
            QVERIFY2(!changes.contains(all[1].id.toString(QUuid::WithoutBraces).toUpper().toUtf8()), changes.constData());
        }
    }

    // Damaged changes beside a kept file, read from their backup: until a
    // save replaces them, each launch finds the same bytes, kept once.
    void damagedChangesAreCopiedAsideOnce()
    {
        const QString path = libraryFile(MeetingStore::kMeetingsFileName);
        const QString beside = DurableJSON::besidePath(path);
        QList<Meeting> all = fixtureMeetings();
        writeBytes(path, newerText(all));
        const QByteArray changes = QJsonDocument(QJsonObject{
            {u"changesTo"_s, u"meetings.json"_s},
            {u"changes"_s, QJsonArray{QJsonObject{{u"id"_s, all[0].toJson()[u"id"_s]}, {u"deleted"_s, true}}}}}).toJson();
        // Without its last ten bytes the text no longer parses. The backup holds the same changes
        // whole, and they delete "c", so both launches must show "b" and "a".
        writeBytes(beside, changes.left(changes.size() - 10));
        writeBytes(beside + u".bak"_s, changes);
        // Neither round edits anything, so no save replaces the damaged file, and the second
        // launch meets the same bytes. The count of one below shows that it recognised the copy
        // already made.
        for (int launch = 0; launch < 2; ++launch) {
            AppState state(m_home->settings, m_home->defaults);
            QCOMPARE(state.meetings(), all.mid(1));
        }
        QCOMPARE(QDir(QFileInfo(path).path()).entryList({u"meetings.beside.corrupt-*.json"_s}).size(), 1);
    }

    // Neither the changes beside a file kept as it is nor their backup can be
    // read: they are moved aside whole, and the run's changes go in their place.
    void changesBesideThatCannotBeReadAreSetAside()
    {
        const QString path = libraryFile(MeetingStore::kMeetingsFileName);
        const QString beside = DurableJSON::besidePath(path);
        writeBytes(path, newerText(fixtureMeetings()));
        // Makes a folder with something inside it where the changes file belongs. It can be
        // neither read as a file nor simply replaced by one, so the launch has to move it away to
        // have a place for its own changes.
        QVERIFY(QDir().mkpath(beside + u"/something"_s));
        {
            AppState state(m_home->settings, m_home->defaults);
            QCOMPARE(state.meetings().size(), 3);
            QVERIFY(state.libraryNotice());
            QVERIFY2(state.libraryNotice()->contains(u"meetings.beside.unreadable-"_s), qPrintable(*state.libraryNotice()));
            // The last meeting is "a", which is not pinned in the fixtures, so after the relaunch
            // the pin proves that the change was written and read.
            state.togglePin(state.meetings().last().id);
            state.flushSaves();
            QVERIFY(QFileInfo(beside).isFile());
        }
        const QStringList aside = QDir(QFileInfo(path).path()).entryList({u"meetings.beside.unreadable-*.json"_s}, QDir::Dirs);
        QCOMPARE(aside.size(), 1);
        // The folder must have been moved with its content: what can't be read is set aside, not
        // emptied.
        QVERIFY(QFileInfo::exists(QFileInfo(path).dir().filePath(aside.first() + u"/something"_s)));
        AppState again(m_home->settings, m_home->defaults);
        QVERIFY(again.meetings().last().isPinned);
        QCOMPARE(again.meetings().size(), 3);
    }

    // A meeting deleted while meetings.json was kept as it is: once the file
    // can be written again, the next launch takes the changes in, and the
    // meeting's audio goes as soon as no file names it.
    void aDeletionBesideReachesTheFileOnceItCanBeWritten()
    {
        const Result<QString> recordings = MeetingStore::recordingsDirectory();
        QVERIFY(recordings.ok());
        const QString path = libraryFile(MeetingStore::kMeetingsFileName);
        Meeting a = meetingAt(kNine, u"a"_s), b = meetingAt(kNine.addSecs(60), u"b"_s);
        a.micAudioURL = QUrl::fromLocalFile(makeFile(recordings.value() + u"/a.m4a"_s));
        b.micAudioURL = QUrl::fromLocalFile(makeFile(recordings.value() + u"/b.m4a"_s));
        // This is the plain list that may be written, in contrast to the tests with the newer
        // format. The file beside it is left from a time when that was not so.
        QVERIFY(DurableJSON::save(QList<Meeting>{b, a}, path));
        const QJsonObject deletion{{u"id"_s, a.toJson()[u"id"_s]}, {u"deleted"_s, true}};
        writeBytes(DurableJSON::besidePath(path),
                   QJsonDocument(QJsonObject{{u"changesTo"_s, u"meetings.json"_s}, {u"changes"_s, QJsonArray{deletion}}})
                       .toJson());

        AppState state(m_home->settings, m_home->defaults);
        QCOMPARE(state.meetings(), QList<Meeting>{b});
        // meetingsOnDisk() flushes, so the checks after it see the finished order of work: the
        // merged list in meetings.json, then the changes file and the audio of "a" removed. Had
        // the audio gone first, a failed save would leave a listed meeting without its recording.
        QCOMPARE(meetingsOnDisk(state), QList<Meeting>{b});
        QVERIFY(!QFileInfo::exists(DurableJSON::besidePath(path)));
        QVERIFY(!QFile::exists(a.micAudioURL->toLocalFile()));
        QVERIFY(QFile::exists(b.micAudioURL->toLocalFile()));
    }

    // The same rules as for meetings.json, in two parts. With a good backup the folders come back
    // and saving goes on, the backup untouched; without one the defaults are shown, but the
    // damaged file is not written over with them.
    void damagedFoldersFile()
    {
        const QString path = libraryFile(MeetingStore::kFoldersFileName);
        const QList<MeetingFolder> mine{{.id = u"x"_s, .name = u"Mine"_s, .colorIndex = 1, .icon = u"folder.fill"_s}};
        QVERIFY(DurableJSON::save(mine, path));
        const QByteArray good = readBytes(path);
        // Dropping four bytes cuts off the end of the list, so the text is almost complete and
        // still does not parse.
        writeBytes(path, good.left(good.size() - 4));
        writeBytes(path + u".bak"_s, good);
        {
            AppState state(m_home->settings, m_home->defaults);
            QCOMPARE(state.folders(), mine);
            QVERIFY(state.libraryNotice() && state.libraryNotice()->contains(u"folders.json"_s));
            state.createFolder(u"More"_s, std::nullopt);
            QCOMPARE(foldersOnDisk(state), state.folders());
            QCOMPARE(readBytes(path + u".bak"_s), good);
        }

        // Without a backup the defaults apply and the file stays as it is.
        QFile::remove(path + u".bak"_s);
        writeBytes(path, good.left(good.size() - 4));
        AppState state(m_home->settings, m_home->defaults);
        QCOMPARE(state.folders(), MeetingFolder::defaults());
        state.createFolder(u"More"_s, std::nullopt);
        state.flushSaves();
        // The new folder was created and saved somewhere, but not here: the bytes may still hold
        // the user's own folder and must be the same as before the launch.
        QCOMPARE(readBytes(path), good.left(good.size() - 4));
    }

    // Two rows because the sentence changes with the number in several places: "record" and
    // "records", "was" and "were", "it is" and "they are".
    void unreadableRecordsAreKeptInAFileOfTheirOwn_data()
    {
        QTest::addColumn<int>("unreadable");
        QTest::addColumn<QString>("sentence"); // %1: the file that keeps them
        QTest::newRow("one") << 1 << u"1 record in \u201Cmeetings.json\u201D could not be read and was left out; it is "
                                     "kept in \u201C%1\u201D."_s;
        QTest::newRow("two") << 2 << u"2 records in \u201Cmeetings.json\u201D could not be read and were left out; they "
                                     "are kept in \u201C%1\u201D."_s;
    }

    void unreadableRecordsAreKeptInAFileOfTheirOwn()
    {
        QFETCH(int, unreadable);
        QFETCH(QString, sentence);
        const QString path = libraryFile(MeetingStore::kMeetingsFileName);
        // The records are turned into text one by one so that the file can be put together by hand
        // with unreadable ones in between.
        const QByteArray a = QJsonDocument(meetingAt(kNine, u"a"_s).toJson()).toJson(QJsonDocument::Compact);
        const QByteArray b = QJsonDocument(meetingAt(kNine.addSecs(60), u"b"_s).toJson()).toJson(QJsonDocument::Compact);
        QByteArray odd;
        // Each odd record brings its own trailing comma, which makes the joined text valid: with
        // one of them it reads a, odd, b inside the brackets. The damage is in the records, not in
        // the JSON.
        for (int i = 0; i < unreadable; ++i)
            odd += "{\"title\": 5, \"odd\": true},";
        writeBytes(path, "[" + a + "," + odd + b + "]");

        AppState state(m_home->settings, m_home->defaults);
        QCOMPARE(state.meetings().size(), 2);
        // Two files are kept for different purposes. The "skipped" one holds just the records that
        // could not be read, and the "corrupt" one is the whole file as it was found.
        const QStringList kept = QFileInfo(path).dir().entryList({u"meetings.skipped-*.json"_s});
        QCOMPARE(kept.size(), 1);
        const QStringList damaged = QFileInfo(path).dir().entryList({u"meetings.corrupt-*.json"_s});
        QCOMPARE(damaged.size(), 1);
        // Compares the complete text and not a part of it, so the order of the sentences and the
        // spaces between them are checked as well.
        QCOMPARE(state.libraryNotice().value_or(QString()),
                 u"The damaged file is kept as \u201C%1\u201D. "_s.arg(damaged.first()) + sentence.arg(kept.first())
                     + u" These files are in \u201C%1\u201D."_s.arg(QDir::toNativeSeparators(MeetingStore::baseDirectory())));

        // The next save drops the records from meetings.json; their own file keeps them.
        state.renameMeeting(u"renamed"_s, state.meetings().first().id);
        QCOMPARE(meetingsOnDisk(state).size(), 2);
        const QJsonDocument skipped = QJsonDocument::fromJson(readBytes(QFileInfo(path).dir().filePath(kept.first())));
        QCOMPARE(skipped.array().size(), unreadable);
        // The record is kept with its unknown member and its number for a title, not reduced to
        // what could be understood of it.
        QCOMPARE(skipped.array().first(), QJsonValue(QJsonObject{{u"title"_s, 5}, {u"odd"_s, true}}));
    }

    void meetingEditsReachTheFile()
    {
        Meeting a = meetingAt(kNine, u"a"_s);
        QVERIFY(DurableJSON::save(QList<Meeting>{a}, libraryFile(MeetingStore::kMeetingsFileName)));
        RecordingAppState state(m_home->settings, m_home->defaults);
        QSignalSpy meetingsSpy(&state, &AppState::meetingsChanged);
        QSignalSpy foldersSpy(&state, &AppState::foldersChanged);

        // A title of two spaces is stored as it is. Meetings differ from folders here, whose names
        // are trimmed and whose blank names are refused.
        state.renameMeeting(u"  "_s, a.id);
        QCOMPARE(meetingsOnDisk(state).first().title, u"  "_s);
        state.togglePin(a.id);
        QVERIFY(meetingsOnDisk(state).first().isPinned);
        state.togglePin(a.id);
        QVERIFY(!meetingsOnDisk(state).first().isPinned);
        // No folder has this id, and the move is accepted all the same. A meeting can point to a
        // folder that does not exist.
        state.moveMeeting(u"nowhere"_s, a.id);
        QCOMPARE(meetingsOnDisk(state).first().folderId, std::optional(u"nowhere"_s));
        state.moveMeeting(std::nullopt, a.id);
        QVERIFY(!meetingsOnDisk(state).first().folderId);
        const QList<NoteAIRange> ranges{{.startLine = 0, .endLine = 1, .section = AISection::summary}};
        state.updateNotes(u"Hello"_s, ranges, a.id);
        QCOMPARE(meetingsOnDisk(state).first().notes, u"Hello"_s);
        QCOMPARE(meetingsOnDisk(state).first().notesAIRanges, ranges);
        QVERIFY(state.activeNotes().isEmpty());
        // Two pins, two moves, one rename and one change of notes make six signals, one for each
        // edit. None of them concerns the folder list, whose spy stays at zero.
        QCOMPARE(meetingsSpy.count(), 6);
        QCOMPARE(foldersSpy.count(), 0);

        // Notes of the meeting being recorded reach the live copy even before
        // the meeting is in the list; nothing is written then.
        const QUuid recording = QUuid::createUuid();
        state.setActiveMeetingId(recording);
        // Finishes the saves of the edits above before the snapshot is taken, so a later
        // difference could come from the live notes alone.
        state.flushSaves();
        const QByteArray fileBefore = [] {
            QFile f(libraryFile(MeetingStore::kMeetingsFileName));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        state.updateNotes(u"live"_s, {}, recording);
        QCOMPARE(state.activeNotes(), u"live"_s);
        state.flushSaves();
        QFile f(libraryFile(MeetingStore::kMeetingsFileName));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), fileBefore);

        // An unknown id changes and writes nothing.
        state.renameMeeting(u"x"_s, QUuid::createUuid());
        // Still six: neither the live notes of a meeting that is not in the list nor the rename of
        // an unknown id reported a change to the list.
        QCOMPARE(meetingsSpy.count(), 6);
    }

    void folderTreeEdits()
    {
        AppState state(m_home->settings, m_home->defaults);
        // A name of white space alone becomes "New folder" when creating. When renaming, further
        // down, the same input is ignored, since there is a name to keep.
        const MeetingFolder a = state.createFolder(u" \n "_s, std::nullopt);
        QCOMPARE(a.name, u"New folder"_s);
        QCOMPARE(a.icon, u"folder.fill"_s);
        // The colour follows the number of folders there are: with the five defaults the new one
        // gets 5, and the next one starts again at 0.
        QCOMPARE(a.colorIndex, 5);
        QCOMPARE(a.id.size(), 36);
        QCOMPARE(a.id, a.id.toUpper());
        const MeetingFolder b = state.createFolder(u" B "_s, a.id);
        QCOMPARE(b.name, u"B"_s);
        QCOMPARE(b.colorIndex, 0);
        const MeetingFolder c = state.createFolder(u"C"_s, b.id);
        QCOMPARE(foldersOnDisk(state), state.folders());

        state.flushSaves();
        // The file is removed so that a write can't go unnoticed. The blank rename must leave it
        // absent, and the valid one after it brings it back.
        QFile::remove(libraryFile(MeetingStore::kFoldersFileName));
        state.renameFolder(a.id, u"   "_s);
        state.flushSaves();
        QVERIFY(!QFile::exists(libraryFile(MeetingStore::kFoldersFileName)));
        state.renameFolder(a.id, u" A "_s);
        QCOMPARE(foldersOnDisk(state).at(5).name, u"A"_s);

        // All three start at the same time, so the stable order keeps them as saved and the
        // positions 0, 1 and 2 below are "in A", "in B" and "in C".
        Meeting inA = meetingAt(kNine, u"in A"_s), inB = meetingAt(kNine, u"in B"_s), inC = meetingAt(kNine, u"in C"_s);
        state.createFolder(u"D"_s, std::nullopt);
        for (auto [m, folder] : {std::pair{&inA, a.id}, {&inB, b.id}, {&inC, c.id}})
            m->folderId = folder;
        state.flushSaves();
        QVERIFY(DurableJSON::save(QList<Meeting>{inA, inB, inC}, libraryFile(MeetingStore::kMeetingsFileName)));
        AppState reloaded(m_home->settings, m_home->defaults);
        // The count takes in folders at any depth: "a" contains "b", which contains "c", so one
        // meeting in each makes three for "a". The innermost folder counts its own alone.
        QCOMPARE(reloaded.folderMeetingCount(a.id), 3);
        QCOMPARE(reloaded.folderMeetingCount(c.id), 1);

        // Deleting the middle folder moves its child up to "a" and leaves its meeting in no
        // folder. Of nine folders, five defaults and a, b, c and D, eight remain, with "c" now at
        // position 6 behind "a".
        reloaded.deleteFolder(b.id);
        const QList<MeetingFolder> folders = foldersOnDisk(reloaded);
        QCOMPARE(folders.size(), 8);
        QCOMPARE(folders.at(6).id, c.id);
        QCOMPARE(folders.at(6).parentId, std::optional(a.id));
        const QList<Meeting> meetings = meetingsOnDisk(reloaded);
        QCOMPARE(meetings.at(0).folderId, std::optional(a.id));
        QVERIFY(!meetings.at(1).folderId);
        QCOMPARE(meetings.at(2).folderId, std::optional(c.id));

        // A top-level folder's children become top level; a cycle ends the count.
        reloaded.deleteFolder(a.id);
        QVERIFY(!foldersOnDisk(reloaded).at(5).parentId);
        reloaded.moveMeeting(u"loop1"_s, meetings.at(0).id);
        reloaded.createFolder(u"L1"_s, u"loop2"_s);
        reloaded.createFolder(u"L2"_s, u"loop1"_s);
        QList<MeetingFolder> loop = reloaded.folders();
        // Changing the ids afterwards closes the ring. The first folder has "loop2" as its parent
        // and becomes "loop1"; the second has "loop1" as its parent and becomes "loop2".
        // createFolder makes its own ids, so this can't be built through it.
        loop[loop.size() - 2].id = u"loop1"_s;
        loop[loop.size() - 1].id = u"loop2"_s;
        reloaded.flushSaves();
        QVERIFY(DurableJSON::save(loop, libraryFile(MeetingStore::kFoldersFileName)));
        AppState cyclic(m_home->settings, m_home->defaults);
        // Counting goes from loop2 to loop1, finds the one meeting there, and comes back to loop2,
        // which has been visited. Without that stop the walk would not end.
        QCOMPARE(cyclic.folderMeetingCount(u"loop2"_s), 1);

        // An id no folder has still rewrites both files.
        cyclic.flushSaves();
        // With both files gone, finding them again after the call proves that each was written
        // even though nothing was deleted.
        QFile::remove(libraryFile(MeetingStore::kMeetingsFileName));
        QFile::remove(libraryFile(MeetingStore::kFoldersFileName));
        cyclic.deleteFolder(u"no such folder"_s);
        QCOMPARE(meetingsOnDisk(cyclic).size(), 3);
        QCOMPARE(foldersOnDisk(cyclic), cyclic.folders());
    }

    void deleteMeetingRemovesOnlyItsRecordings()
    {
        const Result<QString> recordings = MeetingStore::recordingsDirectory();
        QVERIFY(recordings.ok());
        QTemporaryDir outside;
        Meeting a = meetingAt(kNine, u"a"_s), b = meetingAt(kNine.addSecs(60), u"b"_s),
                recording = meetingAt(kNine.addSecs(120), u"recording"_s);
        a.micAudioURL = QUrl::fromLocalFile(makeFile(recordings.value() + u"/a.m4a"_s));
        // Lies outside the recordings folder while the meeting names it as its audio. Deleting the
        // meeting must leave it, because a path in a library file is no proof that the application
        // made the file.
        a.systemAudioURL = QUrl::fromLocalFile(makeFile(outside.filePath(u"precious.txt"_s)));
        b.micAudioURL = QUrl::fromLocalFile(makeFile(recordings.value() + u"/b.m4a"_s));
        b.transcriptionStatus = TranscriptionStatus::done;
        recording.micAudioURL = QUrl::fromLocalFile(makeFile(recordings.value() + u"/r.m4a"_s));
        QVERIFY(DurableJSON::save(QList<Meeting>{a, b, recording}, libraryFile(MeetingStore::kMeetingsFileName)));

        RecordingAppState state(m_home->settings, m_home->defaults);
        state.setActiveMeetingId(recording.id);
        state.setSelectedMeetingId(a.id);
        QVERIFY(!state.canDeleteMeeting(recording.id));
        QVERIFY(state.canDeleteMeeting(a.id));
        // The meeting is being recorded, so the call has no effect: it stays in the list and on
        // disk, and its file remains for the recorder.
        state.deleteMeeting(recording.id);
        QCOMPARE(meetingsOnDisk(state).size(), 3);
        QVERIFY(QFile::exists(recording.micAudioURL->toLocalFile()));

        state.deleteMeeting(b.id);
        // Deleting a meeting that is not selected leaves the selection alone. Deleting the
        // selected one, below, clears it, so it can't point to a meeting that is gone.
        QCOMPARE(state.selectedMeetingId(), std::optional(a.id));
        // The audio is removed after the save has reached the file, so the test has to wait for
        // that save before it looks for the recording.
        state.flushSaves();
        QVERIFY(!QFile::exists(b.micAudioURL->toLocalFile()));

        state.deleteMeeting(a.id);
        QVERIFY(!state.selectedMeetingId());
        state.flushSaves();
        QVERIFY(!QFile::exists(a.micAudioURL->toLocalFile()));
        QVERIFY(QFile::exists(a.systemAudioURL->toLocalFile()));
        const QList<Meeting> left = meetingsOnDisk(state);
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().id, recording.id);

        // Once its recording has ended, a meeting in any processing step can go.
        state.setActiveMeetingId(std::nullopt);
        QVERIFY(state.canDeleteMeeting(recording.id));
    }

    void meetingsBeingProcessedCanBeDeleted_data()
    {
        QTest::addColumn<int>("step");
        QTest::newRow("transcribing") << 0;
        QTest::newRow("diarizing") << 1;
        QTest::newRow("generating notes") << 2;
    }

    // A running step is no obstacle to deleting, in contrast to a running recording. The meeting
    // must go from the list and from the file in all three cases.
    void meetingsBeingProcessedCanBeDeleted()
    {
        QFETCH(int, step);
        Meeting busy = meetingAt(kNine, u"busy"_s);
        busy.endedAt = kNine.addSecs(600);
        if (step == 0)
            busy.transcriptionStatus = TranscriptionStatus::transcribing;
        else if (step == 1)
            busy.diarizationStatus = DiarizationStatus::diarizing;
        else
            busy.insightsStatus = InsightsStatus::generating;
        QVERIFY(DurableJSON::save(QList<Meeting>{busy}, libraryFile(MeetingStore::kMeetingsFileName)));
        // Launch repair turns a cut-off step back to pending: put it back as running.
        RecordingAppState state(m_home->settings, m_home->defaults);
        // Sets the status in memory once the launch is over. Stored in the file alone it would
        // have been turned back to pending, and the test would delete an idle meeting.
        state.replaceMeeting(busy);
        QVERIFY(state.canDeleteMeeting(busy.id));
        state.deleteMeeting(busy.id);
        QVERIFY(state.meetings().isEmpty());
        QVERIFY(meetingsOnDisk(state).isEmpty());
    }

    // A delete removes the meeting's audio only once a save without the
    // meeting has reached the file: the next edit's save, or the retry.
    void aDeleteWhoseSaveFailsKeepsTheAudio_data()
    {
        QTest::addColumn<bool>("byRetry");
        QTest::newRow("the next edit saves") << false;
        QTest::newRow("the failed save is retried") << true;
    }

    // Follows a delete through a failed save. The meeting leaves the list at once, but the file
    // still has it, so the audio must stay until a save gets through; otherwise the next launch
    // would show a meeting without its recording.
    void aDeleteWhoseSaveFailsKeepsTheAudio()
    {
        QFETCH(bool, byRetry);
        const Result<QString> recordings = MeetingStore::recordingsDirectory();
        QVERIFY(recordings.ok());
        Meeting a = meetingAt(kNine, u"a"_s), b = meetingAt(kNine.addSecs(60), u"b"_s);
        a.micAudioURL = QUrl::fromLocalFile(makeFile(recordings.value() + u"/a.m4a"_s));
        a.systemAudioURL = QUrl::fromLocalFile(makeFile(recordings.value() + u"/a.system.m4a"_s));
        QVERIFY(DurableJSON::save(QList<Meeting>{a, b}, libraryFile(MeetingStore::kMeetingsFileName)));

        // The saves run on the state's worker thread, which starts with this
        // thread's capabilities: without the ones that let root past a
        // folder's mode bits, the read-only folder stops them. No id of the
        // process changes and nothing is handed to another user, so no
        // thread outside this row (and none left over from an earlier one)
        // is touched by it.
        WithoutFileOverride asAnyUser;
        QVERIFY(asAnyUser.ok());
        AppState state(m_home->settings, m_home->defaults);
        // Shortened so that the retry comes soon after the folder can be written again. In the
        // other row the interval is left alone and a rename causes the next save.
        if (byRetry)
            state.librarySaves().setRetryInterval(std::chrono::milliseconds(200));
        QSignalSpy failures(DurableJSONNotifier::instance(), &DurableJSONNotifier::brevicantoDurableJSONWriteDidFail);
        QSignalSpy recoveries(DurableJSONNotifier::instance(), &DurableJSONNotifier::brevicantoDurableJSONWriteDidRecover);
        const QString base = MeetingStore::baseDirectory();
        // Without the write permission no file can be created or replaced in this folder, which
        // makes the save fail. Reading and entering stay allowed, so the library can still be
        // loaded below.
        QVERIFY(QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        state.deleteMeeting(a.id);
        state.flushSaves();
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.first().first().toString(), u"meetings.json"_s);
        QVERIFY(!state.meeting(a.id));
        QVERIFY(QFile::exists(a.micAudioURL->toLocalFile()));
        QVERIFY(QFile::exists(a.systemAudioURL->toLocalFile()));
        // The file on disk still lists both meetings, which is the reason that the two recordings
        // had to stay.
        QCOMPARE(DurableJSON::loadFile<Meeting>(libraryFile(MeetingStore::kMeetingsFileName))->size(), 2);

        QVERIFY(QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        if (!byRetry)
            state.renameMeeting(u"b, renamed"_s, b.id);
        // One of the two recordings is waited for and the other then checked directly. Removal
        // happens on the state's own schedule after the save, hence the wait instead of a flush.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(a.micAudioURL->toLocalFile()), 20000);
        QVERIFY(!QFile::exists(a.systemAudioURL->toLocalFile()));
        QCOMPARE(meetingsOnDisk(state), state.meetings());
        // One recovery for the one failure: the notifier reports the return to normal a single
        // time, not at each save that succeeds afterwards.
        QCOMPARE(recoveries.size(), 1);
    }

    // The rows show two conditions that must both hold. The number of notes has to be right: 0, 1
    // and 2 do not prompt, while 3, 6 and 9 can. And the last prompt must lie at least a week
    // back: 604800 s, exactly seven days, is enough, four days are not.
    void feedbackPrompt_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("secondsSinceLast"); // -1: never prompted
        QTest::addColumn<bool>("prompts");
        QTest::newRow("zero") << 0 << qint64(-1) << false;
        QTest::newRow("first") << 1 << qint64(-1) << false;
        QTest::newRow("second") << 2 << qint64(-1) << false;
        QTest::newRow("third, never prompted") << 3 << qint64(-1) << true;
        QTest::newRow("sixth, four days later") << 6 << qint64(4 * 86400) << false;
        QTest::newRow("ninth, eight days later") << 9 << qint64(8 * 86400) << true;
        QTest::newRow("exactly a week") << 6 << qint64(604800) << true;
        // A negative age puts the last prompt an hour after now, as happens when the clock is set
        // back. It counts as recent, so there is no prompt.
        QTest::newRow("last prompt in the future") << 6 << qint64(-3600) << false;
    }

    void feedbackPrompt()
    {
        QFETCH(int, count);
        QFETCH(qint64, secondsSinceLast);
        QFETCH(bool, prompts);
        const QDateTime now = kNine.addDays(30);
        // Only -1 means that no prompt was ever shown, and it becomes an invalid date. Other
        // negative values are real ages, so -3600 gives a moment one hour ahead.
        const QDateTime last = secondsSinceLast == -1 ? QDateTime() : now.addSecs(-secondsSinceLast);
        m_home->settings.setLifetimeNotesGenerated(count);
        m_home->settings.setLastFeedbackPromptAt(last);
        AppState state(m_home->settings, m_home->defaults);
        QSignalSpy spy(&state, &AppState::showFeedbackPromptChanged);
        state.maybeShowFeedbackPrompt(now);
        QCOMPARE(state.showFeedbackPrompt(), prompts);
        QCOMPARE(spy.count(), prompts ? 1 : 0);
        // Showing the prompt stores the present as the new date, which starts the next week. When
        // nothing is shown the old date must stay, or each refusal would push the next prompt
        // further away.
        QCOMPARE(m_home->settings.lastFeedbackPromptAt(), prompts ? now : last);
        // Reads the defaults file through a store of its own to see what was really written. With
        // no date set and no prompt shown, the key must be absent altogether.
        QCOMPARE(DefaultsStore(m_home->defaults.filePath()).contains(u"beta.lastFeedbackPromptAt"_s), last.isValid() || prompts);
    }

    void importAcceptedFormats_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QStringList>("ffmpegCodec");
        QTest::addColumn<QString>("storedSuffix");
        QTest::addColumn<bool>("speech"); // speech with pauses, else a 2 s tone
        QTest::newRow("wav") << u"Standup.wav"_s << QStringList{u"-c:a"_s, u"pcm_s16le"_s} << u".wav"_s << false;
        QTest::newRow("m4a") << u"Weekly sync.m4a"_s << QStringList{u"-c:a"_s, u"aac"_s} << u".m4a"_s << false;
        QTest::newRow("mp3") << u"Call.mp3"_s << QStringList{u"-c:a"_s, u"libmp3lame"_s} << u".mp3"_s << false;
        QTest::newRow("aiff") << u"Interview.aiff"_s << QStringList{u"-c:a"_s, u"pcm_s16be"_s} << u".aiff"_s << false;
        QTest::newRow("caf") << u"Notes.caf"_s << QStringList{u"-c:a"_s, u"pcm_s16le"_s} << u".caf"_s << false;
        // ffmpeg chooses the container from the file name, and this one has no extension, so "-f
        // wav" has to say it. The import stores the copy with ".wav".
        QTest::newRow("no extension is stored as wav") << u"recording"_s
                                                       << QStringList{u"-f"_s, u"wav"_s} << u".wav"_s << false;
        // Its container records no length; the one guessed from its bitrate is short.
        QTest::newRow("adts aac speech") << u"Phone memo.aac"_s << QStringList{u"-c:a"_s, u"aac"_s, u"-f"_s, u"adts"_s}
                                         << u".aac"_s << true;
    }

    void importAcceptedFormats()
    {
        QFETCH(QString, fileName);
        QFETCH(QStringList, ffmpegCodec);
        QFETCH(QString, storedSuffix);
        QFETCH(bool, speech);
        QTemporaryDir sources;
        const QString source = sources.filePath(fileName);
        QString why;
        double seconds = 2.0;
        if (speech) {
            // Returns the length of the speech it made, and a value of zero or less means failure
            // with the reason in `why`. The length is compared with the imported meeting further
            // down.
            seconds = SpokenAudio::writeMeetingRecording(source, ffmpegCodec, 1, &why);
            QVERIFY2(seconds > 0, qPrintable(why));
        } else {
            const QString wav = sources.filePath(u"tone-source.wav"_s);
            QVERIFY(TestAudioFiles::writeWav(wav, TestAudioFiles::sine(440, 2.0, 16000, 0.3f), 16000));
            QVERIFY2(TestAudioFiles::runFfmpeg(QStringList{u"-i"_s, wav} + ffmpegCodec + QStringList{source}, &why),
                     qPrintable(why));
        }
        const QByteArray original = [&] { QFile f(source); return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(); }();

        RecordingAppState state(m_home->settings, m_home->defaults);
        state.setActiveListView(SmartListID::pinned);
        // Processing an earlier recording must not block an import. Recording does, as
        // importRefusals shows.
        state.setRecordingState(RecordingState::processing());
        QSignalSpy requested(&state, &AppState::transcriptionRequested);
        state.importAudioFile(QUrl::fromLocalFile(source));
        QTRY_COMPARE(state.meetings().size(), 1);
        const Meeting m = state.meetings().first();
        QCOMPARE(m.title, QFileInfo(fileName).completeBaseName());
        QVERIFY(m.isImported);
        QVERIFY(!m.systemAudioURL);
        QVERIFY(m.endedAt);
        // The length of the meeting comes from the audio and may be off by less than 100 ms, since
        // encoders pad the ends. A length guessed from the bitrate, as for the raw AAC row, would
        // miss this.
        QVERIFY2(qAbs(m.startedAt.msecsTo(*m.endedAt) - qint64(seconds * 1000)) < 100,
                 qPrintable(QStringLiteral("%1 ms of %2 s").arg(m.startedAt.msecsTo(*m.endedAt)).arg(seconds)));
        const QString copy = m.micAudioURL->toLocalFile();
        QVERIFY(copy.endsWith(storedSuffix));
        QCOMPARE(QFileInfo(copy).absolutePath(), QFileInfo(MeetingStore::recordingsDirectory().value()).absoluteFilePath());
        // The mask leaves out the bits for the current user, which Qt reports in addition to those
        // of the owner. What remains must be read and write for the owner and nothing for the
        // group or others.
        QCOMPARE(QFile::permissions(copy) & QFileDevice::Permissions(0x7077), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile stored(copy);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        // The import copies the file byte for byte and does not convert it, whatever the format.
        QCOMPARE(stored.readAll(), original);
        QVERIFY(QFile::exists(source));
        QCOMPARE(state.selectedMeetingId(), std::optional(m.id));
        // The active list view was set to the pinned list above. An import selects the new meeting
        // and leaves that view, where an unpinned meeting would not be visible.
        QVERIFY(!state.activeListView());
        QVERIFY(!state.importErrorMessage());
        QCOMPARE(requested.count(), 1);
        const QList<Meeting> onDisk = meetingsOnDisk(state);
        QCOMPARE(onDisk.size(), 1);
        QCOMPARE(onDisk.first().id, m.id);
        QCOMPARE(onDisk.first().micAudioURL, m.micAudioURL);

        // The same file again is a second meeting with its own copy, in front.
        state.importAudioFile(QUrl::fromLocalFile(source));
        QTRY_COMPARE(state.meetings().size(), 2);
        // The copies have names of their own, so deleting one of the two meetings can't take the
        // audio of the other.
        QVERIFY(state.meetings().first().micAudioURL != m.micAudioURL);
        QCOMPARE(state.meetings().at(1).id, m.id);
    }

    void importRefusals()
    {
        QTemporaryDir sources;
        const QString text = sources.filePath(u"minutes.wav"_s);
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("These are not samples.\n");
        f.close();

        RecordingAppState state(m_home->settings, m_home->defaults);
        // Two ways to fail: a file that exists but is no audio, and one that does not exist. Both
        // must end with a message and leave no meeting, no copy and no meetings.json.
        for (const QString &path : {text, sources.filePath(u"missing.m4a"_s)}) {
            // Cleared before each import, so the message waited for belongs to this file and is
            // not left over from the one before.
            state.setImportErrorMessage(std::nullopt);
            state.importAudioFile(QUrl::fromLocalFile(path));
            QTRY_VERIFY(state.importErrorMessage());
            QVERIFY(state.importErrorMessage()->startsWith(u"Couldn't import that audio file. "_s));
            QVERIFY(state.meetings().isEmpty());
            QVERIFY(QDir(MeetingStore::recordingsDirectory().value()).isEmpty());
        }
        QVERIFY(!QFile::exists(libraryFile(MeetingStore::kMeetingsFileName)));

        // While recording, an import does nothing at all.
        QVERIFY(TestAudioFiles::writeWav(sources.filePath(u"ok.wav"_s), TestAudioFiles::sine(440, 0.5, 16000, 0.3f), 16000));
        state.setImportErrorMessage(std::nullopt);
        state.setRecordingState(RecordingState::recording(QDateTime::currentDateTimeUtc()));
        state.importAudioFile(QUrl::fromLocalFile(sources.filePath(u"ok.wav"_s)));
        // Nothing is expected to happen, so there is no signal to wait for. The pause gives an
        // import that had started by mistake the time to show itself.
        QTest::qWait(300);
        QVERIFY(state.meetings().isEmpty());
        QVERIFY(!state.importErrorMessage());
        QVERIFY(QDir(MeetingStore::recordingsDirectory().value()).isEmpty());
    }

    // A refused import says why, about the file by its own name, and leaves no copy behind.
    // Lists and stream descriptions name other files (here a recording of the library) or
    // addresses: they are refused before anything they name is opened.
    void importRefusalsSayWhy_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content"); // empty: made by `kind`
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        const QString unreadable = u"The file is not audio that can be read. "_s;
        QTest::newRow("text named like audio") << u"minutes.wav"_s << "These are not samples.\n"_ba << QString()
                                               << unreadable + u"Cannot open audio file minutes.wav: "_s;
        QTest::newRow("no audio stream") << u"slides.m4a"_s << QByteArray() << u"video"_s
                                         << unreadable + u"slides.m4a contains no decodable audio"_s;
        QTest::newRow("cut off") << u"call.m4a"_s << QByteArray() << u"truncated"_s << u"call.m4a: "_s;
        QTest::newRow("header without samples") << u"empty.wav"_s << QByteArray() << u"empty wav"_s
                                                << u"The file holds no audio samples."_s;
        // The list names earlier.wav, which the test places in the recordings folder as a valid
        // file. Following the list would therefore succeed, and the refusal has to come from
        // recognising the list itself.
        QTest::newRow("concat list") << u"list.ffconcat"_s << "ffconcat version 1.0\nfile 'earlier.wav'\n"_ba
                                     << QString()
                                     << unreadable + u"list.ffconcat is a playlist or a list of other files, not audio."_s;
        QTest::newRow("HLS playlist")
            << u"playlist.m3u8"_s
            << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nearlier.wav\n#EXT-X-ENDLIST\n"_ba << QString()
            << unreadable + u"playlist.m3u8 is a playlist or a list of other files, not audio."_s;
        QTest::newRow("SDP") << u"stream.sdp"_s
                             << "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=Call\nc=IN IP4 127.0.0.1\nt=0 0\n"
                                "m=audio 5004 RTP/AVP 0\n"_ba
                             << QString() << unreadable + u"stream.sdp describes a network stream, not an audio file."_s;
    }

    void importRefusalsSayWhy()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir sources;
        const QString source = sources.filePath(fileName);
        QString why;
        if (!content.isEmpty()) {
            writeBytes(source, content);
        } else if (kind == u"video"_s) {
            QVERIFY2(TestAudioFiles::runFfmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"color=c=black:s=64x64:d=1"_s, u"-c:v"_s,
                                                u"mpeg4"_s, u"-f"_s, u"mp4"_s, source}, &why), qPrintable(why));
        } else if (kind == u"empty wav"_s) {
            QVERIFY(TestAudioFiles::writeWav(source, {}, 16000));
            // A WAV header of 44 bytes and no samples behind it. The check makes sure that the
            // file is well formed and merely empty, which is a different reason from being
            // unreadable.
            QCOMPARE(QFileInfo(source).size(), 44);
        } else {
            const QString wav = sources.filePath(u"tone.wav"_s);
            QVERIFY(TestAudioFiles::writeWav(wav, TestAudioFiles::sine(440, 2.0, 16000, 0.3f), 16000));
            QVERIFY2(TestAudioFiles::runFfmpeg({u"-i"_s, wav, u"-c:a"_s, u"aac"_s, source}, &why), qPrintable(why));
            QFile whole(source);
            // By default ffmpeg writes the index of an MP4 file at its end, so keeping the first
            // third loses it and leaves samples that can't be located.
            QVERIFY(whole.resize(whole.size() / 3));
        }
        // Another meeting's recording, beside where the copy goes.
        const QDir recordings(MeetingStore::recordingsDirectory().value());
        QVERIFY(TestAudioFiles::writeWav(recordings.filePath(u"earlier.wav"_s),
                                         TestAudioFiles::sine(440, 1.0, 16000, 0.3f), 16000));

        RecordingAppState state(m_home->settings, m_home->defaults);
        state.importAudioFile(QUrl::fromLocalFile(source));
        QTRY_VERIFY(state.importErrorMessage());
        const QString message = *state.importErrorMessage();
        QVERIFY2(message.startsWith(u"Couldn't import that audio file. "_s), qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
        // Looks for the beginning of a UUID. The message must speak of the file by the name the
        // user knows and not by an id.
        QVERIFY2(!message.contains(QRegularExpression(u"[0-9A-F]{8}-[0-9A-F]{4}"_s)), qPrintable(message));
        QVERIFY(state.meetings().isEmpty());
        // Hidden files are listed too, so a temporary copy with a dot in front would also be
        // noticed. The recording that was there before must be the one file left.
        QCOMPARE(recordings.entryList(QDir::Files | QDir::Hidden), QStringList{u"earlier.wav"_s});
    }

    void importTitles()
    {
        QTemporaryDir sources;
        const QString longName = QString(100, u'x');
        RecordingAppState state(m_home->settings, m_home->defaults);
        // A hundred letters are cut to the first 80. The name ".wav" has nothing in front of its
        // extension, so no title can be taken from it and the date of the import is used instead.
        for (const QString &name : QStringList{longName + u".wav"_s, u".wav"_s}) {
            QVERIFY(TestAudioFiles::writeWav(sources.filePath(name), TestAudioFiles::sine(440, 0.5, 16000, 0.3f), 16000));
            const qsizetype before = state.meetings().size();
            state.importAudioFile(QUrl::fromLocalFile(sources.filePath(name)));
            QTRY_COMPARE(state.meetings().size(), before + 1);
        }
        // The second import went in front, so the one with the long name is at position 1 by now.
        QCOMPARE(state.meetings().at(1).title, QString(80, u'x'));
        const Meeting dotted = state.meetings().first();
        QCOMPARE(dotted.title, u"Imported at "_s + AppState::meetingTitleDate(dotted.startedAt));
    }

    // The limit is 80 UTF-16 units, and a character that does not fit whole is dropped whole. 79
    // letters and an emoji of two units make 81, so 79 remain; with 78 letters the emoji ends
    // exactly at 80 and stays.
    void importedTitleCutsBetweenWholeCharacters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        const QString x79 = QString(79, u'x');
        const QString party = u"\U0001F389"_s;                        // two UTF-16 units
        const QString thumbs = u"\U0001F44D\U0001F3FD"_s;            // emoji and skin-tone modifier
        const QString accented = u"e\u0301"_s;                       // e and a combining acute
        QTest::newRow("short stays") << party << party;
        QTest::newRow("exactly 80") << x79 + u"y"_s << x79 + u"y"_s;
        QTest::newRow("surrogate pair across the cut") << x79 + party + u"tail"_s << x79;
        QTest::newRow("surrogate pair ending at the cut") << QString(78, u'x') + party + u"tail"_s
                                                          << QString(78, u'x') + party;
        // The emoji ends at unit 80 and its skin-tone modifier takes 81 and 82. Cutting between
        // them would change how the emoji looks, so both go and 78 letters remain.
        QTest::newRow("modifier after the cut") << QString(78, u'x') + thumbs << QString(78, u'x');
        QTest::newRow("combining accent after the cut") << x79 + accented << x79;
    }

    void importedTitleCutsBetweenWholeCharacters()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QCOMPARE(AppState::importedTitle(name), title);
    }

    // "b" occurs in both meetings and is listed once. "A" and "a" are different tags, and "A"
    // comes first because its code point, 65, is below 97.
    void allTagsAreDistinctInCodePointOrder()
    {
        Meeting one = meetingAt(kNine, u"one"_s), two = meetingAt(kNine, u"two"_s);
        one.tags = {u"b"_s, u"A"_s};
        two.tags = {u"a"_s, u"b"_s};
        QVERIFY(DurableJSON::save(QList<Meeting>{one, two}, libraryFile(MeetingStore::kMeetingsFileName)));
        AppState state(m_home->settings, m_home->defaults);
        QCOMPARE(state.allTags(), (QList<QString>{u"A"_s, u"a"_s, u"b"_s}));
    }

    // A new name links the voice to an invitee's address when it points to exactly one invitee who
    // has one. In the other rows the name is still changed, and the address linked earlier stays.
    void renameSpeakerLinksTheOneInviteeTheNameDesignates_data()
    {
        QTest::addColumn<QString>("newName");
        QTest::addColumn<std::optional<QString>>("email");
        QTest::newRow("first name of one invitee") << u"ada"_s << std::optional<QString>(u"ada@example.com"_s);
        QTest::newRow("full name") << u"Ada Byron"_s << std::optional<QString>(u"ada@example.com"_s);
        // Two invitees are called Daniel, so the first name alone does not decide between them and
        // no new address is linked.
        QTest::newRow("first name two invitees share") << u"daniel"_s << std::optional<QString>(u"earlier@example.com"_s);
        QTest::newRow("generic label") << u"Speaker 3"_s << std::optional<QString>(u"earlier@example.com"_s);
        QTest::newRow("invitee without an address") << u"Bob"_s << std::optional<QString>(u"earlier@example.com"_s);
    }
    void renameSpeakerLinksTheOneInviteeTheNameDesignates()
    {
        QFETCH(QString, newName);
        QFETCH(std::optional<QString>, email);
        SpeakerProfile voice;
        voice.id = u"P1"_s;
        voice.name = u"Speaker 1"_s;
        voice.embedding = {0.5f, 0.5f};
        // An old date, so that the check for a later updatedAt can tell whether the rename touched
        // the profile.
        voice.createdAt = voice.updatedAt = kNine;
        voice.attendeeEmail = u"earlier@example.com"_s;
        SpeakerProfile other = voice;
        other.id = u"P2"_s;
        other.name = u"Speaker 2"_s;
        QVERIFY(SpeakerProfileStore::saveProfiles({voice, other}));

        Meeting m = meetingAt(kNine, u"sync"_s);
        m.attendees = QList<Attendee>{{u"Ada Byron"_s, u"ada@example.com"_s}, {u"Daniel Park"_s, u"dp@example.com"_s},
                                      {u"Daniel Lee"_s, u"dl@example.com"_s}, {u"Bob"_s, std::nullopt}};
        auto segment = [](const QString &profile) {
            TranscriptSegment s;
            s.speaker = u"Speaker"_s;
            s.speakerProfileId = profile;
            return s;
        };
        m.transcript = Transcript{{segment(u"P1"_s), segment(u"P2"_s), segment(u"P1"_s)}};
        // "P1" is listed twice in the meeting's speakers. The rename changes the first of its
        // entries and leaves the third one as "Speaker 1", which the last comparison of this test
        // records.
        m.speakerProfiles = QList<MeetingSpeakerInfo>{{u"P1"_s, u"Speaker 1"_s, 30, 0}, {u"P2"_s, u"Speaker 2"_s, 20, 1},
                                                      {u"P1"_s, u"Speaker 1"_s, 10, 2}};
        QVERIFY(DurableJSON::save(QList<Meeting>{m}, libraryFile(MeetingStore::kMeetingsFileName)));
        AppState state(m_home->settings, m_home->defaults);

        state.renameSpeaker(u"P1"_s, newName, m.id);

        // Read without a flush, unlike the library: the profiles have to be on disk when
        // renameSpeaker returns.
        const QList<SpeakerProfile> profiles = SpeakerProfileStore::loadProfiles();
        QCOMPARE(profiles.size(), 2);
        QCOMPARE(profiles[0].name, newName);
        QVERIFY(profiles[0].updatedAt > kNine);
        QCOMPARE(profiles[0].attendeeEmail, email);
        QCOMPARE(profiles[1].name, u"Speaker 2"_s);
        const Meeting saved = meetingsOnDisk(state).front();
        QStringList speakers;
        for (const TranscriptSegment &s : saved.transcript->segments)
            speakers << s.speaker.value_or(QString());
        // Both lines of "P1" have the new name, and the line of "P2" between them keeps its own.
        // The lines are matched by profile id, since all three had the same speaker text.
        QCOMPARE(speakers, (QStringList{newName, u"Speaker"_s, newName}));
        QStringList entries;
        for (const MeetingSpeakerInfo &s : *saved.speakerProfiles)
            entries << s.name;
        QCOMPARE(entries, (QStringList{newName, u"Speaker 2"_s, u"Speaker 1"_s}));
    }

    void renameSpeakerWithUnknownIds()
    {
        // No such profile: the file is still written; no such meeting: the library is not.
        QVERIFY(!QFile::exists(SpeakerProfileStore::speakersFileURL()));
        AppState state(m_home->settings, m_home->defaults);
        // Both ids are unknown. The speakers file is created all the same, holding an empty list,
        // while meetings.json is not created because no meeting changed.
        state.renameSpeaker(u"nobody"_s, u"Ada"_s, QUuid::createUuid());
        QVERIFY(QFile::exists(SpeakerProfileStore::speakersFileURL()));
        QVERIFY(SpeakerProfileStore::loadProfiles().isEmpty());
        QVERIFY(!QFile::exists(libraryFile(MeetingStore::kMeetingsFileName)));

        // A file that cannot be read is never replaced.
        writeBytes(SpeakerProfileStore::speakersFileURL(), "{ not a list");
        state.renameSpeaker(u"nobody"_s, u"Ada"_s, QUuid::createUuid());
        QFile file(SpeakerProfileStore::speakersFileURL());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The profiles in a damaged file might still be rescued, so a rename must not put an empty
        // list in their place.
        QCOMPARE(file.readAll(), "{ not a list"_ba);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestAppState)
#include "TestAppState.moc"
