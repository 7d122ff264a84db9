/*
 * Runs queries against a fixed library of six meetings and compares the titles found, order
 * included. The first table goes through the one-off search and settles what counts as a match:
 * case, spaces, accents and which fields are read. The second builds an index, queries it, changes
 * the library, updates the index and queries again. Both tests rely on positions and dates in
 * library(), so moving or redating a meeting there changes the expected lists.
 */
#include <QtTest>

#include "sidebar/MeetingSearch.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

// The sidebar's search rule over a small library: which meetings a query
// finds, and in which order.
class TestMeetingSearch : public QObject
{
    Q_OBJECT

    static Meeting meeting(const QString &title, const QString &notes, int day)
    {
        // Every meeting starts at 09:00 UTC in December 2026, so two with the same day tie exactly
        // and test the order of equals.
        Meeting m;
        m.title = title;
        m.notes = notes;
        m.startedAt = QDateTime(QDate(2026, 12, day), QTime(9, 0), QTimeZone::utc());
        return m;
    }

    static QList<Meeting> library()
    {
        QList<Meeting> meetings{
            meeting(u"Weekly Sync"_s, u""_s, 1),
            meeting(u"Budget"_s, u"sync the budget with Zoë"_s, 3),
            meeting(u"Syncope"_s, u""_s, 3),
            // Stored decomposed: e and a combining acute accent.
            meeting(u"Re\u0301union d'e\u0301quipe"_s, u""_s, 5),
            meeting(u"STRASSE"_s, u"Großes Thema"_s, 6),
            meeting(u"Transcript only"_s, u""_s, 7),
        };
        Transcript transcript;
        transcript.segments.append({.startTime = 0, .endTime = 1, .speaker = u"You"_s, .text = u"hidden words"_s});
        // Position 5 is "Transcript only". The word "hidden" is put into its transcript and tags
        // and nowhere else, so any hit for it means that one of those was searched.
        meetings[5].transcript = transcript;
        meetings[5].tags = {u"hidden"_s};
        return meetings;
    }

private Q_SLOTS:
    void matches_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("titles");
        // Newest first; the two of the 3rd keep their library order.
        QTest::newRow("capitals") << u"SYNC"_s << QStringList{u"Budget"_s, u"Syncope"_s, u"Weekly Sync"_s};
        QTest::newRow("small letters") << u"sync"_s << QStringList{u"Budget"_s, u"Syncope"_s, u"Weekly Sync"_s};
        // Only the notes "sync the budget" have a space after the word: "Weekly Sync" ends there
        // and "Syncope" goes on with an o.
        QTest::newRow("trailing space is typed") << u"sync "_s << QStringList{u"Budget"_s};
        QTest::newRow("leading space is typed") << u" sync"_s << QStringList{u"Weekly Sync"_s};
        // The notes of "Budget" hold both words, but with "the" between them.
        QTest::newRow("one phrase, not words") << u"sync budget"_s << QStringList{};
        QTest::newRow("notes only") << u"zoë"_s << QStringList{u"Budget"_s};
        // The query has é as one character, the title as e plus an accent. They match only if both
        // sides are brought to one form.
        QTest::newRow("composed query, decomposed title") << u"r\u00e9union"_s << QStringList{u"Re\u0301union d'e\u0301quipe"_s};
        QTest::newRow("decomposed query, composed notes") << u"zoe\u0308"_s << QStringList{u"Budget"_s};
        // Bringing accents to one form must not drop them: a plain e does not find é.
        QTest::newRow("no accent folding") << u"reunion"_s << QStringList{};
        QTest::newRow("no sharp-s folding") << u"strasse"_s << QStringList{u"STRASSE"_s};
        // This hit comes from the notes "Großes Thema", not from the title.
        QTest::newRow("sharp s as typed") << u"GROß"_s << QStringList{u"STRASSE"_s};
        QTest::newRow("transcript and tags not searched") << u"hidden"_s << QStringList{};
        QTest::newRow("nothing") << u"nothing like it"_s << QStringList{};
    }

    void matches()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, titles);
        QStringList found;
        for (const Meeting &m : MeetingSearch::results(library(), query))
            found << m.title;
        // Comparing whole lists checks the order as well as the hits.
        QCOMPARE(found, titles);
    }

    // An index brought up to date after a change finds what one made afresh
    // finds: changed titles and notes are folded again, added meetings are
    // searched, removed ones are not.
    void updatedIndex_data()
    {
        // The number picks a case in the switch of updatedIndex(); a new kind of change needs a
        // case there too.
        QTest::addColumn<int>("change");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("renamed") << 0 << u"WEEKLY"_s << QStringList{u"Weekly Review"_s};
        QTest::newRow("old title gone") << 0 << u"weekly sync"_s << QStringList{};
        QTest::newRow("notes edited") << 1 << u"zoë"_s << QStringList{};
        // The capital query matches the title from the 5th and the edited notes of "Budget" from
        // the 3rd, so the newer one comes first.
        QTest::newRow("new notes found") << 1 << u"ÉQUIPE"_s << QStringList{u"Re\u0301union d'e\u0301quipe"_s, u"Budget"_s};
        QTest::newRow("added") << 2 << u"planning"_s << QStringList{u"Planning"_s};
        QTest::newRow("removed") << 3 << u"sync"_s << QStringList{u"Syncope"_s, u"Weekly Sync"_s};
    }

    void updatedIndex()
    {
        QFETCH(int, change);
        QFETCH(QString, query);
        QFETCH(QStringList, titles);
        QList<Meeting> meetings = library();
        MeetingSearch::Index index(meetings);
        // Querying before the change makes sure that nothing the index worked out for the old
        // library survives update().
        index.results(query);
        switch (change) {
        case 0:
            meetings[0].title = u"Weekly Review"_s;
            break;
        case 1:
            meetings[1].notes = u"Voir avec l'E\u0301quipe"_s;
            break;
        case 2:
            // Inserting in the middle moves "Syncope" and all later meetings one place on, so an
            // index that pairs old entries with meetings by position would mix them up. Removing
            // at 1 shifts them the other way.
            meetings.insert(2, meeting(u"Planning"_s, u""_s, 2));
            break;
        case 3:
            meetings.removeAt(1);
            break;
        }
        // The index gets the whole changed list, not a description of the change.
        index.update(meetings);
        QStringList found;
        for (const Meeting &m : index.results(query))
            found << m.title;
        QCOMPARE(found, titles);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestMeetingSearch)
#include "TestMeetingSearch.moc"
