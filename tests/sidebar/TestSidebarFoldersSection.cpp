/*
 * Checks the folders section by feeding real mouse, key, context menu and drag events to its tree
 * and comparing the resulting rows, the expansion and the stored meetings. Each test calls open(),
 * which writes a fixed library to disk before building state, context and section on it. Helpers
 * find a row by folder id and send the event to the tree's viewport. The section gets its delays
 * from a hand-moved clock, so the spring-load wait needs no real time.
 */
#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QtTest>

#include "design/PLMotion.h"
#include "sidebar/FolderEditorSheet.h"
#include "sidebar/MeetingDragID.h"
#include "sidebar/MeetingSidebar.h"
#include "sidebar/SidebarFoldersSection.h"
#include "sidebar/SidebarMeetingList.h"
#include "sidebar/SidebarMeetingListModel.h"
#include "sidebar/SidebarSectionHeader.h"
#include "sidebar/SidebarSymbolButton.h"
#include "sidebar/SidebarToolbar.h"
#include "state/AppState.h"
#include "state/LibraryCalendar.h"
#include "support/PrivateAppHome.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {
// A clock the test moves by hand for the spring-load wait.
struct ManualClock {
    struct Pending {
        // An absolute time on this clock in milliseconds: the moment of scheduling plus the delay.
        qint64 due;
        std::function<void()> fire;
    };
    qint64 now = 0;
    QList<Pending> pending;

    // The returned function keeps a pointer to this clock, so the clock has to stay in place for
    // as long as a section may schedule on it.
    FolderSpringLoad::Scheduler scheduler()
    {
        return [this](int delay, std::function<void()> fire) { pending.append({now + delay, std::move(fire)}); };
    }
    // Runs what has come due and keeps the rest. The list is copied and emptied first, so a
    // callback may schedule more without disturbing the loop; what it adds waits for the next
    // advance, even with a delay of 0. Nothing can be taken off the list, so a callback whose wait
    // was called off still fires and has to do nothing by itself.
    void advance(qint64 ms)
    {
        now += ms;
        const QList<Pending> due = pending;
        pending.clear();
        for (const Pending &p : due) {
            if (p.due <= now)
                p.fire();
            else
                pending.append(p);
        }
    }
};

// Without a parent the folder is a top one. A parent id is not checked, which is how the orphan in
// open() is made.
MeetingFolder sectionFolder(const QString &id, const QString &name, std::optional<QString> parent = std::nullopt)
{
    MeetingFolder f;
    f.id = id;
    f.name = name;
    f.parentId = std::move(parent);
    return f;
}
} // namespace

// The folders section on the real state: the tree's order and depths, the
// shared expansion, the sheet, deleting folders, drops of every payload form
// and the spring-load wait on a manual clock.
class TestSidebarFoldersSection : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateAppHome> m_home;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<SidebarMeetingContext> m_context;
    std::unique_ptr<SidebarFoldersSection> m_section;
    ManualClock m_clock;
    // The same instant the calendar is pinned to in init(), so ages and days do not depend on when
    // or where the test runs.
    const QDateTime m_now{QDate(2026, 12, 10), QTime(15, 0), QTimeZone::utc()};

    // A larger hoursAgo means an older meeting: 5 starts at 10:00 and 1 at 14:00. The newest-first
    // order expected in the tests follows from these numbers, not from the order in the file.
    Meeting meeting(const QString &title, int hoursAgo, std::optional<QString> folderId) const
    {
        Meeting m;
        m.title = title;
        m.startedAt = m_now.addSecs(-3600 * hoursAgo);
        m.endedAt = m.startedAt.addSecs(600);
        m.folderId = std::move(folderId);
        return m;
    }

    // A holds B holds C; D beside A; a folder whose parent is gone.
    void open()
    {
        const QString base = m_home->filePath(u"Brevicanto"_s);
        QDir().mkpath(base);
        // The file is closed when the lambda returns, so its content is complete on disk before
        // the state is built.
        const auto write = [&](const QString &name, const QJsonArray &array) {
            QFile file(base + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(array).toJson());
        };
        QJsonArray folders;
        for (const MeetingFolder &f : {sectionFolder(u"a"_s, u"A"_s), sectionFolder(u"b"_s, u"B"_s, u"a"_s),
                                       sectionFolder(u"c"_s, u"C"_s, u"b"_s), sectionFolder(u"d"_s, u"D"_s),
                                       sectionFolder(u"o"_s, u"Orphan"_s, u"gone"_s)})
            folders.append(f.toJson());
        write(u"folders.json"_s, folders);
        QJsonArray meetings;
        for (const Meeting &m : {meeting(u"In A"_s, 5, u"a"_s), meeting(u"In B old"_s, 9, u"b"_s),
                                 meeting(u"In B new"_s, 2, u"b"_s), meeting(u"Loose old"_s, 8, std::nullopt),
                                 meeting(u"Lost folder"_s, 3, u"gone"_s), meeting(u"Loose new"_s, 1, std::nullopt)})
            meetings.append(m.toJson());
        write(u"meetings.json"_s, meetings);
        m_state = std::make_unique<AppState>(m_home->settings, m_home->defaults);
        m_context = std::make_unique<SidebarMeetingContext>(SidebarMeetingContext{*m_state, {}, {}});
        // The last argument puts the manual clock in the place of a real timer.
        m_section = std::make_unique<SidebarFoldersSection>(*m_context, nullptr, m_clock.scheduler());
        m_section->resize(280, 600);
        m_section->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_section.get()));
    }

    // The rows as "name@depth", folders marked with "/".
    QStringList rows() const
    {
        QStringList out;
        // An entry is either a folder or a meeting; folder() gives null for a meeting, and only
        // then is meeting() used.
        for (const SidebarEntry &entry : m_section->tree()->listModel().entries()) {
            if (const SidebarFolderRow::Content *f = entry.folder())
                out << u"/%1@%2"_s.arg(f->folder.name).arg(f->depth);
            else
                out << u"%1@%2"_s.arg(entry.meeting()->meeting.title).arg(entry.meeting()->depth);
        }
        return out;
    }

    // A click toggles the folder. Its row must be showing, so a parent has to be opened before its
    // child can be clicked.
    void clickFolder(const QString &id)
    {
        SidebarMeetingList *tree = m_section->tree();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->folderRect(id).center());
    }

    // Sending the event returns while the menu is still open, so the caller can trigger its items
    // directly, without a nested event loop to get out of.
    QMenu *folderMenu(const QString &id)
    {
        SidebarMeetingList *tree = m_section->tree();
        const QPoint at = tree->folderRect(id).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(tree->viewport(), &event);
        return tree->openMenu();
    }

    // The text has to match exactly, including the single "…" character in "Rename…".
    QAction *item(QMenu *menu, const QString &text) const
    {
        for (QAction *action : menu->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    // Sends a drag of `data` over the folder's row; drops it when asked. Returns whether it was accepted.
    bool dragOver(const QString &id, const QMimeData &data, bool drop)
    {
        SidebarMeetingList *tree = m_section->tree();
        QWidget *target = tree->viewport();
        const QPointF at = tree->folderRect(id).center();
        // Qt's drag and drop events start out ignored, so an accepted one shows that the tree took
        // the payload. A refusal here ends the drag, and neither a move nor a drop follows.
        QDragEnterEvent enter(at.toPoint(), Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at.toPoint(), Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &move);
        // Without a drop the drag stays over the row, so the highlight and the spring-load wait go
        // on until leave() is called.
        if (!move.isAccepted() || !drop)
            return move.isAccepted();
        QDropEvent dropped(at, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }

    void leave()
    {
        QDragLeaveEvent left;
        QCoreApplication::sendEvent(m_section->tree()->viewport(), &left);
    }

    // A null id when no meeting has the title. The titles in open() are all different, so the
    // first match is the only one.
    QUuid id(const QString &title) const
    {
        for (const Meeting &m : m_state->meetings())
            if (m.title == title)
                return m.id;
        return {};
    }

    // Gives nullopt for a loose meeting and for an unknown title alike, so the title has to be
    // spelled as in open().
    std::optional<QString> folderOf(const QString &title) const
    {
        for (const Meeting &m : m_state->meetings())
            if (m.title == title)
                return m.folderId;
        return std::nullopt;
    }

private Q_SLOTS:
    void init()
    {
        PLMotion::setAnimationsEnabled(false);
        LibraryCalendar::pin(LibraryCalendar{m_now, QTimeZone::utc(), Qt::Monday});
        m_home = std::make_unique<PrivateAppHome>();
        // Emptied in place and before open() builds a new section, so no wait from an earlier test
        // can fire in this one.
        m_clock = {};
    }

    void cleanup()
    {
        // The section goes first because it is built on the context, and the context on the state.
        // It must also be gone before the clock that its scheduler points to.
        m_section.reset();
        m_context.reset();
        m_state.reset();
        m_home.reset();
        LibraryCalendar::pin(std::nullopt);
    }

    void treeOrderAndExpansion()
    {
        open();
        // Collapsed: the top folders (the orphan among them), then every meeting
        // without a folder, newest first; one whose folder is gone counts as one.
        QCOMPARE(rows(), (QStringList{u"/A@0"_s, u"/D@0"_s, u"/Orphan@0"_s, u"Loose new@0"_s, u"Lost folder@0"_s,
                                      u"Loose old@0"_s}));
        clickFolder(u"a"_s);
        clickFolder(u"b"_s);
        // Subfolders first, then the folder's own meetings newest first, each a level deeper.
        QCOMPARE(rows().mid(0, 6), (QStringList{u"/A@0"_s, u"/B@1"_s, u"/C@2"_s, u"In B new@2"_s, u"In B old@2"_s,
                                                u"In A@1"_s}));
        const SidebarMeetingListModel &model = m_section->tree()->listModel();
        // The count takes in subfolders: one meeting directly in A and two in B make 3. Row 2 is
        // C, which has neither folders nor meetings.
        QCOMPARE(model.folder(0)->meetingCount, 3);
        QVERIFY(!model.folder(2)->hasContents);

        // Collapsing A hides B; opening A again shows B as it was.
        clickFolder(u"a"_s);
        QCOMPARE(rows().mid(0, 2), (QStringList{u"/A@0"_s, u"/D@0"_s}));
        clickFolder(u"a"_s);
        QCOMPARE(rows().mid(0, 3), (QStringList{u"/A@0"_s, u"/B@1"_s, u"/C@2"_s}));

        // The section's header hides and shows the whole list.
        QTest::mouseClick(m_section->header(), Qt::LeftButton, {}, QPoint(30, m_section->header()->height() / 2));
        QVERIFY(!m_section->tree()->isVisible());
        // Hiding the list leaves the header's own button in reach.
        QVERIFY(m_section->newFolderButton()->isVisible());
        QTest::mouseClick(m_section->header(), Qt::LeftButton, {}, QPoint(30, m_section->header()->height() / 2));
        QVERIFY(m_section->tree()->isVisible());
    }

    void sheetCreatesAndRenames()
    {
        open();
        QTest::mouseClick(m_section->newFolderButton(), Qt::LeftButton);
        FolderEditorSheet *sheet = m_section->sheet();
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        // The spaces at both ends are typed on purpose; the stored name compared below has lost
        // them.
        QTest::keyClicks(sheet->field(), u" Clients "_s);
        QTest::keyClick(sheet->field(), Qt::Key_Return);
        // The prompt is cleared as soon as Return is handled, while the sheet itself may take a
        // turn of the event loop to go, hence the waiting check after it.
        QVERIFY(!m_section->folderPrompt());
        QTRY_VERIFY(!m_section->sheet());
        QCOMPARE(m_state->folders().last().name, u"Clients"_s);
        // A new top folder comes after the others, before the loose meetings.
        QCOMPARE(rows().at(3), u"/Clients@0"_s);

        // "New subfolder" on a collapsed folder opens it first; the new one shows at once.
        item(folderMenu(u"d"_s), u"New subfolder"_s)->trigger();
        // Checked before a name is typed: choosing the menu item opens the folder, not the
        // creation of the subfolder.
        QVERIFY(m_section->expandedIds().contains(u"d"_s));
        QTest::keyClicks(m_section->sheet()->field(), u"Inner"_s);
        QTest::keyClick(m_section->sheet()->field(), Qt::Key_Return);
        QVERIFY(rows().contains(u"/Inner@1"_s));

        // Rename starts from the name; a cancel changes nothing and keeps the expansion.
        item(folderMenu(u"d"_s), u"Rename…"_s)->trigger();
        QCOMPARE(m_section->sheet()->field()->text(), u"D"_s);
        QTest::keyClick(m_section->sheet()->field(), Qt::Key_Escape);
        QTRY_VERIFY(!m_section->sheet());
        QVERIFY(m_section->expandedIds().contains(u"d"_s));
        item(folderMenu(u"d"_s), u"Rename…"_s)->trigger();
        // Replaces the whole name, so the result does not depend on whether the old text was
        // selected. This time the button confirms instead of Return.
        m_section->sheet()->field()->setText(u"Done"_s);
        QTest::mouseClick(m_section->sheet()->primaryButton(), Qt::LeftButton);
        QVERIFY(rows().contains(u"/Done@0"_s));
    }

    void deleteAsksWhenTheFolderHoldsAnything()
    {
        open();
        // An empty folder goes at once.
        item(folderMenu(u"d"_s), u"Delete"_s)->trigger();
        // The row is gone as soon as the item is triggered, with no question in between.
        QVERIFY(!m_section->deleteConfirmation());
        QVERIFY(!rows().contains(u"/D@0"_s));

        // One with a subfolder and meetings asks; "Cancel" keeps it.
        item(folderMenu(u"a"_s), u"Delete"_s)->trigger();
        QMessageBox *box = m_section->deleteConfirmation();
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QTest::keyClick(box, Qt::Key_Escape);
        // Waits until the first box is gone, so that the next lookup can only find the box of the
        // second attempt.
        QTRY_VERIFY(!m_section->deleteConfirmation());
        QCOMPARE(rows().first(), u"/A@0"_s);

        // Confirmed: B moves up to the top, A's meeting has no folder any more.
        item(folderMenu(u"a"_s), u"Delete"_s)->trigger();
        box = m_section->deleteConfirmation();
        QTRY_VERIFY(box->isVisible());
        // The button is found by its text. The click carries out the deletion before it returns,
        // so the rows can be compared straight away.
        for (QAbstractButton *button : box->buttons())
            if (button->text() == u"Delete"_s)
                button->click();
        // D was deleted above and A is gone, so B now leads the top folders, ahead of the orphan.
        // Its own meetings stay in it.
        QCOMPARE(rows().first(), u"/B@0"_s);
        QCOMPARE(folderOf(u"In A"_s), std::nullopt);
        QCOMPARE(folderOf(u"In B new"_s), u"b"_s);
    }

    // The payload can come as JSON under its own type or as plain text; either is enough alone.
    // Text that is not such a payload has to be refused.
    void dropsOfEachForm_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("both forms") << u"both"_s << true;
        QTest::newRow("JSON only") << u"json"_s << true;
        QTest::newRow("text only") << u"text"_s << true;
        QTest::newRow("other text") << u"plain"_s << false;
        QTest::newRow("capital prefix") << u"capital"_s << false;
    }

    void dropsOfEachForm()
    {
        QFETCH(QString, form);
        QFETCH(bool, accepted);
        open();
        const MeetingDragID payload{id(u"Loose old"_s)};
        QMimeData data;
        if (form == u"both"_s || form == u"json"_s)
            data.setData(MeetingDragID::mimeType(), payload.toJson());
        if (form == u"both"_s || form == u"text"_s)
            data.setText(payload.proxyText());
        if (form == u"plain"_s)
            data.setText(u"just words"_s);
        // Upper-cases the whole text, prefix and id alike.
        if (form == u"capital"_s)
            data.setText(payload.proxyText().toUpper());

        // A refused payload never gets as far as the drop event, so the checks below also show
        // that hovering alone changes nothing.
        QCOMPARE(dragOver(u"d"_s, data, true), accepted);
        QCOMPARE(folderOf(u"Loose old"_s), accepted ? std::optional(u"d"_s) : std::nullopt);
        // A drop opens the folder; the meeting shows under it and nowhere else.
        QCOMPARE(m_section->expandedIds().contains(u"d"_s), accepted);
        QCOMPARE(rows().contains(u"Loose old@1"_s), accepted);
        QCOMPARE(rows().contains(u"Loose old@0"_s), !accepted);
        // No row stays highlighted, whether the payload was dropped or refused.
        QCOMPARE(m_section->tree()->dropTargetRow(), -1);
    }

    void springLoadWaits()
    {
        open();
        QMimeData data;
        data.setText(MeetingDragID{id(u"Loose new"_s)}.proxyText());
        // Resting half a second and leaving opens nothing.
        QVERIFY(dragOver(u"a"_s, data, false));
        // A is the first row, hence 0.
        QCOMPARE(m_section->tree()->dropTargetRow(), 0);
        m_clock.advance(500);
        leave();
        // The clock now stands at 1000, past the 600 at which the first wait was due, so this
        // would open A if leaving had not called the wait off.
        m_clock.advance(500);
        QVERIFY(!m_section->expandedIds().contains(u"a"_s));
        // Resting 0.6 s opens it.
        QVERIFY(dragOver(u"a"_s, data, false));
        // The second wait began at 1000 and is due at 1600: 1599 must still leave A closed, and
        // one more millisecond opens it.
        m_clock.advance(599);
        QVERIFY(!m_section->expandedIds().contains(u"a"_s));
        m_clock.advance(1);
        QVERIFY(m_section->expandedIds().contains(u"a"_s));
        leave();
        // An empty folder highlights but never springs open.
        QVERIFY(dragOver(u"d"_s, data, false));
        // No wait is even started for D, so the 1000 ms that follow have nothing to fire.
        QVERIFY(!m_section->tree()->springLoad()->isPending());
        m_clock.advance(1000);
        QVERIFY(!m_section->expandedIds().contains(u"d"_s));
        leave();
    }
};

BREVICANTO_TEST_MAIN(TestSidebarFoldersSection)
#include "TestSidebarFoldersSection.moc"
