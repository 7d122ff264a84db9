/*
 * Checks the functions that turn a meeting into the strings and numbers of its list row. They are
 * called directly with hand-built meetings, so no widget, file or application state takes part.
 * Durations, previews and speakers run from tables of input and expected output; titles, dates,
 * folders and the recording dot are checked one by one. The time zone and locale are passed in,
 * which keeps the expected dates the same on every machine.
 */
#include <QtTest>

#include "detail/MeetingRowText.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

// What a meeting list row says: duration, preview, title, start, folder badge,
// speakers and the recording dot.
class TestMeetingRowText : public QObject
{
    Q_OBJECT

    static Meeting lasting(qint64 milliseconds)
    {
        // Builds a meeting with a fixed start and an end that many milliseconds later. The
        // smallest qint64 means "no end": it leaves endedAt unset, and adding it to a date would
        // make no sense.
        Meeting m;
        m.startedAt = QDateTime(QDate(2026, 3, 4), QTime(14, 5), QTimeZone::utc());
        if (milliseconds != std::numeric_limits<qint64>::min())
            m.endedAt = m.startedAt.addMSecs(milliseconds);
        return m;
    }

    static QList<MeetingSpeakerInfo> profiles(int count)
    {
        QList<MeetingSpeakerInfo> list;
        // The colour indexes start at 6 and not 0, so that a row using a profile's position
        // instead of its stored index would be noticed.
        for (int i = 0; i < count; ++i)
            list.append({u"p%1"_s.arg(i), u"Speaker %1"_s.arg(i), 10.0, qint64(i + 6)});
        return list;
    }

private Q_SLOTS:
    void duration_data()
    {
        QTest::addColumn<qint64>("milliseconds");
        QTest::addColumn<QString>("text");
        const QString dash = u"\u2014"_s;
        QTest::newRow("no end") << std::numeric_limits<qint64>::min() << dash;
        // An end at or before the start gives the same dash as a missing end, not a negative time
        // or "0s".
        QTest::newRow("ends before it starts") << qint64(-60000) << dash;
        QTest::newRow("ends as it starts") << qint64(0) << dash;
        // Seconds under a minute, as the sidebar shows the same meeting.
        QTest::newRow("under a second") << qint64(999) << u"0s"_s;
        // Parts of a unit are cut off, not rounded: 59999 ms is "59s" and not "1m".
        QTest::newRow("59 s") << qint64(59999) << u"59s"_s;
        QTest::newRow("one minute") << qint64(60000) << u"1m"_s;
        QTest::newRow("45 min") << qint64(45 * 60000) << u"45m"_s;
        // 3599 s is 59 min 59 s. The seconds are dropped once there are minutes, which gives
        // "59m".
        QTest::newRow("3599 s") << qint64(3599000) << u"59m"_s;
        // From one hour on the minutes are written even when they are zero.
        QTest::newRow("3600 s") << qint64(3600000) << u"1h 0m"_s;
        QTest::newRow("1 h 5 min") << qint64(3900000) << u"1h 5m"_s;
        QTest::newRow("2 h 5 min 30 s") << qint64((2 * 3600 + 5 * 60 + 30) * 1000) << u"2h 5m"_s;
    }

    void duration()
    {
        QFETCH(qint64, milliseconds);
        QFETCH(QString, text);
        QCOMPARE(MeetingRowText::durationText(lasting(milliseconds)), text);
    }

    void preview_data()
    {
        QTest::addColumn<std::optional<QString>>("summary");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<std::optional<QString>>("preview");
        // A summary with text hides the notes, and the white space around it is trimmed.
        QTest::newRow("summary wins") << std::optional(u"  Shipped.\n"_s) << u"notes"_s
                                      << std::optional(u"Shipped."_s);
        // A summary of white space alone counts as missing. The notes are trimmed at their ends
        // only: the heading marks and the line break inside stay.
        QTest::newRow("blank summary, notes") << std::optional(u" \n\t "_s) << u"\n## Notes\nbody \n"_s
                                              << std::optional(u"## Notes\nbody"_s);
        QTest::newRow("no insights, notes") << std::optional<QString>() << u"typed"_s << std::optional(u"typed"_s);
        QTest::newRow("both blank") << std::optional(u"  "_s) << u"\n \n"_s << std::optional<QString>();
        QTest::newRow("nothing") << std::optional<QString>() << QString() << std::optional<QString>();
    }

    void preview()
    {
        QFETCH(std::optional<QString>, summary);
        QFETCH(QString, notes);
        QFETCH(std::optional<QString>, preview);
        Meeting m;
        // Without a summary the meeting gets no insights at all, which is a different case from
        // insights with a blank summary.
        if (summary)
            m.insights = MeetingInsights{.summary = summary};
        m.notes = notes;
        QCOMPARE(MeetingRowText::previewText(m), preview);
    }

    void titleStartAndFolder()
    {
        Meeting m = lasting(0);
        // Only an empty title is replaced. A title of three spaces is kept as it is.
        QCOMPARE(MeetingRowText::title(m), u"Untitled meeting"_s);
        m.title = u"   "_s;
        QCOMPARE(MeetingRowText::title(m), u"   "_s);

        const QLocale us(u"en_US"_s);
        QCOMPARE(MeetingRowText::dateText(m.startedAt, QTimeZone::utc(), us), u"Wed, Mar 4 \u2022 2:05 PM"_s);
        // The time zone's clock: 14:05 UTC is 09:05 in New York.
        QCOMPARE(MeetingRowText::dateText(m.startedAt, QTimeZone("America/New_York"), us),
                 u"Wed, Mar 4 \u2022 9:05 AM"_s);

        const QList<MeetingFolder> folders = MeetingFolder::defaults();
        QVERIFY(!MeetingRowText::folder(m, folders));
        m.folderId = u"hiring"_s;
        QCOMPARE(MeetingRowText::folder(m, folders)->name, u"Hiring"_s);
        // A meeting can keep the id of a folder that is no longer in the list. It then has no
        // badge, just like a meeting without a folder.
        m.folderId = u"deleted"_s;
        QVERIFY(!MeetingRowText::folder(m, folders));
    }

    void speakers_data()
    {
        QTest::addColumn<int>("profiles");
        QTest::addColumn<std::optional<int>>("count");
        QTest::addColumn<int>("dots");
        QTest::addColumn<QString>("overflow");
        QTest::addColumn<QString>("countText");
        // Profiles win over the plain count: with five of them the 9 is ignored and no text is
        // shown.
        QTest::newRow("five profiles") << 5 << std::optional(9) << 5 << QString() << QString();
        // At most five dots are drawn and the rest becomes a number: 6 - 5 gives "+1".
        QTest::newRow("six profiles") << 6 << std::optional<int>() << 5 << u"+1"_s << QString();
        QTest::newRow("seven profiles") << 7 << std::optional<int>() << 5 << u"+2"_s << QString();
        QTest::newRow("no profiles, two speakers") << 0 << std::optional(2) << 0 << QString() << u"2 speakers"_s;
        // A count of zero shows nothing, rather than "0 speakers".
        QTest::newRow("no profiles, zero speakers") << 0 << std::optional(0) << 0 << QString() << QString();
        QTest::newRow("nothing known") << -1 << std::optional<int>() << 0 << QString() << QString();
    }

    void speakers()
    {
        QFETCH(int, profiles);
        QFETCH(std::optional<int>, count);
        QFETCH(int, dots);
        QFETCH(QString, overflow);
        QFETCH(QString, countText);
        Meeting m;
        // A negative number leaves the profiles unset, while 0 stores an empty list. The local
        // variable hides the function of the same name, hence the this-> in the call.
        if (profiles >= 0)
            m.speakerProfiles = this->profiles(profiles);
        m.speakerCount = count;
        const MeetingRowText::Speakers speakers = MeetingRowText::speakers(m);
        QCOMPARE(speakers.dotColorIndexes.size(), dots);
        if (dots > 0)
            QCOMPARE(speakers.dotColorIndexes.first(), qint64(6));
        QCOMPARE(speakers.overflow, overflow);
        QCOMPARE(speakers.countText, countText);
    }

    void recordingDotOnlyWhileRecordingThisMeeting()
    {
        Meeting m;
        const auto recording = RecordingState::recording(QDateTime::currentDateTimeUtc());
        // The dot needs both the matching active id and a state that is recording. Each of the
        // three checks below breaks one of the two.
        QVERIFY(MeetingRowText::isRecording(m, m.id, recording));
        QVERIFY(!MeetingRowText::isRecording(m, QUuid::createUuid(), recording));
        QVERIFY(!MeetingRowText::isRecording(m, std::nullopt, recording));
        QVERIFY(!MeetingRowText::isRecording(m, m.id, RecordingState::processing()));
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestMeetingRowText)
#include "TestMeetingRowText.moc"
