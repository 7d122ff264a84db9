/*
 * Runs the whole sidebar against a real AppState whose home is a private folder. open() writes a
 * library file, builds the state from it and shows the sidebar in a window; after that, tests act
 * through clicks, keys or state setters and read the outcome from both widgets and state. The
 * state is the meeting point: a click on a row changes it, and a change to it must show in the
 * widgets. The calendar is pinned to m_now, so counts do not depend on the day the tests run. Each
 * test gets its own home, state and window, taken down in reverse order.
 */
#include <QAction>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "design/PLMotion.h"
#include "sidebar/MeetingSearch.h"
#include "sidebar/MeetingSidebar.h"
#include "sidebar/RecordingNowRow.h"
#include "sidebar/SidebarFooter.h"
#include "sidebar/SidebarMeetingList.h"
#include "sidebar/SidebarImportAudioButton.h"
#include "sidebar/SidebarNewRecordingButton.h"
#include "sidebar/SidebarSearchResults.h"
#include "sidebar/SidebarSmartLists.h"
#include "sidebar/SidebarToolbar.h"
#include "sidebar/SmartListNavRow.h"
#include "state/AppState.h"
#include "state/LibraryCalendar.h"
#include "support/PrivateAppHome.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {
// The state with its recording settable, so each recording state can be shown without a microphone.
class DrivenSidebarState : public AppState
{
public:
    using AppState::AppState;
    using AppState::setActiveMeetingId;
    using AppState::setRecordingState;
};
} // namespace

// The library sidebar on the real application state: search focus and the
// switch to results, the recording buttons per state, the smart lists and
// their counts, "Recording now", settings, and the delete confirmation.
class TestMeetingSidebar : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateAppHome> m_home;
    std::unique_ptr<DrivenSidebarState> m_state;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window once they are in its layout. Both pointers are valid from open() until
    // cleanup() and must not be used outside that span.
    MeetingSidebar *m_sidebar = nullptr;
    QLineEdit *m_elsewhere = nullptr;
    // How often the sidebar asked for an audio file to import.
    int m_choices = 0;
    // The pinned present, 10 December 2026 at 15:00 UTC; the dates in the test libraries are
    // chosen around it.
    const QDateTime m_now{QDate(2026, 12, 10), QTime(15, 0), QTimeZone::utc()};

    // The start text has no zone, so Qt reads it as local time. setTimeZone() keeps the clock
    // reading and only changes the zone: "2026-12-10T00:00:00" becomes midnight UTC wherever the
    // test runs. A conversion with toUTC() would shift it by the local offset.
    Meeting meeting(const QString &title, const QString &start, bool pinned = false, const QString &notes = {}) const
    {
        Meeting m;
        m.title = title;
        m.startedAt = QDateTime::fromString(start, Qt::ISODate);
        m.startedAt.setTimeZone(QTimeZone::utc());
        m.endedAt = m.startedAt.addSecs(600);
        m.isPinned = pinned;
        m.notes = notes;
        return m;
    }

    // The library has to be on disk before the state is constructed, since that is how the
    // meetings get into it. Tests then address them by their position in this list.
    void open(const QList<Meeting> &library)
    {
        // QFile creates a missing file but not a missing folder.
        QDir().mkpath(m_home->filePath(u"Brevicanto"_s));
        QJsonArray array;
        for (const Meeting &m : library)
            array.append(m.toJson());
        QFile file(m_home->filePath(u"Brevicanto/meetings.json"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(array).toJson());
        // Closing writes out what QFile still buffers, so the state does not read a partial file.
        file.close();
        m_state = std::make_unique<DrivenSidebarState>(m_home->settings, m_home->defaults);
        // A window with the sidebar and another field, as the main window has.
        m_window = std::make_unique<QWidget>();
        auto *layout = new QHBoxLayout(m_window.get());
        // The sidebar calls this in place of a file dialog. It counts the call and returns no
        // file, as a user who cancels would, so no import starts.
        m_sidebar = new MeetingSidebar(*m_state, [this](QWidget *) {
            ++m_choices;
            return std::optional<QUrl>();
        });
        m_elsewhere = new QLineEdit(m_window.get());
        layout->addWidget(m_sidebar);
        layout->addWidget(m_elsewhere);
        m_window->resize(600, 700);
        m_window->show();
        // Keyboard focus and shortcuts work only in an active window; being merely exposed would
        // not do for the search tests.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    // The enum value doubles as the row's position, so the order of SmartListID and of the rows
    // must agree.
    SmartListNavRow *row(SmartListID list) const { return m_sidebar->smartLists()->row(int(list)); }

private Q_SLOTS:
    void init()
    {
        PLMotion::setAnimationsEnabled(true);
        // Pinned before open(), so the sidebar already uses the fixed day when it first counts the
        // meetings. Weeks start on Monday here whatever the system locale says.
        LibraryCalendar::pin(LibraryCalendar{m_now, QTimeZone::utc(), Qt::Monday});
        m_home = std::make_unique<PrivateAppHome>();
        m_choices = 0;
    }

    void cleanup()
    {
        // The sidebar in the window holds a reference to the state, and the state was built from
        // the home's settings and defaults, so users go before what they use. The calendar is
        // released last, back to the real one.
        m_window.reset();
        m_state.reset();
        m_home.reset();
        LibraryCalendar::pin(std::nullopt);
    }

    void searchFocusAndTheResultsSwitch()
    {
        open({meeting(u"Standup"_s, u"2026-12-10T09:00:00"_s), meeting(u"Review"_s, u"2026-12-09T09:00:00"_s)});
        SidebarToolbar *toolbar = m_sidebar->toolbar();
        // The focus is put elsewhere first; otherwise Ctrl+F would pass without doing anything.
        m_elsewhere->setFocus();
        QVERIFY(m_elsewhere->hasFocus());
        QVERIFY(toolbar->shortcutHint()->isVisible());
        QVERIFY(!toolbar->clearButton()->isVisible());

        // Ctrl+F from elsewhere in the window puts the caret into the field.
        QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::Key_F));
        QVERIFY(toolbar->field()->hasFocus());

        // Spaces: something to clear, but still the sections.
        QTest::keyClicks(toolbar->field(), u"  "_s);
        QVERIFY(toolbar->clearButton()->isVisible());
        QVERIFY(!toolbar->shortcutHint()->isVisible());
        QVERIFY(m_sidebar->sections()->isVisible());
        QVERIFY(!m_sidebar->searchResults()->isVisible());

        // A word after the spaces: the results, given the text as typed.
        QTest::keyClicks(toolbar->field(), u"stand"_s);
        QVERIFY(!m_sidebar->sections()->isVisible());
        QVERIFY(m_sidebar->searchResults()->isVisible());
        // The two spaces from the step before are kept: blank text decides whether results show,
        // but the query itself is not trimmed.
        QCOMPARE(m_sidebar->searchResults()->searchText(), u"  stand"_s);

        // Clearing brings the sections back and leaves the focus where it was.
        QTest::mouseClick(toolbar->clearButton(), Qt::LeftButton);
        QCOMPARE(toolbar->searchText(), QString());
        QVERIFY(m_sidebar->sections()->isVisible());
        QVERIFY(toolbar->shortcutHint()->isVisible());
        QVERIFY(toolbar->field()->hasFocus());
        // Spaces and tabs count as blank, a line break does not and switches to the results.
        QVERIFY(MeetingSidebar::showsResults(u"\n"_s));
        QVERIFY(!MeetingSidebar::showsResults(u"\t \t"_s));
    }

    // The placeholder is whole at every width the sidebar takes: the long
    // one where it fits, else the short one, never a word cut short.
    void thePlaceholderIsNeverCut_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("placeholder");
        // 240 and 280 both expect the short text, 360 the long one, so the change lies somewhere
        // between the last two widths.
        QTest::newRow("narrowest sidebar") << 240 << u"Search meetings\u2026"_s;
        QTest::newRow("usual sidebar") << 280 << u"Search meetings\u2026"_s;
        QTest::newRow("widest sidebar") << 360 << u"Search meetings, decisions\u2026"_s;
    }

    void thePlaceholderIsNeverCut()
    {
        QFETCH(int, width);
        QFETCH(QString, placeholder);
        // The toolbar works without a state or a sidebar around it, so the width under test is
        // exactly its own.
        SidebarToolbar toolbar;
        toolbar.resize(width, toolbar.height());
        toolbar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
        QLineEdit *field = toolbar.field();
        // Retried, because the text may settle only after the resize has been processed.
        QTRY_COMPARE(field->placeholderText(), placeholder);
        // The text area QLineEdit draws the placeholder in holds all of it.
        QVERIFY(field->fontMetrics().horizontalAdvance(placeholder) <= field->width() - 4);
    }

    void searchResultsMatchTitleOrNotes()
    {
        const QList<Meeting> library{
            meeting(u"Weekly Sync"_s, u"2026-12-01T09:00:00"_s),
            meeting(u"Budget"_s, u"2026-12-03T09:00:00"_s, false, u"sync the budget"_s),
            meeting(u"Syncope"_s, u"2026-12-03T09:00:00"_s),
            meeting(u"Other"_s, u"2026-12-04T09:00:00"_s),
        };
        // Asks the search rule directly, before any widget exists. If this part holds and the part
        // below fails, the fault is in the sidebar and not in the matching.
        const auto titles = [&](const QString &query) {
            QStringList out;
            for (const Meeting &m : MeetingSearch::results(library, query))
                out << m.title;
            return out;
        };
        // Capitals or not; newest first; equal starts in library order.
        QCOMPARE(titles(u"SYNC"_s), (QStringList{u"Budget"_s, u"Syncope"_s, u"Weekly Sync"_s}));
        // A trailing space is part of the query.
        QCOMPARE(titles(u"sync "_s), (QStringList{u"Budget"_s}));
        QCOMPARE(titles(u"nothing like it"_s), QStringList());

        open(library);
        // Matches no title and no notes, so the count reads "0" and the empty state takes the
        // place of the list.
        QTest::keyClicks(m_sidebar->toolbar()->field(), u"zzz"_s);
        SidebarSearchResults *results = m_sidebar->searchResults();
        QCOMPARE(results->countText(), u"0"_s);
        QVERIFY(results->emptyState()->isVisible());
        QVERIFY(!results->resultList()->isVisible());
        m_sidebar->toolbar()->clearSearch();
        QTest::keyClicks(m_sidebar->toolbar()->field(), u"budget"_s);
        // "Budget" has the word in its title and in its notes and still counts once.
        QCOMPARE(results->countText(), u"1"_s);
        QVERIFY(results->resultList()->isVisible());
        // A meeting renamed while the results show is found under its new title only.
        m_state->renameMeeting(u"Budget review"_s, m_state->meetings().at(3).id);
        // Position 3 is "Other". Under its new title it joins "Budget" without the query being
        // typed again, and the rename back takes it out.
        QCOMPARE(results->countText(), u"2"_s);
        m_state->renameMeeting(u"Other"_s, m_state->meetings().at(3).id);
        QCOMPARE(results->countText(), u"1"_s);
        // Choosing a result opens it.
        m_state->setActiveListView(SmartListID::all);
        // The list view set just above gives the click something to clear; without it the check
        // for nullopt could pass untouched.
        QListView *list = results->resultList();
        // Item views take mouse events on their viewport, and visualRect() is in viewport
        // coordinates. Row 0 is the single hit, "Budget", at position 1 in the library.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        QCOMPARE(m_state->activeListView(), std::nullopt);
        QCOMPARE(m_state->selectedMeetingId(), m_state->meetings().at(1).id);
    }

    void recordingButtonsFollowTheState_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("importEnabled");
        using Kind = RecordingState::Kind;
        QTest::newRow("idle") << int(Kind::idle) << u"New recording"_s << true;
        // Only a recording that runs is offered a stop.
        QTest::newRow("requesting permission") << int(Kind::requestingPermission) << u"New recording"_s << true;
        // The one row in which the main button changes its title and importing is off.
        QTest::newRow("recording") << int(Kind::recording) << u"Stop recording"_s << false;
        QTest::newRow("processing") << int(Kind::processing) << u"New recording"_s << true;
        QTest::newRow("error") << int(Kind::error) << u"New recording"_s << true;
    }

    void recordingButtonsFollowTheState()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(bool, importEnabled);
        open({});
        RecordingState state;
        state.kind = RecordingState::Kind(kind);
        if (state.kind == RecordingState::Kind::recording)
            state.startedAt = m_now;
        // Goes straight to the setter that DrivenSidebarState makes public, so no microphone or
        // permission is involved.
        m_state->setRecordingState(state);
        QCOMPARE(m_sidebar->newRecordingButton()->text(), title);
        QCOMPARE(m_sidebar->newRecordingButton()->accessibleName(), title);
        // The main button stays enabled in every state; only the import button is ever switched
        // off.
        QVERIFY(m_sidebar->newRecordingButton()->isEnabled());
        QCOMPARE(m_sidebar->importButton()->isEnabled(), importEnabled);
        // A disabled button ignores the click, so the chooser is asked once or not at all.
        QTest::mouseClick(m_sidebar->importButton(), Qt::LeftButton);
        QCOMPARE(m_choices, importEnabled ? 1 : 0);
    }

    void smartListsCountAndChoose()
    {
        open({meeting(u"midnight"_s, u"2026-12-10T00:00:00"_s, true), meeting(u"late"_s, u"2026-12-09T23:59:00"_s),
              meeting(u"tomorrow"_s, u"2026-12-11T10:00:00"_s)});
        // Only "midnight" starts on the pinned day, yet two of the three are counted, so this list
        // is not limited to meetings that start on that date.
        QCOMPARE(row(SmartListID::today)->countText(), u"2"_s);
        QCOMPARE(row(SmartListID::pinned)->countText(), u"1"_s);
        QCOMPARE(row(SmartListID::all)->countText(), u"3"_s);
        // Unpinning shows no number for zero.
        const auto pinned = std::find_if(m_state->meetings().begin(), m_state->meetings().end(),
                                         [](const Meeting &m) { return m.isPinned; });
        m_state->togglePin(pinned->id);
        // The row shows an empty text instead of "0".
        QCOMPARE(row(SmartListID::pinned)->countText(), QString());

        m_state->setSelectedMeetingId(m_state->meetings().at(1).id);
        QVERIFY(!row(SmartListID::today)->isActive());
        // Four pixels below the top edge, away from the label, to show that the whole row takes
        // the click.
        QTest::mouseClick(row(SmartListID::pinned), Qt::LeftButton, {}, QPoint(row(SmartListID::pinned)->width() / 2, 4));
        QCOMPARE(m_state->activeListView(), std::optional(SmartListID::pinned));
        // An open list and a selected meeting exclude each other: choosing the list drops the
        // selection made above. Opening a meeting does the reverse, as the search and "Recording
        // now" tests check.
        QCOMPARE(m_state->selectedMeetingId(), std::nullopt);
        QVERIFY(row(SmartListID::pinned)->isActive());
        QVERIFY(!row(SmartListID::all)->isActive());
    }

    void recordingNowRowOpensTheRecordingMeeting()
    {
        open({meeting(u"Running"_s, u"2026-12-10T14:00:00"_s), meeting(u"Other"_s, u"2026-12-09T14:00:00"_s)});
        RecordingNowRow *now = m_sidebar->smartLists()->recordingNowRow();
        const QUuid id = m_state->meetings().at(0).id;
        QVERIFY(!now->isVisible());
        m_state->setActiveMeetingId(id);
        // Knowing the active meeting is not enough; the row appears only once the state is
        // recording as well.
        QVERIFY(!now->isVisible());
        m_state->setRecordingState(RecordingState::recording(m_now));
        QVERIFY(now->isVisible());
        QVERIFY(now->isPulsing());

        m_state->setActiveListView(SmartListID::all);
        // Near the right edge, so the empty end of the row must react too.
        QTest::mouseClick(now, Qt::LeftButton, {}, QPoint(now->width() - 5, now->height() / 2));
        QCOMPARE(m_state->activeListView(), std::nullopt);
        QCOMPARE(m_state->selectedMeetingId(), id);
        // With a meeting open, no smart list may stay highlighted, including the one that was
        // active before the click.
        for (const SmartListID list : kAllSmartLists)
            QVERIFY(!row(list)->isActive());

        // The active meeting is still set, so it is the change of state alone that hides the row.
        // The pulse has to stop with it and not run on unseen.
        m_state->setRecordingState(RecordingState::processing());
        QVERIFY(!now->isVisible());
        QVERIFY(!now->isPulsing());
    }

    void footerOpensSettings()
    {
        open({});
        // A spy records only what is emitted after it is connected, so it comes before the click.
        QSignalSpy settings(m_sidebar, &MeetingSidebar::settingsRequested);
        QAbstractButton *gear = m_sidebar->footer()->settingsButton();
        QCOMPARE(gear->size(), QSize(22, 22));
        QCOMPARE(gear->toolTip(), u"Settings"_s);
        // A corner of the square, beside the symbol.
        QTest::mouseClick(gear, Qt::LeftButton, {}, QPoint(1, 1));
        QCOMPARE(settings.size(), 1);
    }

    void deleteAsksFirst()
    {
        open({meeting(u"Keep"_s, u"2026-12-10T09:00:00"_s), meeting(u"Drop"_s, u"2026-12-09T09:00:00"_s)});
        const QUuid keep = m_state->meetings().at(0).id;
        const QUuid drop = m_state->meetings().at(1).id;
        // Finds a button by its label in the dialog open at the moment of the call. A dialog does
        // not outlast its answer, so the lambda looks it up each time and may only be called while
        // one is showing.
        const auto button = [this](const QString &text) -> QAbstractButton * {
            for (QAbstractButton *b : m_sidebar->deleteConfirmation()->buttons())
                if (b->text() == text)
                    return b;
            return nullptr;
        };

        // Escape: nothing deleted, and asking again asks again.
        m_sidebar->requestDelete(keep);
        QMessageBox *dialog = m_sidebar->deleteConfirmation();
        QVERIFY(dialog);
        // The dialog may become visible after requestDelete() has returned, so this waits for it.
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->text(), u"Delete this meeting?"_s);
        QCOMPARE(dialog->informativeText(), u"This permanently removes the recording, transcript, and audio files."_s);
        // The meeting is only remembered while the question is open; each of the answers below
        // must clear it again.
        QCOMPARE(m_sidebar->pendingDeleteId(), std::optional(keep));
        QTest::keyClick(dialog, Qt::Key_Escape);
        QCOMPARE(m_sidebar->pendingDeleteId(), std::nullopt);
        QCOMPARE(m_state->meetings().size(), 2);

        m_sidebar->requestDelete(keep);
        // The pointer is tested first because it is null until a dialog exists, and the condition
        // is evaluated repeatedly.
        QTRY_VERIFY(m_sidebar->deleteConfirmation() && m_sidebar->deleteConfirmation()->isVisible());
        QTest::mouseClick(button(u"Cancel"_s), Qt::LeftButton);
        QCOMPARE(m_sidebar->pendingDeleteId(), std::nullopt);
        QCOMPARE(m_state->meetings().size(), 2);

        // No dialog is left from the last answer, so the next request has to make a new one and
        // the wait below cannot be met by the old.
        QVERIFY(!m_sidebar->deleteConfirmation());
        m_sidebar->requestDelete(drop);
        QTRY_VERIFY(m_sidebar->deleteConfirmation() && m_sidebar->deleteConfirmation()->isVisible());
        QTest::mouseClick(button(u"Delete"_s), Qt::LeftButton);
        QCOMPARE(m_sidebar->pendingDeleteId(), std::nullopt);
        QCOMPARE(m_state->meetings().size(), 1);
        // The count alone would not tell which of the two went.
        QCOMPARE(m_state->meetings().first().id, keep);

        // The meeting being recorded is refused: the dialog closes, the meeting stays.
        QVERIFY(!m_sidebar->deleteConfirmation());
        // Both the identifier and the recording state are needed for the meeting to count as being
        // recorded.
        m_state->setActiveMeetingId(keep);
        m_state->setRecordingState(RecordingState::recording(m_now));
        m_sidebar->requestDelete(keep);
        QTRY_VERIFY(m_sidebar->deleteConfirmation() && m_sidebar->deleteConfirmation()->isVisible());
        QTest::mouseClick(button(u"Delete"_s), Qt::LeftButton);
        // The question is asked and answered as usual; the refusal comes after "Delete", shows in
        // the unchanged count, and still clears the pending identifier.
        QCOMPARE(m_state->meetings().size(), 1);
        QCOMPARE(m_sidebar->pendingDeleteId(), std::nullopt);
    }
};

BREVICANTO_TEST_MAIN(TestMeetingSidebar)
#include "TestMeetingSidebar.moc"
