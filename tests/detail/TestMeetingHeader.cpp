// The meeting header over the real application state: the title edited in
// place, and the more menu's entries for each state of the meeting.
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

#include "FakeFileManager.h"
#include "MenuTexts.h"
#include "design/PLMotion.h"
#include "detail/MeetingHeader.h"
#include "detail/MeetingMenuEntries.h"
#include "detail/MeetingMetaPills.h"
#include "detail/MeetingMoreMenu.h"
#include "support/PrivateAppHome.h"
#include "support/RecordableState.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;
using MenuTexts::entry;

namespace {

// A 30-minute meeting at a fixed UTC time, so no text depends on the day or zone of the machine.
// The id is left to Meeting itself; the tests read it back from the object to find the meeting in
// the state.
Meeting meeting(const QString &title)
{
    Meeting m;
    m.title = title;
    m.startedAt = QDateTime(QDate(2026, 3, 5), QTime(9, 0), QTimeZone::utc());
    m.endedAt = m.startedAt.addSecs(1800);
    return m;
}

} // namespace

// QtTest runs all rows on one object of this class, so whatever a row leaves in these members has
// to be replaced by init() or dropped by cleanup().
class TestMeetingHeader : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateAppHome> m_home;
    // Declared after the home and before the header, so that also without cleanup() the members
    // would go in the right order: header, state, home.
    std::unique_ptr<RecordableState> m_state;
    std::unique_ptr<MeetingHeader> m_header;
    // Filled by the callbacks that open() hands to the header. They record ids and start nothing,
    // so a test can tell which meeting a menu entry was triggered for.
    QList<QUuid> m_generated;
    QList<QUuid> m_retried;

    // Starts the header on a stored library and shows its first meeting, so the library must not
    // be empty. The file is written before the state is built, because the state takes its
    // meetings and settings from the private home.
    void open(const QList<Meeting> &library)
    {
        QVERIFY(m_home->writeMeetings(library));
        m_state = std::make_unique<RecordableState>(m_home->settings, m_home->defaults);
        MeetingCommands commands{.generateNotes = [this](const QUuid &id) { m_generated << id; },
                                 .retryTranscription = [this](const QUuid &id) { m_retried << id; }};
        m_header = std::make_unique<MeetingHeader>(*m_state, commands);
        m_header->setMeeting(library.first());
        // The width matters: aLongTitleEndsWithAnEllipsis() needs a field narrower than its title.
        m_header->resize(900, 120);
        m_header->show();
        // Focus and key events are sent right after this, and they need a window that is really on
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_header.get()));
    }

    // Reads the state and not the field, so it tells what was committed. The result is used
    // unchecked: the id must belong to the opened library.
    QString storedTitle(const QUuid &id) const { return m_state->meeting(id)->title; }

    // Replaces the field's text as a person would (a tab, which would move
    // the focus, is pasted), then presses Return.
    void type(const QString &text)
    {
        QLineEdit *field = m_header->titleField();
        field->setFocus();
        // With everything selected, one Backspace empties the field whatever its length. An empty
        // text then sends no further keys, and Return is pressed on an empty field.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        if (text.contains(QLatin1Char('\t')))
            field->insert(text);
        else
            QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

private Q_SLOTS:
    // Off for the whole run, so that no check has to wait for an animation to end.
    void initTestCase() { PLMotion::setAnimationsEnabled(false); }

    // The lists are cleared along with the new home, or an id recorded by one row would count in
    // the next.
    void init()
    {
        m_home = std::make_unique<PrivateAppHome>();
        m_generated.clear();
        m_retried.clear();
    }

    // The reverse of the order in open(): the header was given a reference to the state, and the
    // state the home's settings and defaults, so each goes before what it was built on.
    void cleanup()
    {
        m_header.reset();
        m_state.reset();
        m_home.reset();
    }

    // Each row starts from the stored title "Standup". A title is trimmed before it is compared
    // and stored, and a blank one never replaces the old one.
    void titleIsSavedWithReturn_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("field"); // the field afterwards
        QTest::newRow("a new title") << u"Quarterly review"_s << u"Quarterly review"_s << u"Quarterly review"_s;
        // The trimmed title differs from "Standup", so it is saved, and the field then takes over
        // the stored form without its blanks.
        QTest::newRow("spaces and tabs around it") << u"  Roadmap\t "_s << u"Roadmap"_s << u"Roadmap"_s;
        // Trimmed, this is "Standup" again: nothing is saved, so nothing resets the field and the
        // typed spaces stay in it.
        QTest::newRow("the stored title with spaces") << u"  Standup  "_s << u"Standup"_s << u"  Standup  "_s;
        QTest::newRow("cleared") << QString() << u"Standup"_s << QString();
        QTest::newRow("only blanks") << u" \t "_s << u"Standup"_s << u" \t "_s;
    }
    void titleIsSavedWithReturn()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, field);
        const Meeting m = meeting(u"Standup"_s);
        open({m});
        QCOMPARE(m_header->draftTitle(), u"Standup"_s);
        // Made after open(), so loading the library is not counted.
        QSignalSpy saves(m_state.get(), &AppState::meetingsChanged);
        type(typed);
        QCOMPARE(storedTitle(m.id), stored);
        QCOMPARE(m_header->draftTitle(), field);
        // One change signal for a new title, none when the stored title stays: "  Roadmap\t "
        // gives 1, "  Standup  " and an empty field give 0.
        QCOMPARE(saves.size(), stored == u"Standup"_s ? 0 : 1);
    }

    // A title wider than the header ends with an ellipsis while it is not
    // edited, and is edited whole.
    void aLongTitleEndsWithAnEllipsis()
    {
        const QString title = u"Architecture review: moving the sync service to an event log with replay and "
                              u"snapshots, and what it means for the mobile clients"_s;
        open({meeting(title)});
        MeetingTitleField *field = m_header->titleField();
        // The title is cut only in a field without focus, and showing the window may have given it
        // the focus.
        field->clearFocus();
        // Checks the premise: with a font so narrow that the title fits, the checks for the
        // ellipsis would say nothing.
        QVERIFY(field->fontMetrics().horizontalAdvance(title) > field->width());
        const QString shown = field->shownText();
        QVERIFY2(shown.endsWith(u'\u2026'), qPrintable(shown));
        // chopped(1) takes off the ellipsis; what is left must be the unchanged beginning of the
        // title.
        QVERIFY(title.startsWith(shown.chopped(1)));
        QVERIFY(field->fontMetrics().horizontalAdvance(shown) <= field->width());
        // Only the painted text is shortened. text() keeps the whole title, so editing starts from
        // all of it.
        QCOMPARE(field->text(), title);
        field->setFocus();
        // The focus can arrive a little later than the call, so this waits for it before reading
        // the text.
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(field->shownText(), title);
        field->clearFocus();
        QCOMPARE(field->shownText(), shown);

        // A title that fits is shown as it is.
        m_state->renameMeeting(u"Standup"_s, m_state->meetings().first().id);
        QCOMPARE(field->shownText(), u"Standup"_s);
    }

    // Leaving the field commits nothing; a rename from elsewhere or another
    // meeting replaces the draft, also an unsaved edit.
    void draftFollowsTheStoredTitle()
    {
        // Two meetings in the library, so that a commit can be seen to reach the one shown and
        // leave the other alone.
        const Meeting first = meeting(u"Standup"_s);
        const Meeting second = meeting(u"Retro"_s);
        open({first, second});
        QLineEdit *field = m_header->titleField();
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, u"Half-typed"_s);
        // The focus is lost without Return: the draft stays "Half-typed" while the state still has
        // "Standup".
        field->clearFocus();
        QCOMPARE(storedTitle(first.id), u"Standup"_s);
        QCOMPARE(m_header->draftTitle(), u"Half-typed"_s);

        // Typing notes saves the meeting; the draft stays.
        m_state->updateNotes(u"- a note"_s, {}, first.id);
        QCOMPARE(m_header->draftTitle(), u"Half-typed"_s);

        // Here the stored title itself changes, unlike with the notes above, and so the unsaved
        // draft gives way to it.
        m_state->renameMeeting(u"Daily standup"_s, first.id);
        QCOMPARE(m_header->draftTitle(), u"Daily standup"_s);

        m_header->setMeeting(second);
        QCOMPARE(m_header->draftTitle(), u"Retro"_s);
        QCOMPARE(m_header->pills()->pillTexts().first(), MeetingMetaPills::dateText(second.startedAt));
        type(u"Retrospective"_s);
        QCOMPARE(storedTitle(second.id), u"Retrospective"_s);
        // After setMeeting() the commit goes to the second meeting; the first keeps the name it
        // got from the state.
        QCOMPARE(storedTitle(first.id), u"Daily standup"_s);
    }

    void moreMenuEntries_data()
    {
        QTest::addColumn<Meeting>("shown");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QStringList>("entries");
        // Marks a disabled entry in the expected lists. The dash between the two groups of entries
        // is there even when the upper group is empty, as in the first row.
        const QString off = u" (off)"_s;
        Meeting bare = meeting(u"Bare"_s);
        QTest::newRow("no audio, notes or transcript")
            << bare << false
            << QStringList{u"—"_s, u"Generate Notes"_s + off, u"Re-transcribe"_s, u"Delete…"_s};
        Meeting full = meeting(u"Full"_s);
        full.micAudioURL = QUrl::fromLocalFile(u"/tmp/full.m4a"_s);
        full.notes = u"- point"_s;
        full.transcript = Transcript{{{.startTime = 0, .endTime = 1, .text = u"Hi"_s}}};
        full.transcriptionStatus = TranscriptionStatus::done;
        full.insights = MeetingInsights{};
        full.insightsStatus = InsightsStatus::done;
        QTest::newRow("everything")
            << full << false
            << QStringList{u"Show in File Manager"_s, u"Copy Notes"_s, u"Copy Transcript"_s, u"—"_s,
                           u"Regenerate Notes"_s, u"Re-transcribe"_s, u"Delete…"_s};
        // A finished transcription status but no transcript: enough for "Generate Notes" once the
        // recording is over, as the end of moreMenuEntries() checks. During the recording the
        // three lower entries are off.
        Meeting live = meeting(u"Live"_s);
        live.micAudioURL = QUrl::fromLocalFile(u"/tmp/live.m4a"_s);
        live.transcriptionStatus = TranscriptionStatus::done;
        QTest::newRow("being recorded")
            << live << true
            << QStringList{u"Show in File Manager"_s, u"—"_s, u"Generate Notes"_s + off, u"Re-transcribe"_s + off,
                           u"Delete…"_s + off};
        // Insights decide the wording, "Regenerate" in place of "Generate", while the failed
        // status turns that entry off and renames the one below it to "Retry Transcription".
        Meeting failed = meeting(u"Failed"_s);
        failed.transcriptionStatus = TranscriptionStatus::failed;
        failed.insights = MeetingInsights{};
        QTest::newRow("failed transcription, insights present")
            << failed << false
            << QStringList{u"—"_s, u"Regenerate Notes"_s + off, u"Retry Transcription"_s, u"Delete…"_s};
        // A copy of the full meeting with its notes cleared: "Copy Notes" goes, "Copy Transcript"
        // stays, and only the notes entry is off while notes are generated.
        Meeting generating = full;
        generating.insightsStatus = InsightsStatus::generating;
        generating.notes.clear();
        QTest::newRow("notes being generated")
            << generating << false
            << QStringList{u"Show in File Manager"_s, u"Copy Transcript"_s, u"—"_s, u"Regenerate Notes"_s + off,
                           u"Re-transcribe"_s, u"Delete…"_s};
    }
    void moreMenuEntries()
    {
        QFETCH(Meeting, shown);
        QFETCH(bool, recording);
        QFETCH(QStringList, entries);
        open({shown});
        if (recording) {
            // Set after the header is open, so the menu has to follow the state and not just the
            // meeting it was given.
            m_state->setActiveMeetingId(shown.id);
            m_state->setRecordingState(RecordingState::recording(QDateTime::currentDateTime()));
        }
        QMenu *menu = m_header->moreMenu()->menu();
        QCOMPARE(MenuTexts::entries(menu), entries);

        QSignalSpy deletes(m_header.get(), &MeetingHeader::deleteRequested);
        if (QAction *remove = entry(menu, u"Delete…"_s); remove->isEnabled())
            remove->trigger();
        QCOMPARE(deletes.size(), recording ? 0 : 1);
        // retryTitle() gives the wording for this meeting's status, so the same lines find
        // "Re-transcribe" and "Retry Transcription".
        if (QAction *retry = entry(menu, MeetingMenuEntries::retryTitle(shown)); retry->isEnabled())
            retry->trigger();
        QCOMPARE(m_retried, recording ? QList<QUuid>{} : QList<QUuid>{shown.id});

        // After the stop the entries come back as the statuses allow.
        if (recording) {
            // The menu pointer from before the change is read again, so the entries must change
            // within the same menu. Position 2 is "Generate Notes", after "Show in File Manager"
            // and the dash, now without the mark for disabled.
            m_state->setRecordingState(RecordingState::processing());
            QCOMPARE(MenuTexts::entries(menu).last(), u"Delete…"_s);
            QCOMPARE(MenuTexts::entries(menu).at(2), u"Generate Notes"_s);
            entry(menu, u"Generate Notes"_s)->trigger();
            QCOMPARE(m_generated, QList<QUuid>{shown.id});
        }
    }

    // The file revealed is the microphone's when there is one, else the
    // system track's; the transcript is copied as plain text.
    void menuActsOnTheRightFile()
    {
        Meeting systemOnly = meeting(u"Call"_s);
        // No microphone track here, so the system track is the one to reveal. The test writes no
        // file at these paths; it checks only the URLs that are passed on.
        systemOnly.systemAudioURL = QUrl::fromLocalFile(m_home->filePath(u"call.system.m4a"_s));
        // Two speakers, whose lines must be joined by a space and without their names: "One two.".
        systemOnly.transcript = Transcript{{{.startTime = 0, .endTime = 1, .speaker = u"You"_s, .text = u"One"_s},
                                            {.startTime = 1, .endTime = 2, .speaker = u"Ann"_s, .text = u"two."_s}}};
        Meeting both = meeting(u"Both"_s);
        both.micAudioURL = QUrl::fromLocalFile(m_home->filePath(u"both.m4a"_s));
        both.systemAudioURL = QUrl::fromLocalFile(m_home->filePath(u"both.system.m4a"_s));
        open({systemOnly, both});
        FakeFileManager fileManager;
        // Without the registration the requests below would not reach the fake, and the test would
        // just wait until its timeout.
        QVERIFY(fileManager.isRegistered());

        entry(m_header->moreMenu()->menu(), u"Copy Transcript"_s)->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), u"One two."_s);
        entry(m_header->moreMenu()->menu(), u"Show in File Manager"_s)->trigger();
        // The request arrives through the event loop, so the list is polled, for up to 30 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(fileManager.shown().size(), 1, 30000);
        m_header->setMeeting(both);
        entry(m_header->moreMenu()->menu(), u"Show in File Manager"_s)->trigger();
        // The fake keeps the earlier request, so the whole list is compared: first the system
        // track of one meeting, then the microphone's track of the other, although that one has
        // both.
        QTRY_COMPARE_WITH_TIMEOUT(fileManager.shown(),
                                  (QStringList{systemOnly.systemAudioURL->toString(), both.micAudioURL->toString()}),
                                  30000);
    }
};

BREVICANTO_TEST_MAIN(TestMeetingHeader)
#include "TestMeetingHeader.moc"
