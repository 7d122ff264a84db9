/*
 * Exercises the meeting entries of the sidebar's search results: clicks, context menu actions and
 * their effect on the stored library, the clipboard and exported files. Each test calls open(),
 * which writes three meetings to disk, builds the sidebar on them and searches for text they
 * share, so that all three are listed. Helpers look meetings up by title, open an entry's menu or
 * read a background pixel. A replaced export chooser answers with the path a test has set, so no
 * file dialog appears.
 */
#include <QAbstractButton>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QtTest>

#include "design/PLColor.h"
#include "design/PLKeyboardContextMenu.h"
#include "design/PLMotion.h"
#include "model/AppSettings.h"
#include "model/MarkdownExport.h"
#include "sidebar/MeetingSidebar.h"
#include "sidebar/SidebarMeetingList.h"
#include "sidebar/SidebarMeetingListModel.h"
#include "sidebar/SidebarSearchResults.h"
#include "sidebar/SidebarToolbar.h"
#include "state/AppState.h"
#include "state/LibraryCalendar.h"
#include "support/PrivateAppHome.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {
// Makes two setters public, so a test can put the state into a recording without making one.
class DrivenItemState : public AppState
{
public:
    using AppState::AppState;
    using AppState::setActiveMeetingId;
    using AppState::setRecordingState;
};

// Separators become "-", so one comparison covers the items, their order and their grouping.
QStringList menuTexts(const QMenu &menu)
{
    QStringList texts;
    for (const QAction *action : menu.actions())
        texts << (action->isSeparator() ? u"-"_s : action->text());
    return texts;
}

// Looks at one level only; the entries of a submenu need a second call on that submenu.
QAction *action(const QMenu &menu, const QString &text)
{
    for (QAction *candidate : menu.actions()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}
} // namespace

// The sidebar meeting entry on the real state: click to open, the selected
// look, the context menu's pin, move, copy (real clipboard), export (a temp
// folder, and a failed write told to the user), and delete through the
// sidebar's confirmation.
class TestSidebarMeetingItem : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateAppHome> m_home;
    std::unique_ptr<DrivenItemState> m_state;
    std::unique_ptr<MeetingSidebar> m_sidebar;
    // Belongs to the sidebar and is set anew by each open(); it must not be used once cleanup()
    // has destroyed the sidebar.
    SidebarMeetingList *m_list = nullptr;
    // The chooser's answer: a path to write to, or nullopt for a cancelled dialog.
    std::optional<QString> m_exportPath;
    QString m_suggestedPath; // what the last export offered the chooser
    const QDateTime m_now{QDate(2026, 12, 10), QTime(15, 0), QTimeZone::utc()};

    Meeting meeting(const QString &title, int hoursAgo) const
    {
        Meeting m;
        m.title = title;
        m.startedAt = m_now.addSecs(-3600 * hoursAgo);
        m.endedAt = m.startedAt.addSecs(1800);
        // Each note starts with "Notes of", the text open() searches for.
        m.notes = u"Notes of "_s + title;
        m.transcriptionStatus = TranscriptionStatus::done;
        Transcript transcript;
        // These words stand only in the transcript, so finding them in copied text shows that the
        // transcript was included.
        transcript.segments.append({.startTime = 0, .endTime = 4, .speaker = u"You"_s, .text = u"Spoken words"_s});
        m.transcript = transcript;
        return m;
    }

    // The sidebar over three meetings, searching for all of them.
    void open()
    {
        QDir().mkpath(m_home->filePath(u"Brevicanto"_s));
        QJsonArray array;
        for (const Meeting &m : {meeting(u"Alpha"_s, 1), meeting(u"Beta"_s, 2), meeting(u"Gamma"_s, 3)})
            array.append(m.toJson());
        QFile file(m_home->filePath(u"Brevicanto/meetings.json"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(array).toJson());
        // Closing flushes the file, which has to be complete before the state is built on it.
        file.close();
        m_state = std::make_unique<DrivenItemState>(m_home->settings, m_home->defaults);
        m_sidebar = std::make_unique<MeetingSidebar>(*m_state, nullptr);
        // m_exportPath is read when the chooser is called, so a test can still change the answer
        // after open().
        m_sidebar->setExportChooser([this](QWidget *, const QString &suggested) {
            m_suggestedPath = suggested;
            return m_exportPath;
        });
        m_sidebar->resize(280, 700);
        m_sidebar->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_sidebar.get()));
        // Typed in small letters although the notes say "Notes of": the search has to ignore case
        // to find all three.
        QTest::keyClicks(m_sidebar->toolbar()->field(), u"notes of"_s);
        m_list = m_sidebar->searchResults()->resultList();
        QCOMPARE(m_list->meetingIds().size(), 3);
    }

    // Gives a null id once the meeting has been deleted, so an id needed after that has to be
    // fetched before.
    QUuid id(const QString &title) const
    {
        for (const Meeting &m : m_state->meetings()) {
            if (m.title == title)
                return m.id;
        }
        return {};
    }

    // Points into the state's list, so look the meeting up afresh after a change instead of
    // keeping the pointer.
    const Meeting *stored(const QString &title) const
    {
        for (const Meeting &m : m_state->meetings()) {
            if (m.title == title)
                return &m;
        }
        return nullptr;
    }

    // Opens the entry's context menu as a right click does.
    QMenu *menuOf(const QString &title)
    {
        const QPoint at = m_list->entryRect(id(title)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, m_list->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(m_list->viewport(), &event);
        return m_list->openMenu();
    }

    // Reads the colour behind an entry as it is really painted. The point is found in the
    // viewport's coordinates and mapped to the sidebar's, because the picture is of the whole
    // sidebar.
    QColor pixelIn(const QString &title) const
    {
        // The whole sidebar, whose colour shows through the list.
        const QImage shot = m_sidebar->grab().toImage();
        const QRect entry = m_list->entryRect(id(title));
        // Right of the text, left of the trailing edge: only the background.
        const QPoint at = m_list->viewport()->mapTo(m_sidebar.get(), QPoint(entry.right() - 4, entry.center().y()));
        // The picture is in device pixels: at a ratio of 2 the point (100, 50) is found at (200,
        // 100).
        return shot.pixelColor(at * shot.devicePixelRatio());
    }

private Q_SLOTS:
    void init()
    {
        PLMotion::setAnimationsEnabled(false);
        LibraryCalendar::pin(LibraryCalendar{m_now, QTimeZone::utc(), Qt::Monday});
        m_home = std::make_unique<PrivateAppHome>();
        // Every test starts with a chooser that cancels.
        m_exportPath.reset();
    }

    void cleanup()
    {
        // The sidebar is built on the state and the state on the home's settings, so they go in
        // this order.
        m_sidebar.reset();
        m_state.reset();
        m_home.reset();
        LibraryCalendar::pin(std::nullopt);
    }

    void clickOpensAndHighlights()
    {
        open();
        // Sets a list view first, so that finding none after the click shows that the click
        // cleared it.
        m_state->setActiveListView(SmartListID::today);
        QCOMPARE(pixelIn(u"Beta"_s), PLColor::bgSidebar());
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, m_list->entryRect(id(u"Beta"_s)).center());
        QCOMPARE(m_state->activeListView(), std::nullopt);
        QCOMPARE(m_state->selectedMeetingId(), id(u"Beta"_s));
        const QColor selected = PLColor::bgSelected();
        const QColor shown = pixelIn(u"Beta"_s);
        // The selected colour may be off by 2 in red and green, while the unselected entries have
        // to match exactly. On failure the colour found is printed.
        QVERIFY2(qAbs(shown.red() - selected.red()) <= 2 && qAbs(shown.green() - selected.green()) <= 2,
                 qPrintable(shown.name()));
        QCOMPARE(pixelIn(u"Alpha"_s), PLColor::bgSidebar());
        QCOMPARE(pixelIn(u"Gamma"_s), PLColor::bgSidebar());
        // Clicking it again sets the same values again.
        m_state->setActiveListView(SmartListID::all);
        // The list view was set again just before, so this also shows that a click on the meeting
        // already selected still clears it.
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {}, m_list->entryRect(id(u"Beta"_s)).center());
        QCOMPARE(m_state->activeListView(), std::nullopt);
        QCOMPARE(m_state->selectedMeetingId(), id(u"Beta"_s));
    }

    void menuPinsAndMoves()
    {
        open();
        QMenu *menu = menuOf(u"Alpha"_s);
        QVERIFY(menu);
        QCOMPARE(menuTexts(*menu), (QStringList{u"Pin"_s, u"Move to folder"_s, u"-"_s, u"Copy as Markdown"_s,
                                                u"Export as Markdown…"_s, u"-"_s, u"Delete…"_s}));
        action(*menu, u"Pin"_s)->trigger();
        QVERIFY(stored(u"Alpha"_s)->isPinned);
        // The menu is closed and opened again because the "Unpin" text is looked for in a newly
        // opened one.
        menu->close();
        QCOMPARE(menuTexts(*menuOf(u"Alpha"_s)).first(), u"Unpin"_s);
        action(*m_list->openMenu(), u"Unpin"_s)->trigger();
        QVERIFY(!stored(u"Alpha"_s)->isPinned);
        m_list->openMenu()->close();

        // Created before the menu is opened, so that its submenu can list the folder.
        const MeetingFolder work = m_state->createFolder(u"Work"_s, std::nullopt);
        QMenu *move = action(*menuOf(u"Gamma"_s), u"Move to folder"_s)->menu();
        action(*move, u"Work"_s)->trigger();
        QCOMPARE(stored(u"Gamma"_s)->folderId, work.id);
        m_list->openMenu()->close();
        move = action(*menuOf(u"Gamma"_s), u"Move to folder"_s)->menu();
        // "None" takes the meeting out of its folder, which leaves no folder id at all rather than
        // an empty one.
        action(*move, u"None"_s)->trigger();
        QCOMPARE(stored(u"Gamma"_s)->folderId, std::nullopt);
        m_list->openMenu()->close();

        // The meeting vanished while its menu was open: pin and move change nothing.
        menu = menuOf(u"Beta"_s);
        const QUuid beta = id(u"Beta"_s);
        // Deleted directly in the state, behind the back of the open menu, whose items still refer
        // to the old meeting.
        m_state->deleteMeeting(beta);
        const QList<Meeting> before = m_state->meetings();
        action(*menu, u"Pin"_s)->trigger();
        action(*action(*menu, u"Move to folder"_s)->menu(), u"Work"_s)->trigger();
        // Compares the whole list, so neither a meeting brought back nor a change to one of the
        // others would go unnoticed.
        QCOMPARE(m_state->meetings(), before);
    }

    // From the keyboard the menu is the current entry's, opened below it.
    void keysOpenTheCurrentEntrysMenu_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("menu key") << int(Qt::Key_Menu) << Qt::KeyboardModifiers();
        QTest::newRow("shift+f10") << int(Qt::Key_F10) << Qt::KeyboardModifiers(Qt::ShiftModifier);
    }

    void keysOpenTheCurrentEntrysMenu()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        // Installed before the key is sent, since the test relies on it to turn the key into a
        // context menu.
        PLKeyboardContextMenu::install();
        open();
        const QRect beta = m_list->entryRect(id(u"Beta"_s));
        // Beta is made current because it is not the first entry: a menu that opened for the first
        // one would pin Alpha, which the last check rules out.
        m_list->setCurrentIndex(m_list->indexAt(beta.center()));
        m_list->setFocus();
        QTest::keyClick(m_list, Qt::Key(key), modifiers);
        QMenu *menu = m_list->openMenu();
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        // The limit is the entry's top edge in screen coordinates; the menu may not start above
        // it.
        QVERIFY(menu->geometry().top() >= m_list->viewport()->mapToGlobal(beta.topLeft()).y());
        action(*menu, u"Pin"_s)->trigger();
        QVERIFY(stored(u"Beta"_s)->isPinned);
        QVERIFY(!stored(u"Alpha"_s)->isPinned);
    }

    void deleteGoesThroughTheConfirmation()
    {
        open();
        // The meeting being recorded cannot be deleted; every other one can.
        m_state->setActiveMeetingId(id(u"Alpha"_s));
        // Both calls are needed: one names the meeting, the other says that a recording is
        // running.
        m_state->setRecordingState(RecordingState::recording(m_now));
        QMenu *menu = menuOf(u"Alpha"_s);
        // Separators are checked too; their text is not "Delete…", so they are expected to be
        // enabled.
        for (QAction *item : menu->actions())
            QCOMPARE(item->isEnabled(), item->text() != u"Delete…"_s);
        menu->close();
        menu = menuOf(u"Beta"_s);
        QVERIFY(action(*menu, u"Delete…"_s)->isEnabled());
        action(*menu, u"Delete…"_s)->trigger();
        QCOMPARE(m_sidebar->pendingDeleteId(), id(u"Beta"_s));
        QVERIFY(m_sidebar->deleteConfirmation());
        QTRY_VERIFY(m_sidebar->deleteConfirmation()->isVisible());
        // Choosing the item only asks. All three meetings are still there until the box is
        // answered.
        QCOMPARE(m_state->meetings().size(), 3);
        // Confirmed: gone from the library and from the results, the count one less.
        for (QAbstractButton *button : m_sidebar->deleteConfirmation()->buttons()) {
            if (button->text() == u"Delete"_s) {
                button->click();
                // The click answers the box, so the remaining buttons are left alone.
                break;
            }
        }
        QCOMPARE(m_state->meetings().size(), 2);
        // Newest first: Alpha is one hour old and Gamma three.
        QCOMPARE(m_list->meetingIds(), (QList<QUuid>{id(u"Alpha"_s), id(u"Gamma"_s)}));
        QCOMPARE(m_sidebar->searchResults()->countText(), u"2"_s);
    }

    void copyReplacesTheClipboard_data()
    {
        QTest::addColumn<bool>("includeTranscript");
        QTest::newRow("with transcript") << true;
        QTest::newRow("without transcript") << false;
    }

    void copyReplacesTheClipboard()
    {
        QFETCH(bool, includeTranscript);
        open();
        QClipboard *clipboard = QGuiApplication::clipboard();
        // An image goes onto the clipboard first, so the test can tell replacing the contents from
        // adding text beside them.
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        clipboard->setImage(picture);
        QVERIFY(clipboard->mimeData()->hasImage());

        // Changed after the sidebar was built, so the copy has to read the setting when it is
        // made.
        m_home->settings.setExportIncludeTranscript(includeTranscript);
        action(*menuOf(u"Gamma"_s), u"Copy as Markdown"_s)->trigger();
        // Fetched again after the copy, because the data seen before belonged to the contents that
        // were replaced.
        const QMimeData *copied = clipboard->mimeData();
        QVERIFY(!copied->hasImage());
        QCOMPARE(clipboard->text(), MarkdownExport::meetingMarkdown(*stored(u"Gamma"_s), includeTranscript));
        QVERIFY(clipboard->text().startsWith(u"# Gamma"_s));
        QCOMPARE(clipboard->text().contains(u"Spoken words"_s), includeTranscript);
    }

    void exportWritesOrTellsTheFailure()
    {
        open();
        QTemporaryDir folder;
        m_exportPath = folder.filePath(u"alpha.md"_s);
        action(*menuOf(u"Alpha"_s), u"Export as Markdown…"_s)->trigger();
        QFile written(*m_exportPath);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The setting is not touched here, so this expects a new home to include the transcript.
        QCOMPARE(QString::fromUtf8(written.readAll()), MarkdownExport::meetingMarkdown(*stored(u"Alpha"_s), true));
        QVERIFY(!m_sidebar->findChild<QMessageBox *>(u"exportFailed"_s));

        // Cancelled: nothing written, nothing said.
        m_exportPath.reset();
        action(*menuOf(u"Beta"_s), u"Export as Markdown…"_s)->trigger();
        // Still only the first file, so the cancelled export left nothing behind, not even an
        // empty file.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{u"alpha.md"_s});
        QVERIFY(!m_sidebar->findChild<QMessageBox *>(u"exportFailed"_s));

        // A path that cannot be written (its folder is a file) is told to the user.
        m_exportPath = folder.filePath(u"alpha.md/beta.md"_s);
        action(*menuOf(u"Beta"_s), u"Export as Markdown…"_s)->trigger();
        auto *box = m_sidebar->findChild<QMessageBox *>(u"exportFailed"_s);
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->text(), u"The meeting could not be exported as Markdown."_s);
        // The box also has to give some detail, whose wording is left open.
        QVERIFY(!box->informativeText().isEmpty());
    }

    // The chooser opens in Documents, or in the home folder when there is no
    // Documents folder: never in the working folder, where Return would
    // write the file into whatever the program was started from.
    void exportOpensInDocumentsElseHome_data()
    {
        QTest::addColumn<bool>("documents");
        QTest::newRow("Documents there") << true;
        QTest::newRow("no Documents") << false;
    }

    void exportOpensInDocumentsElseHome()
    {
        QFETCH(bool, documents);
        QTemporaryDir home;
        QTemporaryDir config; // holds no user-dirs.dirs: Documents is <home>/Documents
        const QByteArray formerHome = qgetenv("HOME");
        const QByteArray formerConfig = qgetenv("XDG_CONFIG_HOME");
        // Runs on every way out, including the early return of a failed check, so later tests do
        // not inherit the changed folders.
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", formerHome);
            qputenv("XDG_CONFIG_HOME", formerConfig);
        });
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        if (documents)
            QVERIFY(QDir(home.path()).mkdir(u"Documents"_s));
        open();
        // The chooser records the suggested path before it answers, so a cancelled export is
        // enough and nothing is written.
        m_exportPath.reset();
        action(*menuOf(u"Alpha"_s), u"Export as Markdown…"_s)->trigger();
        // With Documents made above, the suggestion lies in it; otherwise it lies directly in the
        // temporary home.
        const QString expected = documents ? home.filePath(u"Documents"_s) : home.path();
        QCOMPARE(QFileInfo(m_suggestedPath).absolutePath(), expected);
        QCOMPARE(QFileInfo(m_suggestedPath).fileName(), MarkdownExport::markdownFileName(*stored(u"Alpha"_s)));
    }

    // Looks at the preview picture alone; no drag is started here.
    void dragCarriesTheMeeting()
    {
        open();
        // The preview: one line, cut when the title is long.
        Meeting shortTitle = *stored(u"Beta"_s);
        Meeting longTitle = shortTitle;
        // 200 wide letters are far more than 260 pixels can hold, so the preview has to cut them.
        longTitle.title = QString(200, u'w');
        const QPixmap small = SidebarMeetingList::dragPreview(shortTitle);
        const QPixmap large = SidebarMeetingList::dragPreview(longTitle);
        // Equal heights show that the long title was cut and not wrapped onto a second line.
        QCOMPARE(large.height(), small.height());
        QVERIFY(large.width() > small.width());
        QVERIFY(large.width() <= 260);
    }
};

BREVICANTO_TEST_MAIN(TestSidebarMeetingItem)
#include "TestSidebarMeetingItem.moc"
