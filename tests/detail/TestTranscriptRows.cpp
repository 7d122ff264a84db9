/*
 * Checks the values that transcript rows work out, the speaker count menu and the rename popover,
 * largely from tables of inputs and expected results. The row tests fill a plain struct and read
 * back a colour, a time text or a rule, with no window. The popover test goes through the disk: it
 * saves a profile file and a meeting library in a private home, builds the application state on
 * them, then types into the real field and compares both stores. The files must be written before
 * the state is constructed. The chip test passes in a callback and compares what the menu actions
 * send to it.
 */
#include <QLineEdit>
#include <QMenu>
#include <QtTest>

#include "state/Plurals.h"
#include "design/PLFilledButton.h"
#include "design/PLMotion.h"
#include "detail/BatchSegmentRow.h"
#include "detail/LiveSegmentRow.h"
#include "detail/SpeakerCountChip.h"
#include "detail/SpeakerRenamePopover.h"
#include "model/SpeakerProfileStore.h"
#include "state/AppState.h"
#include "support/PrivateAppHome.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {

// The id doubles as the name, so a test that compares display names sets the name itself
// afterwards.
MeetingSpeakerInfo rowSpeaker(const QString &id, qint64 colorIndex)
{
    return MeetingSpeakerInfo{.id = id, .name = id, .colorIndex = colorIndex};
}

// Label and profile id are separate optionals because the row rules treat them separately: a label
// without a profile still gets a colour but cannot be renamed.
TranscriptSegment rowSegment(std::optional<QString> label, std::optional<QString> profile, QString text = u"Hello"_s)
{
    return TranscriptSegment{.startTime = 1, .endTime = 2, .speaker = std::move(label),
                             .speakerProfileId = std::move(profile), .text = std::move(text)};
}

} // namespace

// The transcript's two kinds of line, the speaker count chip and the rename
// popover: colours, times, what may be renamed and what a rename saves.
class TestTranscriptRows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        PLMotion::setAnimationsEnabled(false);
        Plurals::install();
    }

    void timestamps_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << 0.0 << u"00:00"_s;
        QTest::newRow("truncated, not rounded") << 59.9 << u"00:59"_s;
        // There is no hour part, so minutes keep growing: 3725 s is 62 × 60 + 5 and gives 62:05.
        QTest::newRow("past an hour, minutes not wrapped") << 3725.0 << u"62:05"_s;
        QTest::newRow("75 minutes 3 seconds") << 4503.0 << u"75:03"_s;
        QTest::newRow("a hundred minutes") << 6000.0 << u"100:00"_s;
    }

    void timestamps()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        // Both kinds of row go through the same table, so a change to one format that is not made
        // to the other fails here.
        QCOMPARE(LiveSegmentRow{{.startTime = seconds}}.timestampText(), text);
        BatchSegmentRow batch;
        batch.segment.startTime = seconds;
        QCOMPARE(batch.timestampText(), text);
    }

    void speakerColours_data()
    {
        QTest::addColumn<TranscriptSegment>("segment");
        QTest::addColumn<std::optional<QList<MeetingSpeakerInfo>>>("speakers");
        QTest::addColumn<PLColorToken>("colour");
        // The profile p2 is listed twice on purpose: index 7 comes to spk2 and index 2 would be
        // spk3, so the result tells which entry was taken.
        const QList<MeetingSpeakerInfo> list{rowSpeaker(u"p1"_s, 0), rowSpeaker(u"p2"_s, 7), rowSpeaker(u"p2"_s, 2),
                                             rowSpeaker(u"you"_s, 4), rowSpeaker(u"neg"_s, -1)};
        // The profile's index 4 would give spk5. Getting spk1 shows that the label "You" is
        // decided before the profile is looked up.
        QTest::newRow("the local user, whatever its profile colour")
            << rowSegment(u"You"_s, u"you"_s) << std::optional(list) << PLColorToken::spk1;
        QTest::newRow("index 0") << rowSegment(u"Ann"_s, u"p1"_s) << std::optional(list) << PLColorToken::spk1;
        QTest::newRow("index 7 wraps to spk2; the first entry wins over a later one")
            << rowSegment(u"Bo"_s, u"p2"_s) << std::optional(list) << PLColorToken::spk2;
        // With six colours, -1 counts back to position 5, which is spk6. A bare C++ remainder
        // would stay at -1, so the wrap has to handle the sign.
        QTest::newRow("negative index wraps from the end") << rowSegment(u"Cy"_s, u"neg"_s) << std::optional(list)
                                                           << PLColorToken::spk6;
        // This row and the next two reach the fallback spk4 in different ways: no profile id, an
        // id that is not in the list, and no list at all.
        QTest::newRow("label without profile") << rowSegment(u"Speaker 3"_s, std::nullopt) << std::optional(list)
                                               << PLColorToken::spk4;
        QTest::newRow("profile not in the list") << rowSegment(u"Dee"_s, u"gone"_s) << std::optional(list)
                                                 << PLColorToken::spk4;
        QTest::newRow("no speaker list") << rowSegment(u"Ann"_s, u"p1"_s) << std::optional<QList<MeetingSpeakerInfo>>()
                                         << PLColorToken::spk4;
        QTest::newRow("\"you\" is not the local user") << rowSegment(u"you"_s, u"p1"_s) << std::optional(list)
                                                       << PLColorToken::spk1;
    }

    void speakerColours()
    {
        QFETCH(TranscriptSegment, segment);
        QFETCH(std::optional<QList<MeetingSpeakerInfo>>, speakers);
        QFETCH(PLColorToken, colour);
        QCOMPARE(BatchSegmentRow({segment, speakers, QUuid::createUuid(), false}).speakerColor(), colour);
    }

    void lineColoursFollowFinalityAndThePlayhead()
    {
        LiveSegmentRow live{{.text = u"so the budget"_s, .isFinal = false}};
        QCOMPARE(live.textColor(), PLColorToken::ink3Text);
        live.segment.isFinal = true;
        QCOMPARE(live.textColor(), PLColorToken::ink1);
        QCOMPARE(live.timestampColor(), PLColorToken::ink4Text);

        BatchSegmentRow line{rowSegment(std::nullopt, std::nullopt), std::nullopt, QUuid::createUuid(), false};
        QVERIFY(!line.hasLabel());
        QCOMPARE(line.textColor(), PLColorToken::ink2);
        QCOMPARE(line.timestampColor(), PLColorToken::ink3Text);
        // The same object is changed and asked again, so the colours must be worked out from the
        // current fields at each call, not kept from construction.
        line.isActive = true;
        QCOMPARE(line.textColor(), PLColorToken::ink1);
        QCOMPARE(line.timestampColor(), PLColorToken::ink1);
        line.segment.speaker = u"Speaker 2"_s;
        QVERIFY(line.hasLabel());
        // Upper case is for display; the segment itself keeps "Speaker 2".
        QCOMPARE(line.labelText(), u"SPEAKER 2"_s);
    }

    void renameRules_data()
    {
        QTest::addColumn<TranscriptSegment>("segment");
        QTest::addColumn<bool>("renamable");
        QTest::newRow("generic label with a profile") << rowSegment(u"Speaker 1"_s, u"p1"_s) << true;
        // A profile is given here so that the label alone can be the reason for the refusal.
        QTest::newRow("the local user") << rowSegment(u"You"_s, u"p1"_s) << false;
        QTest::newRow("no profile") << rowSegment(u"Speaker 1"_s, std::nullopt) << false;
    }

    void renameRules()
    {
        QFETCH(TranscriptSegment, segment);
        QFETCH(bool, renamable);
        QCOMPARE(BatchSegmentRow({segment, std::nullopt, QUuid::createUuid(), false}).canRename(), renamable);
    }

    void renamedNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<QString>>("saved");
        QTest::newRow("as typed") << u"Ann"_s << std::optional(u"Ann"_s);
        QTest::newRow("spaces around") << u"  Ann Lee  "_s << std::optional(u"Ann Lee"_s);
        QTest::newRow("tabs and line breaks") << u"\n\tBo\r\n"_s << std::optional(u"Bo"_s);
        QTest::newRow("only spaces") << u"    "_s << std::optional<QString>();
        QTest::newRow("empty") << QString() << std::optional<QString>();
    }

    void renamedNames()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<QString>, saved);
        // Comparing optionals keeps "no name" apart from an empty name: blank input must give
        // nullopt, not an empty string.
        QCOMPARE(BatchSegmentRow::renamedName(typed), saved);
    }

    // The popover renames through the real application state: the profile
    // file and the meeting's lines get the trimmed name; a blank name closes
    // the popover and changes nothing.
    void thePopoverRenamesTheSpeaker_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("pressReturn");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Return, trimmed") << u"  Ann  "_s << true << u"Ann"_s;
        QTest::newRow("Save") << u"Bo"_s << false << u"Bo"_s;
        // The expected name is the old one, which also tells the last check of the test that no
        // change signal may arrive.
        QTest::newRow("blank") << u"   "_s << true << u"Speaker 1"_s;
    }

    void thePopoverRenamesTheSpeaker()
    {
        QFETCH(QString, typed);
        QFETCH(bool, pressReturn);
        QFETCH(QString, expected);
        // Locals are destroyed in reverse order: the host with its popover goes before the state,
        // and the state before the home whose settings it was built on.
        PrivateAppHome home;
        SpeakerProfile profile;
        // This id ties together the saved profile, the meeting's speaker entry and the first
        // transcript line; a rename has to reach all of them.
        profile.id = u"P1"_s;
        profile.name = u"Speaker 1"_s;
        profile.createdAt = profile.updatedAt = QDateTime::currentDateTimeUtc();
        QDir().mkpath(QFileInfo(SpeakerProfileStore::speakersFileURL()).path());
        QVERIFY(SpeakerProfileStore::saveProfiles({profile}));
        Meeting meeting;
        meeting.title = u"Review"_s;
        // The second line, "You" without a profile, is the control: the rename must leave it
        // alone.
        meeting.transcript = Transcript{{rowSegment(u"Speaker 1"_s, u"P1"_s), rowSegment(u"You"_s, std::nullopt)}};
        meeting.speakerProfiles = QList<MeetingSpeakerInfo>{rowSpeaker(u"P1"_s, 1)};
        // The helper named the entry after its id, so it gets the name the popover is to replace.
        meeting.speakerProfiles->first().name = u"Speaker 1"_s;
        QVERIFY(home.writeMeetings({meeting}));
        AppState state(home.settings, home.defaults);
        QSignalSpy libraryChanges(&state, &AppState::meetingsChanged);

        QWidget host;
        host.show();
        auto *popover = new SpeakerRenamePopover(state, u"P1"_s, meeting.id, u"Speaker 1"_s, &host);
        // The pointer turns null when the popover is destroyed, so the wait below requires it to
        // be deleted after closing, not just hidden.
        QPointer<SpeakerRenamePopover> open(popover);
        popover->popUp(QRect(host.mapToGlobal(QPoint(10, 10)), QSize(60, 14)));
        QTRY_VERIFY(popover->isVisible());
        QCOMPARE(popover->field()->text(), u"Speaker 1"_s);
        QCOMPARE(popover->field()->placeholderText(), u"Speaker name"_s);
        // The field opens with the current name; without clearing it the typed text would be added
        // to "Speaker 1".
        popover->field()->clear();
        QTest::keyClicks(popover->field(), typed);
        if (pressReturn)
            QTest::keyClick(popover->field(), Qt::Key_Return);
        else
            QTest::mouseClick(popover->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!open);

        // For an empty list value(0) gives a default profile, so a lost file shows up as a wrong
        // name and not as a crash.
        QCOMPARE(SpeakerProfileStore::loadProfiles().value(0).name, expected);
        // The meeting is fetched again from the state because the local copy still holds the names
        // from before the rename.
        const Meeting stored = state.meeting(meeting.id).value();
        QCOMPARE(stored.transcript->segments[0].speaker, std::optional(expected));
        QCOMPARE(stored.transcript->segments[1].speaker, std::optional(u"You"_s));
        QCOMPARE(stored.speakerProfiles->first().name, expected);
        QCOMPARE(libraryChanges.isEmpty(), expected == u"Speaker 1"_s);
    }

    void theChipOffersWhatTheCountAllows_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<std::optional<DiarizationHint>>("hint");
        QTest::addColumn<bool>("fewer");
        QTest::addColumn<bool>("reset");
        QTest::addColumn<QString>("text");
        QTest::newRow("one, automatic") << 1 << std::optional<DiarizationHint>() << false << false << u"1 speaker"_s;
        // The hint says 4 while 2 were counted: the text follows the count, and Reset follows the
        // presence of a hint, whatever its number.
        QTest::newRow("two") << 2 << std::optional(DiarizationHint{4}) << false << true << u"2 speakers"_s;
        QTest::newRow("three") << 3 << std::optional<DiarizationHint>() << true << false << u"3 speakers"_s;
        QTest::newRow("hint without a number") << 5 << std::optional(DiarizationHint{}) << true << true << u"5 speakers"_s;
    }

    void theChipOffersWhatTheCountAllows()
    {
        QFETCH(int, count);
        QFETCH(std::optional<DiarizationHint>, hint);
        QFETCH(bool, fewer);
        QFETCH(bool, reset);
        QFETCH(QString, text);
        QList<std::pair<QUuid, SpeakerCountAdjustment>> asked;
        // The callback writes to a list declared before the chip, so the list outlives it.
        SpeakerCountChip chip([&](const QUuid &id, SpeakerCountAdjustment a) { asked.append({id, a}); });
        Meeting meeting;
        meeting.diarizationHint = hint;
        chip.setMeeting(meeting, count);
        QCOMPARE(chip.text(), text);
        const QList<QAction *> items = chip.menu()->actions();
        QCOMPARE(items.size(), 4);
        QCOMPARE(items[0]->text(), u"Detect more speakers"_s);
        QCOMPARE(items[1]->text(), u"Detect fewer speakers"_s);
        QVERIFY(items[2]->isSeparator());
        QCOMPARE(items[3]->text(), u"Reset to auto"_s);
        QVERIFY(items[0]->isEnabled());
        QCOMPARE(items[1]->isEnabled(), fewer);
        QCOMPARE(items[3]->isEnabled(), reset);

        // Disabled items are triggered as well. QAction ignores a trigger while it is disabled, so
        // such an item must leave no entry in the recorded list.
        for (QAction *item : {items[0], items[1], items[3]})
            item->trigger();
        using A = SpeakerCountAdjustment;
        // Built in menu order. A count of 3 without a hint gives more, fewer; a count of 2 with a
        // hint gives more, reset.
        QList<std::pair<QUuid, SpeakerCountAdjustment>> expected{{meeting.id, A::more}};
        if (fewer)
            expected.append({meeting.id, A::fewer});
        if (reset)
            expected.append({meeting.id, A::reset});
        QCOMPARE(asked, expected);
    }
};

BREVICANTO_TEST_MAIN(TestTranscriptRows)
#include "TestTranscriptRows.moc"
