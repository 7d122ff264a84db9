/*
 * Feeds hand-built meetings to static functions and compares what they return, so no row widget is
 * ever created. Each slot with a _data twin runs once per named row, and QFETCH reads the columns
 * back by name and exact type. The meetings come from meeting(), which gives them one shared
 * identifier and a fixed UTC start, so results do not depend on the clock or the time zone of the
 * machine. Only the glyph test draws, into an in-memory image whose pixels it then measures.
 */
#include <QPainter>
#include <QtTest>

#include "design/PLColor.h"
#include "sidebar/SidebarMeetingRow.h"
#include "sidebar/SidebarStatusGlyph.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;
using Mark = SidebarStatusGlyph::Mark;

// What a sidebar meeting row says and which mark it shows, decided without a
// widget: duration and time texts, the recording rule, the folder dot, the
// speaker count, and the status glyph per transcription status.
class TestSidebarMeetingRow : public QObject
{
    Q_OBJECT

    const QUuid m_active = QUuid::createUuid();
    // Fixed, so that the AM/PM form of the expected texts does not depend on the language of the
    // machine running the test.
    const QLocale m_locale{QLocale::English, QLocale::UnitedStates};

    // The argument counts milliseconds, since it goes to addMSecs: 2700'000 gives an end 45
    // minutes after 9:41. With no value endedAt stays unset, which is how the tests describe a
    // meeting still open.
    Meeting meeting(std::optional<qint64> seconds) const
    {
        Meeting m;
        m.id = m_active;
        m.startedAt = QDateTime(QDate(2026, 3, 4), QTime(9, 41), QTimeZone::utc());
        if (seconds)
            m.endedAt = m.startedAt.addMSecs(*seconds);
        return m;
    }

private Q_SLOTS:
    void durationText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << u"0s"_s;
        // The fraction is dropped, not rounded: 59.9 must not become 60 and tip over into "1m".
        QTest::newRow("cut toward zero") << 59.9 << u"59s"_s;
        QTest::newRow("one minute") << 60.0 << u"1m"_s;
        // From one minute on the seconds vanish from the text: 119 s is 1 min 59 s and shows as
        // 1m.
        QTest::newRow("119 s") << 119.0 << u"1m"_s;
        QTest::newRow("just under an hour") << 3599.0 << u"59m"_s;
        // Once there are hours the minutes stay even when they are zero, unlike the seconds after
        // a full minute.
        QTest::newRow("one hour") << 3600.0 << u"1h 0m"_s;
        QTest::newRow("an hour and a half") << 5400.0 << u"1h 30m"_s;
        // 7559 = 2 x 3600 + 5 x 60 + 59, and the last 59 are dropped.
        QTest::newRow("2 h 5 min 59 s") << 7559.0 << u"2h 5m"_s;
        QTest::newRow("not folded into days") << 90000.0 << u"25h 0m"_s;
        // A negative length is neither clamped to zero nor hidden; it keeps its sign.
        QTest::newRow("end before start") << -5.0 << u"-5s"_s;
    }

    void durationText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(SidebarMeetingRow::durationText(seconds), text);
    }

    void timeText_data()
    {
        QTest::addColumn<std::optional<qint64>>("durationMs");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QString>("text");
        QTest::newRow("ended") << std::optional<qint64>(2700'000) << false << u"9:41\u202fAM · 45m"_s;
        // An end time wins over the recording flag: the row shows the length, 59.9 s cut to 59s,
        // and not "Recording".
        QTest::newRow("ended, still marked active") << std::optional<qint64>(59'900) << true << u"9:41\u202fAM · 59s"_s;
        QTest::newRow("open, not recording") << std::optional<qint64>() << false << u"9:41\u202fAM"_s;
        QTest::newRow("open, recording") << std::optional<qint64>() << true << u"9:41\u202fAM · Recording"_s;
    }

    void timeText()
    {
        QFETCH(std::optional<qint64>, durationMs);
        QFETCH(bool, recording);
        QFETCH(QString, text);
        QString shown = SidebarMeetingRow::timeText(meeting(durationMs), recording, QTimeZone::utc(), m_locale);
        // The locale data decides between a plain and a narrow space before AM.
        shown.replace(u' ', u'\u202f');
        // The replacement above turned every plain space narrow, including the two around the dot.
        // This puts those two back, so that only the space before AM is narrow, as in the expected
        // texts.
        shown.replace(u"\u202f·\u202f"_s, u" · "_s);
        QCOMPARE(shown, text);
        // Without a language the time keeps to hours and minutes.
        QVERIFY(SidebarMeetingRow::timeText(meeting(durationMs), recording, QTimeZone::utc(), QLocale::c())
                    .startsWith(u"9:41 AM"_s));
    }

    void activeRecordingRule_data()
    {
        QTest::addColumn<bool>("sameMeeting");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("active");
        // The column is declared as int, so the enum travels as its number and the test casts it
        // back.
        const auto kind = [](RecordingState::Kind k) { return int(k); };
        QTest::newRow("recording this") << true << kind(RecordingState::Kind::recording) << true;
        QTest::newRow("recording another") << false << kind(RecordingState::Kind::recording) << false;
        QTest::newRow("processing this") << true << kind(RecordingState::Kind::processing) << false;
        QTest::newRow("asking permission") << true << kind(RecordingState::Kind::requestingPermission) << false;
        QTest::newRow("error") << true << kind(RecordingState::Kind::error) << false;
        QTest::newRow("idle") << true << kind(RecordingState::Kind::idle) << false;
    }

    void activeRecordingRule()
    {
        QFETCH(bool, sameMeeting);
        QFETCH(int, kind);
        QFETCH(bool, active);
        RecordingState state;
        state.kind = RecordingState::Kind(kind);
        // A fresh identifier stands for another meeting being recorded; it cannot match the one
        // meeting() hands out.
        const std::optional<QUuid> activeId = sameMeeting ? m_active : QUuid::createUuid();
        QCOMPARE(SidebarMeetingRow::isActiveRecording(meeting({}), activeId, state), active);
        // With no active meeting the answer is no, even though the state says recording. Both the
        // identifier and the state have to agree.
        QVERIFY(!SidebarMeetingRow::isActiveRecording(meeting({}), std::nullopt, RecordingState::recording({})));
    }

    void folderDotAndSpeakers()
    {
        MeetingFolder seventh;
        seventh.id = u"f"_s;
        seventh.colorIndex = 7;
        MeetingFolder later = seventh;
        later.colorIndex = 3;
        Meeting m = meeting(60'000);
        // The meeting has no folder yet, so there is no dot. The next check names a folder that is
        // not in the list, which gives no dot either.
        QCOMPARE(SidebarMeetingRow::folderColorIndex(m, {seventh}), std::nullopt);
        m.folderId = u"gone"_s;
        QCOMPARE(SidebarMeetingRow::folderColorIndex(m, {seventh}), std::nullopt);
        m.folderId = u"f"_s;
        // The first folder with the identifier; index 7 is the second palette colour.
        QCOMPARE(SidebarMeetingRow::folderColorIndex(m, {seventh, later}), 7);
        QCOMPARE(PLColor::speakerToken(7), PLColorToken::spk2);

        // Pairs of stored count and shown count. Nothing is shown for an unknown count, for 0 or
        // for 1; from 2 on the number appears as it is.
        const QList<std::pair<std::optional<int>, std::optional<int>>> speakers{
            {std::nullopt, std::nullopt}, {0, std::nullopt}, {1, std::nullopt}, {2, 2}, {9, 9}};
        for (const auto &[count, shown] : speakers) {
            m.speakerCount = count;
            QCOMPARE(SidebarMeetingRow::shownSpeakerCount(m), shown);
        }
    }

    void glyphPerStatus_data()
    {
        QTest::addColumn<TranscriptionStatus>("status");
        QTest::addColumn<Mark>("mark");
        QTest::newRow("pending") << TranscriptionStatus::pending << Mark::pending;
        QTest::newRow("transcribing") << TranscriptionStatus::transcribing << Mark::transcribing;
        QTest::newRow("done") << TranscriptionStatus::done << Mark::done;
        QTest::newRow("failed") << TranscriptionStatus::failed << Mark::failed;
    }

    void glyphPerStatus()
    {
        QFETCH(TranscriptionStatus, status);
        QFETCH(Mark, mark);
        Meeting m = meeting({});
        m.transcriptionStatus = status;
        // Only the transcription counts, not the other stages.
        m.diarizationStatus = DiarizationStatus::failed;
        // Both other stages fail in every row, so a glyph that looked at them would show the wrong
        // mark for pending, transcribing and done.
        m.insightsStatus = InsightsStatus::failed;
        QCOMPARE(SidebarStatusGlyph::mark(m, false), mark);
        // While it records, the red dot, whatever the status.
        QCOMPARE(SidebarStatusGlyph::mark(m, true), Mark::recording);

        // Every mark stays inside its 18 x 18 square (the halo at its largest too).
        for (const Mark drawn : {mark, Mark::recording}) {
            // Larger than the mark on all sides, so that ink outside the permitted square lands on
            // the canvas and is found instead of being clipped away.
            QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
            canvas.fill(Qt::transparent);
            QPainter painter(&canvas);
            SidebarStatusGlyph::paint(painter, QPointF(20, 20), drawn, 0.0);
            // Painting has to be finished before the pixels are read.
            painter.end();
            // Starts as a null rectangle, and uniting that with a pixel gives just the pixel. The
            // loop thus grows it to the bounding box of all ink, and it stays empty if nothing was
            // drawn.
            QRect inked;
            for (int y = 0; y < canvas.height(); ++y)
                for (int x = 0; x < canvas.width(); ++x)
                    if (qAlpha(canvas.pixel(x, y)) > 0)
                        inked |= QRect(x, y, 1, 1);
            QVERIFY2(!inked.isEmpty(), "the mark draws something");
            // Around the centre (20, 20) the square reaches 9 to each side: from 11 up to but not
            // including 29, so pixels 11 to 28 may carry ink.
            QVERIFY2(QRect(11, 11, 18, 18).contains(inked), qPrintable(u"inked %1,%2 %3x%4"_s.arg(inked.x())
                                                                           .arg(inked.y())
                                                                           .arg(inked.width())
                                                                           .arg(inked.height())));
        }
    }
};

// The class with Q_OBJECT is declared in a .cpp, so the moc output has to be included below it.
BREVICANTO_TEST_MAIN(TestSidebarMeetingRow)
#include "TestSidebarMeetingRow.moc"
