#include <QMenu>
#include <QtTest>

#include "design/MoveToFolderMenu.h"
#include "model/FolderHierarchy.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {
MeetingFolder folder(const QString &id, const QString &name, std::optional<QString> parent = std::nullopt)
{
    MeetingFolder f;
    f.id = id;
    f.name = name;
    f.parentId = std::move(parent);
    return f;
}

// The menu as text: items by text, "-" for a separator, a submenu as
// "name[item|item]". Icons are left out: every folder entry has the same.
QString describe(const QMenu &menu)
{
    QStringList items;
    for (QAction *action : menu.actions()) {
        if (action->isSeparator())
            items << u"-"_s;
        else if (action->menu())
            items << action->text() + u"["_s + describe(*action->menu()) + u"]"_s;
        else
            items << action->text();
    }
    return items.join(u'|');
}

// The action at a path of texts ("A", "B", "Move to “B”").
QAction *find(const QMenu &menu, const QStringList &path)
{
    for (QAction *action : menu.actions()) {
        if (action->text() != path.first())
            continue;
        if (path.size() == 1)
            return action;
        return action->menu() ? find(*action->menu(), path.mid(1)) : nullptr;
    }
    return nullptr;
}
} // namespace

// "Move to folder": its structure for flat, nested, duplicate, orphaned and
// looping folders, and what a choice reports.
class TestMoveToFolderMenu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void structure_data()
    {
        QTest::addColumn<QList<MeetingFolder>>("folders");
        QTest::addColumn<QString>("menu");
        QTest::newRow("no folders") << QList<MeetingFolder>{} << u"None"_s;
        QTest::newRow("flat") << QList<MeetingFolder>{folder(u"a"_s, u"Work"_s), folder(u"b"_s, u"Home"_s)}
                              << u"None|-|Work|Home"_s;
        QTest::newRow("three levels")
            << QList<MeetingFolder>{folder(u"c"_s, u"C"_s, u"b"_s), folder(u"a"_s, u"A"_s),
                                    folder(u"b"_s, u"B"_s, u"a"_s)}
            << u"None|-|A[Move to “A”|-|B[Move to “B”|-|C]]"_s;
        QTest::newRow("same names") << QList<MeetingFolder>{folder(u"1"_s, u"Team"_s), folder(u"2"_s, u"Team"_s)}
                                    << u"None|-|Team|Team"_s;
        // Nothing may vanish: a folder whose parent is gone stands at the top with its children.
        QTest::newRow("missing parent")
            << QList<MeetingFolder>{folder(u"a"_s, u"A"_s), folder(u"o"_s, u"Orphan"_s, u"gone"_s),
                                    folder(u"k"_s, u"Kid"_s, u"o"_s)}
            << u"None|-|A|Orphan[Move to “Orphan”|-|Kid]"_s;
        // A loop is cut at its first folder in stored order.
        QTest::newRow("loop") << QList<MeetingFolder>{folder(u"x"_s, u"X"_s, u"y"_s), folder(u"y"_s, u"Y"_s, u"x"_s),
                                                      folder(u"z"_s, u"Z"_s, u"y"_s)}
                              << u"None|-|X[Move to “X”|-|Y[Move to “Y”|-|Z]]"_s;
        QTest::newRow("own parent") << QList<MeetingFolder>{folder(u"s"_s, u"Self"_s, u"s"_s)}
                                    << u"None|-|Self"_s;
        // Two folders under one identifier: the link names the first; no endless nesting.
        QTest::newRow("same identifier")
            << QList<MeetingFolder>{folder(u"d"_s, u"First"_s), folder(u"d"_s, u"Second"_s, u"d"_s)}
            << u"None|-|First[Move to “First”|-|Second]"_s;
        QTest::newRow("ampersand") << QList<MeetingFolder>{folder(u"r"_s, u"R&D"_s)} << u"None|-|R&&D"_s;
    }

    void structure()
    {
        QFETCH(QList<MeetingFolder>, folders);
        QFETCH(QString, menu);
        const MoveToFolderMenu shown(folders, {});
        QCOMPARE(shown.title(), u"Move to folder"_s);
        QCOMPARE(describe(shown), menu);
    }

    void choicesReportTheFolder()
    {
        const QList<MeetingFolder> folders{folder(u"a"_s, u"A"_s), folder(u"b"_s, u"B"_s, u"a"_s),
                                           folder(u"c"_s, u"C"_s, u"b"_s), folder(u"t1"_s, u"Team"_s),
                                           folder(u"t2"_s, u"Team"_s)};
        QList<std::optional<QString>> reported;
        const MoveToFolderMenu menu(folders, [&](const std::optional<QString> &id) { reported.append(id); });
        const QList<QStringList> paths{{u"None"_s},
                                       {u"A"_s, u"Move to “A”"_s},
                                       {u"A"_s, u"B"_s, u"Move to “B”"_s},
                                       {u"A"_s, u"B"_s, u"C"_s}};
        for (const QStringList &path : paths) {
            QAction *action = find(menu, path);
            QVERIFY2(action, qPrintable(path.join(u" > "_s)));
            action->trigger();
        }
        // The two "Team" folders report their own identifiers, in stored order.
        const QList<QAction *> actions = menu.actions();
        actions.at(actions.size() - 2)->trigger();
        actions.last()->trigger();
        QCOMPARE(reported, (QList<std::optional<QString>>{std::nullopt, u"a"_s, u"b"_s, u"c"_s, u"t1"_s, u"t2"_s}));

        // Opening a submenu chooses nothing.
        reported.clear();
        find(menu, {u"A"_s})->trigger();
        QVERIFY(reported.isEmpty());
    }

    void hierarchyDepths()
    {
        const FolderHierarchy tree({folder(u"c"_s, u"C"_s, u"b"_s), folder(u"a"_s, u"A"_s),
                                    folder(u"b"_s, u"B"_s, u"a"_s), folder(u"x"_s, u"X"_s, u"x"_s)});
        QCOMPARE(tree.roots(), (QList<int>{1, 3}));
        QCOMPARE(tree.depth(0), 2);
        QCOMPARE(tree.depth(3), 0);
        QCOMPARE(tree.indexOf(u"b"_s), 2);
        QCOMPARE(tree.indexOf(u"none"_s), -1);
    }
};

BREVICANTO_TEST_MAIN(TestMoveToFolderMenu)
#include "TestMoveToFolderMenu.moc"
