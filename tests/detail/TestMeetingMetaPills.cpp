/*
 * Shows the pills for a stored meeting and checks their texts, their order and what the menu
 * writes back. open() fills a private home with one meeting, builds the state from it and then the
 * pills on the state. A change made through the menu goes into the state, and the pills follow
 * from there without being given the meeting again. The names of the speakers are also checked
 * apart from the row, on a SpeakersPill built directly from a meeting.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QtTest>

#include "state/Plurals.h"
#include "design/PLMotion.h"
#include "detail/AddMetaMenu.h"
#include "detail/MeetingMetaPills.h"
#include "detail/MetaPill.h"
#include "detail/SpeakersPill.h"
#include "state/AppState.h"
#include "support/PrivateAppHome.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {

// The id is made from the name, so two speakers in a row stay distinct as long as their names do.
MeetingSpeakerInfo speaker(const QString &name, double talk)
{
    return {u"id-"_s + name, name, talk, 0};
}

// Finds the first entry with exactly this text, or returns nullptr. The tests use that to check an
// entry's presence, and otherwise trigger the result directly.
QAction *actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

// The pills under the meeting title on the real application state: what
// they say, and what the "Add" menu does to the library.
class TestMeetingMetaPills : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateAppHome> m_home;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<MeetingMetaPills> m_pills;

    // The meeting is written first and then handed to the pills as well, so the library and the
    // row start from the same data.
    void open(const Meeting &meeting)
    {
        QVERIFY(m_home->writeMeetings({meeting}));
        m_state = std::make_unique<AppState>(m_home->settings, m_home->defaults);
        m_pills = std::make_unique<MeetingMetaPills>(*m_state);
        m_pills->setMeeting(meeting);
        m_pills->resize(900, 40);
        m_pills->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pills.get()));
    }

    static Meeting sample()
    {
        Meeting m;
        m.title = u"Review"_s;
        // Noon in local time, so that the pill reads 5 March in whatever zone the test runs.
        m.startedAt = QDateTime(QDate(2026, 3, 5), QTime(12, 0));
        return m;
    }

private Q_SLOTS:
    void initTestCase()
    {
        PLMotion::setAnimationsEnabled(false);
        // Comes before any pill is made, as the rows expect both "1 speaker" and "3 speakers".
        Plurals::install();
        // Fixes the form of the date, "Mar 5, 2026", against the language of the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void init() { m_home = std::make_unique<PrivateAppHome>(); }

    // Pills first, then the state they refer to, then the home with its settings.
    void cleanup()
    {
        m_pills.reset();
        m_state.reset();
        m_home.reset();
    }

    // One meeting is changed from row to row, and each row keeps a copy of it as it was then. The
    // order of the statements therefore matters: a row inherits what the ones before it have set.
    void speakerNames_data()
    {
        QTest::addColumn<Meeting>("meeting");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("pill");
        QTest::addColumn<QStringList>("overflow");

        Meeting m = sample();
        // Sorted by talk time, 30, 20, 10, this gives Bo, Cy, Ann. The pill has room for two names
        // and the third goes to the overflow.
        m.speakerProfiles = QList<MeetingSpeakerInfo>{speaker(u"Ann"_s, 10), speaker(u"Bo"_s, 30), speaker(u"Cy"_s, 20)};
        QTest::newRow("by talk time") << m << QStringList{u"Bo"_s, u"Cy"_s, u"Ann"_s} << u"Bo, Cy"_s
                                      << QStringList{u"Ann"_s};
        m.speakerProfiles = QList<MeetingSpeakerInfo>{speaker(u"Ann"_s, 5), speaker(u"Bo"_s, 5)};
        QTest::newRow("equal talk keeps order") << m << QStringList{u"Ann"_s, u"Bo"_s} << u"Ann, Bo"_s << QStringList{};
        // The microphone's speaker is one of the people too, by the time the
        // transcript gives "You" (the count says three: the pill names three).
        Meeting withYou = m;
        // The transcript gives "You" 4 + 3 = 7 seconds, more than the 5 of Ann and of Bo, so "You"
        // comes first. Ann's single second in the transcript does not replace the 5 of her
        // profile.
        withYou.speakerCount = 3;
        withYou.transcript = Transcript{{{.startTime = 0, .endTime = 4, .speaker = u"You"_s, .text = u"Hello"_s},
                                         {.startTime = 5, .endTime = 8, .speaker = u"You"_s, .text = u"Hi"_s},
                                         {.startTime = 9, .endTime = 10, .speaker = u"Ann"_s, .text = u"Yes"_s}}};
        QTest::newRow("you among them") << withYou << QStringList{u"You"_s, u"Ann"_s, u"Bo"_s} << u"You, Ann"_s
                                        << QStringList{u"Bo"_s};
        // The list is present but empty, which counts as having no speakers: the invitees are
        // named instead, in their own order, and the count of 4 is not shown.
        m.speakerProfiles = QList<MeetingSpeakerInfo>{};
        m.attendees = QList<Attendee>{{u"Dee"_s, {}}, {u"Eve"_s, {}}};
        m.speakerCount = 4;
        QTest::newRow("empty speakers: invitees") << m << QStringList{u"Dee"_s, u"Eve"_s} << u"Dee, Eve"_s
                                                  << QStringList{};
        // A name that occurs twice is kept twice. Five names less the two in the pill leave three
        // for the overflow, the second "A" among them.
        m.attendees = QList<Attendee>{{u"A"_s, {}}, {u"B"_s, {}}, {u"A"_s, {}}, {u"C"_s, {}}, {u"D"_s, {}}};
        QTest::newRow("five names") << m << QStringList{u"A"_s, u"B"_s, u"A"_s, u"C"_s, u"D"_s} << u"A, B"_s
                                    << QStringList{u"A"_s, u"C"_s, u"D"_s};
        // With neither speakers nor invitees, the count is the last resort; zero gives no name at
        // all.
        m.attendees.reset();
        m.speakerCount = 3;
        QTest::newRow("count") << m << QStringList{u"3 speakers"_s} << u"3 speakers"_s << QStringList{};
        m.speakerCount = 1;
        QTest::newRow("count of one") << m << QStringList{u"1 speaker"_s} << u"1 speaker"_s << QStringList{};
        m.speakerCount = 0;
        QTest::newRow("count of zero") << m << QStringList{} << QString() << QStringList{};
    }

    void speakerNames()
    {
        QFETCH(Meeting, meeting);
        QFETCH(QStringList, names);
        QFETCH(QString, pill);
        QFETCH(QStringList, overflow);
        QCOMPARE(SpeakersPill::names(meeting), names);
        // Built without the row around it, with the same limit the row uses.
        SpeakersPill speakers(meeting, MeetingMetaPills::kVisibleSpeakers);
        // A missing pill is read as an empty text, which is what the row with a count of zero
        // expects.
        QCOMPARE(speakers.namesPill() ? speakers.namesPill()->text() : QString(), pill);
        QCOMPARE(speakers.overflowPill() != nullptr, !overflow.isEmpty());
        if (!overflow.isEmpty()) {
            // The number is that of the hidden names: "+3" when five names leave three over. The
            // menu lists just those, in the same order.
            QCOMPARE(speakers.overflowPill()->text(), u"+%1"_s.arg(overflow.size()));
            QStringList listed;
            for (QAction *action : speakers.overflowMenu()->actions())
                listed << action->text();
            QCOMPARE(listed, overflow);
        }
    }

    void rowShowsDateSpeakersFolderTagsAndAdd()
    {
        Meeting m = sample();
        m.speakerCount = 2;
        // Taken from the default folders, which a new home has, so the id can be resolved to a
        // name and a colour.
        m.folderId = MeetingFolder::defaults().at(1).id;
        m.tags = {u"weekly"_s, u"q2"_s};
        open(m);
        const MeetingFolder folder = MeetingFolder::defaults().at(1);
        QCOMPARE(m_pills->pillTexts(),
                 (QStringList{u"Mar 5, 2026"_s, u"2 speakers"_s, folder.name, u"#weekly"_s, u"#q2"_s, u"Add"_s}));
        QCOMPARE(m_pills->folderPill()->mark().dotColorIndex, folder.colorIndex);

        // A folder id that names no folder shows no folder pill.
        m.folderId = u"gone"_s;
        // Given straight to the pills, while the state keeps the old folder: the row must go by
        // the meeting it is handed.
        m_pills->setMeeting(m);
        QVERIFY(!m_pills->folderPill());
        // Date, speakers, two tags and "Add": the six pills from before without the folder.
        QCOMPARE(m_pills->pillTexts().size(), 5);
    }

    void addMenuMovesAndPins()
    {
        Meeting m = sample();
        open(m);
        const MeetingFolder target = MeetingFolder::defaults().at(2);
        AddMetaMenu *menu = m_pills->addMenu();
        QCOMPARE(m_pills->addPill()->focusPolicy(), Qt::StrongFocus);
        auto *move = actionNamed(menu, u"Move to folder"_s);
        QVERIFY(move && move->menu());
        QCOMPARE(move->menu()->actions().first()->text(), u"None"_s);
        actionNamed(move->menu(), target.name)->trigger();
        // First the library, then the pill: the choice is stored in the state, and the row shows
        // it without another setMeeting().
        QCOMPARE(m_state->meeting(m.id)->folderId, target.id);
        QCOMPARE(m_pills->folderPill()->text(), target.name);

        // The menu is asked for again after each change instead of reusing the pointer from above,
        // so the entries read are those for the meeting as it is now.
        actionNamed(m_pills->addMenu(), u"Pin"_s)->trigger();
        QVERIFY(m_state->meeting(m.id)->isPinned);
        QVERIFY(actionNamed(m_pills->addMenu(), u"Unpin"_s));

        actionNamed(actionNamed(m_pills->addMenu(), u"Move to folder"_s)->menu(), u"None"_s)->trigger();
        QCOMPARE(m_state->meeting(m.id)->folderId, std::nullopt);
        QVERIFY(!m_pills->folderPill());
        // Saves can still be pending at this point; this writes them out before the file is read.
        m_state->flushSaves();
        QFile file(m_home->filePath(u"Brevicanto/meetings.json"_s));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).array().first().toObject();
        QCOMPARE(saved[u"isPinned"_s].toBool(), true);
        // A meeting without a folder may be stored with no key or with a null, and both are
        // accepted.
        QVERIFY(!saved.contains(u"folderId"_s) || saved[u"folderId"_s].isNull());
    }

    // The "Add" pill opens its menu from the keyboard too.
    void addPillOpensItsMenu()
    {
        open(sample());
        // Made before the key is pressed, as the signal comes while the menu opens.
        QSignalSpy shown(m_pills->addMenu(), &QMenu::aboutToShow);
        m_pills->addPill()->setFocus();
        QTest::keyClick(m_pills->addPill(), Qt::Key_Return);
        // Waits, so that the menu may open from the event loop and not within the key press.
        QTRY_COMPARE(shown.count(), 1);
        // An open popup holds the mouse and keyboard, so it is closed before cleanup() deletes the
        // pills.
        m_pills->addMenu()->hide();
    }
};

BREVICANTO_TEST_MAIN(TestMeetingMetaPills)
#include "TestMeetingMetaPills.moc"
