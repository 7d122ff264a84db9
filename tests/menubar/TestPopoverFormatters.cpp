/*
 * Checks the functions that turn meetings, times, sizes and states into the panel's texts, mostly
 * by exact string. Most tests are tables: a method ending in _data fills the rows, and the method
 * it is named after runs once per row. Times are fixed, mostly as offsets from kNow, so results
 * don't depend on when the tests run. The helpers build meetings from such offsets. File sizes
 * come from small callables passed to the functions, and only fileSystemSize touches the disk.
 */
#include <QtTest>

#include "menubar/ByteCountText.h"
#include "menubar/DurationText.h"
#include "menubar/IdleSummary.h"
#include "menubar/MeetingStartText.h"
#include "menubar/ProcessingSummary.h"
#include "menubar/RecordingSources.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

// Needed for the two status columns in steps_data, which QTest carries by meta type; the macro has
// to stand at global scope.
Q_DECLARE_METATYPE(TranscriptionStatus)
Q_DECLARE_METATYPE(InsightsStatus)

namespace {

// The instant treated as the present. It is in local time, as the clock texts are.
const QDateTime kNow(QDate(2026, 12, 10), QTime(15, 0), Qt::LocalTime);

// A negative startsIn gives a meeting that has already started. Without a title the id serves as
// one, and each meeting lasts 1800 s, half an hour.
UpcomingMeeting upcoming(const QString &id, qint64 startsIn, const QString &title = {})
{
    UpcomingMeeting meeting;
    meeting.id = id;
    meeting.title = title.isEmpty() ? id : title;
    meeting.startDate = kNow.addSecs(startsIn);
    meeting.endDate = meeting.startDate.addSecs(1800);
    return meeting;
}

// Reduces meetings to their ids in order, so one comparison covers which meetings were picked and
// how they are sorted.
QStringList ids(const QList<UpcomingMeeting> &meetings)
{
    QStringList list;
    for (const UpcomingMeeting &meeting : meetings)
        list << meeting.id;
    return list;
}

// A negative length leaves endedAt unset, for a recording that has not ended, while 0 gives an end
// equal to the start. The audio path need not exist, since the tests using it supply the size
// themselves.
Meeting recorded(qint64 seconds, bool withMicFile = true)
{
    Meeting meeting;
    // A fresh id on each call keeps two recordings apart when shownMeeting looks one up.
    meeting.id = QUuid::createUuid();
    meeting.title = u"Design review"_s;
    meeting.startedAt = kNow;
    if (seconds >= 0)
        meeting.endedAt = kNow.addSecs(seconds);
    if (withMicFile)
        meeting.micAudioURL = QUrl::fromLocalFile(u"/recordings/a.m4a"_s);
    return meeting;
}

} // namespace

// The panel's texts: relative starts, clocks, lengths, sizes, steps, tiles.
class TestPopoverFormatters : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void relativeStart_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("text");
        // Minutes are rounded up, towards the later minute: -60 s is exactly -1, -20 s becomes 0,
        // and 30 s becomes 1. Zero and below read "now".
        QTest::newRow("a minute ago") << -60LL << -1 << "now";
        QTest::newRow("20 s ago") << -20LL << 0 << "now";
        QTest::newRow("exactly now") << 0LL << 0 << "now";
        QTest::newRow("30 s") << 30LL << 1 << "in 1 min";
        QTest::newRow("60 s") << 60LL << 1 << "in 1 min";
        // One second past a full minute already counts as the next: 61 / 60 rounds up to 2.
        QTest::newRow("61 s") << 61LL << 2 << "in 2 min";
        QTest::newRow("59 min") << 3540LL << 59 << "in 59 min";
        // 3541 s rounds up to 60 minutes, where the text changes to hours. Minutes of zero are
        // left out, so it is "in 1h" and not "in 1h 0m".
        QTest::newRow("59 min 1 s") << 3541LL << 60 << "in 1h";
        QTest::newRow("90 min") << 5400LL << 90 << "in 1h 30m";
        QTest::newRow("120 min") << 7200LL << 120 << "in 2h";
        QTest::newRow("121 min") << 7260LL << 121 << "in 2h 1m";
        // There is no unit above hours: 1500 minutes stay 25 hours.
        QTest::newRow("25 h") << 90000LL << 1500 << "in 25h";
    }

    void relativeStart()
    {
        QFETCH(qint64, seconds);
        QFETCH(int, minutes);
        QFETCH(QString, text);
        QCOMPARE(MeetingStartText::minutesUntilStart(kNow.addSecs(seconds), kNow), minutes);
        QCOMPARE(MeetingStartText::relativeStartText(kNow.addSecs(seconds), kNow), text);
    }

    void clockTimes_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("clock");
        QTest::addColumn<QString>("start");
        // The 12-hour clock has no hour 0: five past midnight is 12:05 AM, and noon is 12:00 PM.
        QTest::newRow("midnight") << QTime(0, 5) << "12:05" << "12:05 AM";
        QTest::newRow("morning") << QTime(9, 30) << "9:30" << "9:30 AM";
        QTest::newRow("noon") << QTime(12, 0) << "12:00" << "12:00 PM";
        QTest::newRow("afternoon") << QTime(14, 30) << "2:30" << "2:30 PM";
        QTest::newRow("evening") << QTime(23, 59) << "11:59" << "11:59 PM";
    }

    void clockTimes()
    {
        QFETCH(QTime, time);
        QFETCH(QString, clock);
        QFETCH(QString, start);
        const QDateTime moment(QDate(2026, 12, 10), time, Qt::LocalTime);
        QCOMPARE(MeetingStartText::clockTime(moment), clock);
        QCOMPARE(MeetingStartText::startTimeText(moment), start);
        QCOMPARE(MeetingStartText::timeRange(moment, moment.addSecs(1800)),
                 clock + u" \u2014 "_s + MeetingStartText::clockTime(moment.addSecs(1800)));
    }

    void headerSubline_data()
    {
        QTest::addColumn<std::optional<qint64>>("prompt");
        QTest::addColumn<QList<qint64>>("upcoming");
        QTest::addColumn<QString>("line");
        using Starts = QList<qint64>;
        // An offered prompt takes precedence over the upcoming list. Its wording spells out
        // "minute" and needs the singular for 1.
        QTest::newRow("prompt in 30 s") << std::optional<qint64>(30) << Starts{30} << "Meeting in 1 minute";
        QTest::newRow("prompt started 20 s ago") << std::optional<qint64>(-20) << Starts{} << "Meeting starting now";
        // 90 s round up to 2, the plural form.
        QTest::newRow("prompt in 90 s") << std::optional<qint64>(90) << Starts{90, 600} << "Meeting in 2 minutes";
        QTest::newRow("next in 45 s") << std::optional<qint64>() << Starts{45, 900} << "Next: Standup in 1 min";
        // This line stays in minutes, unlike relativeStartText, which gives "in 1h" for 60
        // minutes.
        QTest::newRow("next in an hour") << std::optional<qint64>() << Starts{3600} << "Next: Standup in 60 min";
        // Only the first upcoming meeting is considered: it has started, so the line is idle even
        // though another begins in 600 s.
        QTest::newRow("first started") << std::optional<qint64>() << Starts{-60, 600} << "Calendar idle";
        QTest::newRow("nothing") << std::optional<qint64>() << Starts{} << "Calendar idle";
    }

    void headerSubline()
    {
        QFETCH(std::optional<qint64>, prompt);
        QFETCH(QList<qint64>, upcoming);
        QFETCH(QString, line);
        QList<UpcomingMeeting> meetings;
        // The local list named upcoming hides the helper function, so the helper is reached
        // through the global scope.
        for (qint64 start : upcoming)
            meetings << ::upcoming(u"m%1"_s.arg(meetings.size()), start, u"Standup"_s);
        const std::optional<UpcomingMeeting> offered =
            prompt ? std::optional(::upcoming(u"p"_s, *prompt)) : std::nullopt;
        QCOMPARE(IdleSummary::headerSubline(offered, meetings, kNow), line);
    }

    // Guards the way the line is put together. Chained arg() calls would take the %1 inside the
    // title as the next place to fill and put the 5 there.
    void titlesAreShownAsTheyAre()
    {
        // A title that looks like a placeholder stays as it is.
        QCOMPARE(IdleSummary::headerSubline(std::nullopt, {upcoming(u"a"_s, 300, u"Plan %2 of %1"_s)}, kNow),
                 u"Next: Plan %2 of %1 in 5 min"_s);
    }

    void upNext_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QStringList>("shown");
        // At most three meetings are listed, and the offered one is dropped before the cut:
        // without m1, m3 moves up to fill the third place.
        QTest::newRow("five, second offered") << 5 << "m1" << QStringList{u"m0"_s, u"m2"_s, u"m3"_s};
        QTest::newRow("five, none offered") << 5 << "" << QStringList{u"m0"_s, u"m1"_s, u"m2"_s};
        QTest::newRow("only the offered one") << 1 << "m0" << QStringList{};
        QTest::newRow("two") << 2 << "" << QStringList{u"m0"_s, u"m1"_s};
        QTest::newRow("empty") << 0 << "" << QStringList{};
    }

    void upNext()
    {
        QFETCH(int, count);
        QFETCH(QString, prompt);
        QFETCH(QStringList, shown);
        QList<UpcomingMeeting> meetings;
        for (int i = 0; i < count; ++i)
            meetings << upcoming(u"m%1"_s.arg(i), 60 * (i + 1));
        // An empty prompt means no meeting is offered. Otherwise the offered meeting starts at 0 s
        // while its namesake in the list starts later, so leaving it out can't depend on equal
        // start times.
        const std::optional<UpcomingMeeting> offered =
            prompt.isEmpty() ? std::nullopt : std::optional(upcoming(prompt, 0));
        QCOMPARE(ids(IdleSummary::upNext(meetings, offered)), shown);
    }

    void elapsed_data()
    {
        QTest::addColumn<RecordingState>("state");
        QTest::addColumn<qint64>("milliseconds");
        QTest::addColumn<QString>("text");
        const RecordingState recording = RecordingState::recording(kNow);
        QTest::newRow("start") << recording << 0LL << "0:00";
        // Milliseconds are cut and not rounded, so 59.9 s still shows 0:59.
        QTest::newRow("59.9 s") << recording << 59900LL << "0:59";
        QTest::newRow("60 s") << recording << 60000LL << "1:00";
        // Minutes run on past 60 with no hours part: 4503 s are 75 * 60 + 3.
        QTest::newRow("75 min 3 s") << recording << 4503000LL << "75:03";
        QTest::newRow("2 h 5 min") << recording << 7500000LL << "125:00";
        // A tick slightly before the recorded start must give zero, not a negative time.
        QTest::newRow("tick before start") << recording << -400LL << "0:00";
        // Outside the recording state the given time is ignored, here 90 s in each of the three
        // rows.
        QTest::newRow("idle") << RecordingState::idle() << 90000LL << "0:00";
        QTest::newRow("processing") << RecordingState::processing() << 90000LL << "0:00";
        QTest::newRow("requesting") << RecordingState::requestingPermission() << 90000LL << "0:00";
    }

    void elapsed()
    {
        QFETCH(RecordingState, state);
        QFETCH(qint64, milliseconds);
        QFETCH(QString, text);
        QCOMPARE(DurationText::elapsed(state, kNow.addMSecs(milliseconds)), text);
    }

    void lengths_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("shortForm");
        QTest::addColumn<QString>("clockForm");
        // The short form drops the seconds, so 42 s become 0m; the clock form keeps them.
        QTest::newRow("under a minute") << 42LL << "0m" << "0:42";
        QTest::newRow("754 s") << 754LL << "12m" << "12:34";
        QTest::newRow("42 min 5 s") << 2525LL << "42m" << "42:05";
        QTest::newRow("3599 s") << 3599LL << "59m" << "59:59";
        QTest::newRow("3600 s") << 3600LL << "1h 0m" << "1:00:00";
        // 3909 s are 3600 + 5 * 60 + 9. The minutes are padded to two digits in the clock form
        // once hours are shown, but not in the short form.
        QTest::newRow("1 h 5 min 9 s") << 3909LL << "1h 5m" << "1:05:09";
        // Hours are not wrapped into days.
        QTest::newRow("26 h") << 93600LL << "26h 0m" << "26:00:00";
    }

    void lengths()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, shortForm);
        QFETCH(QString, clockForm);
        QCOMPARE(DurationText::shortLength(seconds), shortForm);
        QCOMPARE(DurationText::clockLength(seconds), clockForm);
        // Ties the lengths to a meeting: an end that many seconds after the start must give the
        // same number back.
        QCOMPARE(DurationText::recordedSeconds(recorded(seconds)), std::optional<qint64>(seconds));
    }

    void recordedLengthNeedsAnEndAfterTheStart()
    {
        QCOMPARE(DurationText::recordedSeconds(recorded(-1)), std::nullopt); // no end yet
        // A zero length counts as no length, the same as a missing end or one before the start.
        QCOMPARE(DurationText::recordedSeconds(recorded(0)), std::nullopt);
        Meeting backwards = recorded(0);
        backwards.endedAt = kNow.addSecs(-30);
        QCOMPARE(DurationText::recordedSeconds(backwards), std::nullopt);
        Meeting fraction = recorded(0);
        fraction.endedAt = kNow.addMSecs(59999);
        // 59999 ms are cut to 59 whole seconds, not rounded up to 60.
        QCOMPARE(DurationText::recordedSeconds(fraction), std::optional<qint64>(59));
    }

    void byteCounts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Zero is written as a word; any other small size counts as at least 1 KB, as the 12 bytes
        // show.
        QTest::newRow("empty") << 0LL << "Zero KB";
        QTest::newRow("a few bytes") << 12LL << "1 KB";
        // Units are decimal, 1000 bytes to a KB, and rounded to whole KB: 1.499 becomes 1.
        QTest::newRow("1,499 bytes") << 1499LL << "1 KB";
        QTest::newRow("842 KB") << 842000LL << "842 KB";
        QTest::newRow("999,499 bytes") << 999499LL << "999 KB";
        // The unit follows the rounded value: 999.5 KB round to 1000, which is written as 1 MB and
        // never as "1000 KB".
        QTest::newRow("999,500 bytes") << 999500LL << "1 MB";
        QTest::newRow("1 MB") << 1000000LL << "1 MB";
        // Megabytes keep one decimal, 12.345678 to 12.3, but a zero decimal is left out, as in "1
        // MB".
        QTest::newRow("12.3 MB") << 12345678LL << "12.3 MB";
        // MB is the largest unit used, with a comma between thousands.
        QTest::newRow("gigabyte in MB") << 1234500000LL << "1,234.5 MB";
    }

    void byteCounts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(ByteCountText::format(bytes), text);
    }

    void shownMeeting()
    {
        const Meeting newest = recorded(60);
        const Meeting older = recorded(120);
        // The newest meeting comes first; the fallback below expects this order.
        const QList<Meeting> library{newest, older};
        QCOMPARE(ProcessingSummary::shownMeeting(older.id, library)->id, older.id);
        // An id no meeting has falls back to the newest meeting.
        QCOMPARE(ProcessingSummary::shownMeeting(QUuid::createUuid(), library)->id, newest.id);
        QCOMPARE(ProcessingSummary::shownMeeting(std::nullopt, library)->id, newest.id);
        // With an empty library there is nothing to fall back to, so even a given id yields no
        // meeting.
        QCOMPARE(ProcessingSummary::shownMeeting(older.id, {}), std::nullopt);
    }

    void steps_data()
    {
        QTest::addColumn<TranscriptionStatus>("transcription");
        QTest::addColumn<InsightsStatus>("insights");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("transcribing");
        // Step states travel as plain int, so StepState needs no meta type declaration; steps()
        // casts them back.
        QTest::addColumn<int>("transcribingState");
        QTest::addColumn<QString>("summarizing");
        QTest::addColumn<int>("summarizingState");
        using S = ProcessingSummary::StepState;
        // An empty status stands for no status word at all.
        QTest::newRow("queued") << TranscriptionStatus::pending << InsightsStatus::pending << "" << "queued"
                                << int(S::pending) << "queued" << int(S::pending);
        // While transcription still runs the word is "in progress", even though the insights are
        // already marked as generating.
        QTest::newRow("transcribing") << TranscriptionStatus::transcribing << InsightsStatus::generating << "in progress"
                                      << "in progress" << int(S::active) << "in progress" << int(S::active);
        // "almost there" appears once transcription is done and only the summary is being made.
        QTest::newRow("summarizing") << TranscriptionStatus::done << InsightsStatus::generating << "almost there"
                                     << "complete" << int(S::done) << "in progress" << int(S::active);
        QTest::newRow("done") << TranscriptionStatus::done << InsightsStatus::done << "" << "complete" << int(S::done)
                              << "complete" << int(S::done);
        QTest::newRow("failed") << TranscriptionStatus::failed << InsightsStatus::failed << "" << "failed"
                                << int(S::failed) << "failed" << int(S::failed);
        // A skipped summary shares the pending state with a queued one; only the text tells them
        // apart.
        QTest::newRow("skipped") << TranscriptionStatus::done << InsightsStatus::skipped << "" << "complete"
                                 << int(S::done) << "skipped" << int(S::pending);
    }

    void steps()
    {
        QFETCH(TranscriptionStatus, transcription);
        QFETCH(InsightsStatus, insights);
        QFETCH(QString, status);
        QFETCH(QString, transcribing);
        QFETCH(int, transcribingState);
        QFETCH(QString, summarizing);
        QFETCH(int, summarizingState);
        Meeting meeting = recorded(754);
        meeting.transcriptionStatus = transcription;
        meeting.insightsStatus = insights;
        // value_or turns a missing word into an empty string, to match the table's way of writing
        // it.
        QCOMPARE(ProcessingSummary::statusWord(meeting).value_or(QString()), status);
        // Stands in for the file system with a fixed size, so the first step can expect "12.3 MB",
        // next to 754 s as "12:34".
        const auto size = [](const QUrl &) { return std::optional<qint64>(12345678); };
        using Step = ProcessingSummary::Step;
        using S = ProcessingSummary::StepState;
        // The captured step is done in each row, whatever the two statuses are; only the other two
        // steps follow them.
        const QList<Step> expected{
            {u"Audio captured"_s, u"12.3 MB \u00B7 12:34"_s, S::done},
            {u"Transcribing"_s, transcribing, S(transcribingState)},
            {u"Summarizing"_s, summarizing, S(summarizingState)},
        };
        QCOMPARE(ProcessingSummary::steps(meeting, size), expected);
        QCOMPARE(ProcessingSummary::statusWord(std::nullopt), std::nullopt);
    }

    void capturedSub_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<bool>("micFile");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("sub");
        QTest::addColumn<QString>("beside");
        // The line under the step uses the clock form of the length, while the text beside the
        // title uses the short form.
        QTest::newRow("size and length") << 754LL << true << true << "842 KB \u00B7 12:34" << "\u00B7 12m";
        // When the size can't be had, the dot that would separate it goes too. The same holds for
        // a missing length two rows down.
        QTest::newRow("unreadable file") << 754LL << true << false << "12:34" << "\u00B7 12m";
        QTest::newRow("no file") << 3600LL << false << true << "1:00:00" << "\u00B7 1h 0m";
        QTest::newRow("not ended") << -1LL << true << true << "842 KB" << "";
        // With neither part the line is empty, and there is no text beside the title.
        QTest::newRow("neither") << -1LL << false << true << "" << "";
    }

    void capturedSub()
    {
        QFETCH(qint64, seconds);
        QFETCH(bool, micFile);
        QFETCH(bool, readable);
        QFETCH(QString, sub);
        QFETCH(QString, beside);
        const Meeting meeting = recorded(seconds, micFile);
        // Ignores the URL it is given and reports either a fixed size or none, so the unreadable
        // case needs no real file.
        const auto size = [readable](const QUrl &) { return readable ? std::optional<qint64>(842000) : std::nullopt; };
        QCOMPARE(ProcessingSummary::capturedSub(meeting, size), sub);
        QCOMPARE(ProcessingSummary::lengthBesideTitle(meeting).value_or(QString()), beside);
    }

    void fileSystemSize()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"mic.m4a"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2048, 'x'));
        // Closing flushes the buffered bytes; before that the size on disk could still be short of
        // 2048.
        file.close();
        QCOMPARE(ProcessingSummary::fileSystemSize(QUrl::fromLocalFile(path)), std::optional<qint64>(2048));
        // A missing file, a directory and a URL that isn't local all give no size, not 0 or an
        // error.
        QCOMPARE(ProcessingSummary::fileSystemSize(QUrl::fromLocalFile(dir.filePath(u"gone.m4a"_s))), std::nullopt);
        QCOMPARE(ProcessingSummary::fileSystemSize(QUrl::fromLocalFile(dir.path())), std::nullopt);
        QCOMPARE(ProcessingSummary::fileSystemSize(QUrl(u"https://example.com/a.m4a"_s)), std::nullopt);
    }

    void sourceTiles_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("healthy");
        QTest::addColumn<QString>("micSub");
        QTest::addColumn<QString>("systemSub");
        QTest::addColumn<QString>("micName");
        QTest::newRow("healthy") << "USB Headset" << true << "USB Headset" << "USB Headset"
                                 << "microphone: USB Headset, recording";
        QTest::newRow("failing") << "USB Headset" << false << "issue \u00B7 USB Headset" << "issue \u00B7 USB Headset"
                                 << "microphone: USB Headset, not recording";
        // An empty device name is replaced by a default that differs between the two tiles.
        QTest::newRow("no name") << "" << true << "Default input" << "Default output" << "microphone: Default input, recording";
        // The spoken name leaves out the "issue" prefix and says "not recording" instead, so the
        // state isn't carried by colour or prefix alone.
        QTest::newRow("no name, failing") << "" << false << "issue \u00B7 Default input" << "issue \u00B7 Default output"
                                          << "microphone: Default input, not recording";
    }

    void sourceTiles()
    {
        QFETCH(QString, device);
        QFETCH(bool, healthy);
        QFETCH(QString, micSub);
        QFETCH(QString, systemSub);
        QFETCH(QString, micName);
        // Both tiles are built from the same source, so differences between them come from the
        // tile functions alone.
        const RecordingSources::Source source{device, healthy};
        const RecordingSources::Tile mic = RecordingSources::microphoneTile(source);
        const RecordingSources::Tile system = RecordingSources::systemAudioTile(source);
        QCOMPARE(mic.icon, u"mic.fill"_s);
        // The capitals are part of the label itself; SourceTile shows the text as it is given.
        QCOMPARE(mic.label, u"MICROPHONE"_s);
        QCOMPARE(system.icon, u"speaker.wave.2.fill"_s);
        QCOMPARE(system.label, u"SYSTEM AUDIO"_s);
        QCOMPARE(mic.sub, micSub);
        QCOMPARE(system.sub, systemSub);
        QCOMPARE(mic.ok, healthy);
        QCOMPARE(system.ok, healthy);
        QCOMPARE(mic.accessibleName, micName);
    }
};

// None of these tests creates a widget, so the variant without a GUI is enough.
BREVICANTO_TEST_GUILESS_MAIN(TestPopoverFormatters)
#include "TestPopoverFormatters.moc"
