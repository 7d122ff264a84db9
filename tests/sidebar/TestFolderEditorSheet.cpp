/*
 * Drives a folder editor sheet on screen and records what its two callbacks report: names go into
 * m_committed, cancels into m_cancels. Both are members that the callbacks reach through the test
 * object, so init() empties them before every test and data row. The table-driven test checks the
 * texts for each kind of prompt, and the other follows one sheet through a sequence of typed
 * names, clicks and keys. In that sequence each step starts from the field text and the records
 * the step before it left.
 */
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "sidebar/FolderEditorSheet.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

// The folder editor sheet: its texts per request, what it reports for the
// names typed, and the keys.
class TestFolderEditorSheet : public QObject
{
    Q_OBJECT

    QStringList m_committed;
    int m_cancels = 0;

    // The callbacks capture this, so the returned sheet has to go before the test object does;
    // callers keep it in a local. Keys sent to the field need an active window, hence the wait.
    std::unique_ptr<FolderEditorSheet> show(const FolderPrompt &prompt)
    {
        auto sheet = std::make_unique<FolderEditorSheet>(
            prompt, [this](const QString &name) { m_committed << name; }, [this] { ++m_cancels; });
        sheet->show();
        // QVERIFY expands to a plain return on failure, which does not compile in a function that
        // returns a value. The void lambda takes that return, so a failure is recorded and the
        // sheet is still handed back.
        [&] { QVERIFY(QTest::qWaitForWindowActive(sheet.get())); }();
        return sheet;
    }

private Q_SLOTS:
    void init()
    {
        m_committed.clear();
        m_cancels = 0;
    }

    void texts_data()
    {
        QTest::addColumn<FolderPrompt>("prompt");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QString>("field");
        QTest::newRow("new folder") << FolderPrompt::newFolder() << u"New folder"_s << u"Create"_s << QString();
        QTest::newRow("new subfolder") << FolderPrompt::newSubfolder(u"p"_s) << u"New subfolder"_s << u"Create"_s
                                       << QString();
        // The parent is empty here and "p" in the next row, while the expected texts follow the
        // same pattern: a parent must not turn a rename into "Rename subfolder".
        QTest::newRow("rename at the top") << FolderPrompt::rename(u"f"_s, std::nullopt, u"Work"_s)
                                           << u"Rename folder"_s << u"Rename"_s << u"Work"_s;
        QTest::newRow("rename with a parent") << FolderPrompt::rename(u"f"_s, u"p"_s, u"Sub"_s) << u"Rename folder"_s
                                              << u"Rename"_s << u"Sub"_s;
    }

    void texts()
    {
        QFETCH(FolderPrompt, prompt);
        QFETCH(QString, title);
        QFETCH(QString, primary);
        QFETCH(QString, field);
        const auto sheet = show(prompt);
        QCOMPARE(sheet->windowTitle(), title);
        QCOMPARE(sheet->primaryButton()->text(), primary);
        QCOMPARE(sheet->field()->text(), field);
        QCOMPARE(sheet->field()->placeholderText(), u"Folder name"_s);
        QCOMPARE(sheet->width(), FolderEditorSheet::kWidth);
        // The button follows the starting text: off for the two new-folder rows, on for the
        // renames, which open with the current name filled in.
        QCOMPARE(sheet->primaryButton()->isEnabled(), !field.isEmpty());
        // A rename committed unchanged still reports the name.
        if (prompt.isRename()) {
            QTest::keyClick(sheet->field(), Qt::Key_Return);
            QCOMPARE(m_committed, QStringList{field});
        }
    }

    void namesAndKeys()
    {
        const auto sheet = show(FolderPrompt::newFolder());
        QLineEdit *field = sheet->field();
        QVERIFY(field->hasFocus());

        // Spaces only: the button stays off and Return reports nothing.
        QTest::keyClicks(field, u"   "_s);
        QVERIFY(!sheet->primaryButton()->isEnabled());
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(m_committed.isEmpty());

        // Surrounding spaces are taken off.
        QTest::keyClicks(field, u"Clients  "_s);
        // The three spaces from the first step are still in the field, so the text is now "
        // Clients  " and both ends have to be trimmed to get "Clients".
        QVERIFY(sheet->primaryButton()->isEnabled());
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(m_committed, QStringList{u"Clients"_s});
        QTest::mouseClick(sheet->primaryButton(), Qt::LeftButton);
        // Return and the click each report once, so the same name is listed twice; committing does
        // not lock or empty the sheet.
        QCOMPARE(m_committed, (QStringList{u"Clients"_s, u"Clients"_s}));
        // The sheet stays until its caller takes it away.
        QVERIFY(sheet->isVisible());

        // Line breaks alone: the button is on, but nothing is reported.
        m_committed.clear();
        // The text is set directly because a typed Return would commit instead of adding a line
        // break.
        field->setText(u"\n\n"_s);
        QVERIFY(sheet->primaryButton()->isEnabled());
        QTest::mouseClick(sheet->primaryButton(), Qt::LeftButton);
        QVERIFY(m_committed.isEmpty());

        // Escape and "Cancel" cancel, and report no name.
        QTest::keyClick(field, Qt::Key_Escape);
        // The count goes from 1 to 2 on the same sheet, so cancelling does not close it either.
        QCOMPARE(m_cancels, 1);
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        QCOMPARE(m_cancels, 2);
        QVERIFY(m_committed.isEmpty());
    }
};

BREVICANTO_TEST_MAIN(TestFolderEditorSheet)
#include "TestFolderEditorSheet.moc"
