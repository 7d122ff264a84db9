/*
 * Checks the built-in folder list and the JSON form of a single MeetingFolder. The list is
 * compared entry by entry in a fixed order. Reading is driven by a table in which each row gives
 * the input, whether it must be accepted and, if so, the exact text expected when the folder is
 * written again.
 */
#include <QJsonDocument>
#include <QTest>

#include "model/MeetingFolder.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

class TestMeetingFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults()
    {
        // The order counts: colorIndex equals the position in the list, so hiring, the fourth
        // entry, has colour 3. Moving an entry changes its colour as well as its place.
        const QList<MeetingFolder> &folders = MeetingFolder::defaults();
        const QStringList ids{u"eng-weekly"_s, u"one-on-ones"_s, u"customers"_s, u"hiring"_s, u"personal"_s};
        const QStringList names{u"Eng/Weekly"_s, u"1:1s"_s, u"Customers"_s, u"Hiring"_s, u"Personal"_s};
        QCOMPARE(folders.size(), 5);
        for (int i = 0; i < folders.size(); ++i) {
            QCOMPARE(folders[i], (MeetingFolder{.id = ids[i], .name = names[i], .colorIndex = i,
                                                .icon = u"folder.fill"_s, .parentId = std::nullopt}));
        }
    }

    void read_data()
    {
        QTest::addColumn<QByteArray>("json"); // single-quoted
        QTest::addColumn<bool>("readable");
        // Compact text with keys in alphabetical order, as Qt writes them; left empty for refused
        // rows, where read() does not look at it.
        QTest::addColumn<QByteArray>("written");

        QTest::newRow("top level") << QByteArray("{'id':'a','name':'A','colorIndex':2,'icon':'folder.fill'}") << true
                                   << QByteArray("{'colorIndex':2,'icon':'folder.fill','id':'a','name':'A'}");
        // A null parent means top level, and the key is left out on writing instead of being
        // written as null.
        QTest::newRow("null parent") << QByteArray("{'id':'a','name':'A','colorIndex':2,'icon':'i','parentId':null}") << true
                                     << QByteArray("{'colorIndex':2,'icon':'i','id':'a','name':'A'}");
        // A member this version does not know is kept as it was.
        QTest::newRow("dangling parent, unknown member") << QByteArray("{'id':'a','name':'A','colorIndex':0,'icon':'i','parentId':'nowhere','x':1}") << true
                                         << QByteArray("{'colorIndex':0,'icon':'i','id':'a','name':'A','parentId':'nowhere','x':1}");
        QTest::newRow("colour as text") << QByteArray("{'id':'a','name':'A','colorIndex':'2','icon':'i'}") << false << QByteArray();
        QTest::newRow("no icon") << QByteArray("{'id':'a','name':'A','colorIndex':2}") << false << QByteArray();
        // Null is the one non-text value shown to be accepted for the parent; a number makes the
        // folder unreadable.
        QTest::newRow("parent a number") << QByteArray("{'id':'a','name':'A','colorIndex':2,'icon':'i','parentId':3}") << false << QByteArray();
    }

    void read()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        QFETCH(QByteArray, written);
        // replace() edits the local copy that QFETCH made, so the table row itself is not touched.
        const Result<MeetingFolder> f = MeetingFolder::fromJson(QJsonDocument::fromJson(json.replace('\'', '"')).object());
        QCOMPARE(f.ok(), readable);
        if (readable)
            QCOMPARE(QJsonDocument(f->toJson()).toJson(QJsonDocument::Compact), written.replace('\'', '"'));
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestMeetingFolder)
#include "TestMeetingFolder.moc"
