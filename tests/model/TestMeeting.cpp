/*
 * Pins down how a Meeting is read from and written to JSON, and how meetings are compared, hashed
 * and merged member by member. Small fixtures come from meetingJson(), which puts extra members
 * behind the three required ones; everyFieldMeeting() supplies the rich meeting that the
 * round-trip, merge, hash and clamping tests start from. Table-driven tests take their rows from
 * the slot of the same name ending in _data. The tests share no mutable state, so none depends on
 * another having run first.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "model/Meeting.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {

// JSON fixtures are written with single quotes to keep them readable.
QByteArray q(const char *text)
{
    // Every apostrophe becomes a double quote, so a fixture value cannot itself contain one.
    return QByteArray(text).replace('\'', '"');
}

// Bare members without braces, so that meetingJson() can append to them. The id is in lower case,
// which lets minimalObjectTakesDefaults() see that writing turns it into upper case.
const QByteArray kRequired =
    "\"id\":\"6f1e0c2a-9b3d-4e5f-8a7b-1c2d3e4f5a6b\",\"title\":\"Standup\",\"startedAt\":\"2024-05-01T09:30:00Z\"";

// Pass extra without braces or a leading comma, and already in double quotes; the comma is put in
// only when there is something to append.
QJsonObject meetingJson(const QByteArray &extra = {})
{
    const QByteArray text = "{" + kRequired + (extra.isEmpty() ? QByteArray() : "," + extra) + "}";
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(text, &error).object();
    // Stops the whole run. A fixture that does not parse would otherwise become an empty object,
    // which is refused for its missing members, and a row expecting a refusal would pass for the
    // wrong reason.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture: %s", text.constData());
    return o;
}

// Whole seconds in UTC, the form that survives writing and reading unchanged.
QDateTime mayFirstAt(int h, int m, int s)
{
    return QDateTime(QDate(2024, 5, 1), QTime(h, m, s), Qt::UTC);
}

// Every field set, nested records included, insights without parts.
Meeting everyFieldMeeting()
{
    // The id stays as default construction made it. Two meetings must get different ids this way,
    // or the 33 differences counted in changedMembersAreThoseOfTheJsonForm() would be 32.
    Meeting m;
    m.title = u"Quarterly review"_s;
    m.startedAt = mayFirstAt(9, 0, 0);
    m.endedAt = mayFirstAt(10, 1, 2);
    m.micAudioURL = QUrl::fromLocalFile(u"/home/a/.local/share/Brevicanto/recordings/m 1.m4a"_s);
    m.systemAudioURL = QUrl::fromLocalFile(u"/home/a/.local/share/Brevicanto/recordings/m 1-system.m4a"_s);
    // The first segment has no profile id and the second has one, so the round trip covers the
    // optional member both ways.
    m.transcript = Transcript{.segments = {{.startTime = 0.5, .endTime = 2.25, .speaker = u"You"_s, .text = u"Hi"_s},
                                           {.startTime = 3, .endTime = 4, .speaker = u"Ann"_s,
                                            .speakerProfileId = u"p-1"_s, .text = u"Hello"_s}}};
    // Topics are present but empty, which has to stay distinct from absent. Next steps are left
    // out because they get new identifiers on each read, so a meeting holding them would not
    // compare equal after a round trip.
    m.insights = MeetingInsights{.summary = u"Went well"_s, .decisions = QList<QString>{u"Ship"_s}, .topics = QList<QString>{}};
    // The statuses, flags and lists set from here on must differ from their defaults. One that
    // matched would no longer show up as a difference from the bare meeting in the merge test.
    m.transcriptionStatus = TranscriptionStatus::done;
    m.transcriptionError = u"none"_s;
    m.notes = u"# Notes\nline"_s;
    m.notesAIRanges = {{.startLine = 2, .endLine = 5, .section = AISection::discussionTopic}};
    m.hadAudioDeviceChange = true;
    m.isImported = true;
    m.insightsStatus = InsightsStatus::skipped;
    m.insightsError = u"no engine"_s;
    m.insightsProvider = u"ollama"_s;
    m.diarizationStatus = DiarizationStatus::failed;
    m.diarizationError = u"boom"_s;
    m.speakerCount = 3;
    m.speakerProfiles = QList<MeetingSpeakerInfo>{{u"p-1"_s, u"Ann"_s, 61.5, 0}};
    m.diarizationHint = DiarizationHint{.numSpeakers = 4};
    m.folderId = u"hiring"_s;
    m.tags = {u"q2"_s, u"board"_s};
    m.isPinned = true;
    m.attendees = QList<Attendee>{{u"Ann"_s, u"ann@example.com"_s}, {u"Bob"_s, std::nullopt}};
    m.calendarEventID = u"evt-9"_s;
    m.scheduledStart = mayFirstAt(9, 0, 0);
    m.scheduledEnd = mayFirstAt(10, 0, 0);
    m.conferenceURL = QUrl(u"https://meet.example.com/abc?x=1"_s);
    m.conferenceProvider = u"Example Meet"_s;
    return m;
}

} // namespace

// Qt Test calls the private slots in turn. A slot ending in _data is not a test itself: it fills
// the table for its namesake, whose body then runs once per row.
class TestMeeting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The three required members are enough to read a meeting; the rest must equal what a
    // default-constructed Meeting holds.
    void minimalObjectTakesDefaults()
    {
        const Result<Meeting> read = Meeting::fromJson(meetingJson());
        QVERIFY2(read.ok(), qPrintable(read.error()));
        Meeting expected;
        expected.id = QUuid::fromString(u"6f1e0c2a-9b3d-4e5f-8a7b-1c2d3e4f5a6b"_s);
        expected.title = u"Standup"_s;
        expected.startedAt = mayFirstAt(9, 30, 0);
        QCOMPARE(*read, expected);

        const QJsonObject written = read->toJson();
        // These twelve members are written even at their defaults, while unset optional ones such
        // as endedAt leave no key behind. QJsonObject returns its keys sorted, so the expected
        // list must be alphabetical.
        QCOMPARE(written.keys(), (QStringList{u"diarizationStatus"_s, u"hadAudioDeviceChange"_s, u"id"_s,
                                              u"insightsStatus"_s, u"isImported"_s, u"isPinned"_s, u"notes"_s,
                                              u"notesAIRanges"_s, u"startedAt"_s, u"tags"_s, u"title"_s,
                                              u"transcriptionStatus"_s}));
        QCOMPARE(written.value("id"_L1).toString(), u"6F1E0C2A-9B3D-4E5F-8A7B-1C2D3E4F5A6B"_s);
        QCOMPARE(written.value("transcriptionStatus"_L1).toString(), u"pending"_s);
        QCOMPARE(written.value("notesAIRanges"_L1), QJsonValue(QJsonArray()));
    }

    void fullRoundTrip()
    {
        const Meeting m = everyFieldMeeting();
        const QJsonObject json = m.toJson();
        // The twelve members that are written in every case plus nineteen optional ones. A new
        // member of Meeting has to be set in everyFieldMeeting() and counted here.
        QCOMPARE(json.size(), 31);
        const Result<Meeting> back = Meeting::fromJson(json);
        QVERIFY2(back.ok(), qPrintable(back.error()));
        QCOMPARE(*back, m);
        QCOMPARE(qHash(*back), qHash(m));
        // The space in the file name must come out percent-encoded.
        QCOMPARE(json.value("micAudioURL"_L1).toString(),
                 u"file:///home/a/.local/share/Brevicanto/recordings/m%201.m4a"_s);

        // The pretty-printed text lists every object's keys in sorted order.
        const QByteArray text = QJsonDocument(json).toJson();
        QVERIFY(text.indexOf("\"attendees\"") < text.indexOf("\"calendarEventID\""));
        QVERIFY(text.indexOf("\"endTime\"") < text.indexOf("\"speakerProfileId\""));
        // The closing quote belongs to the search text; without it, "transcript" would also match
        // the start of longer keys.
        QVERIFY(text.indexOf("\"transcript\"") < text.indexOf("\"transcriptionError\""));
    }

    // The members two meetings differ in, told field by field, are those
    // their JSON forms differ in: none is left out. Taking them over turns
    // one meeting into the other.
    void changedMembersAreThoseOfTheJsonForm()
    {
        Meeting every = everyFieldMeeting();
        // One unknown member on each side, under different names, so that merging has to remove
        // one and add the other.
        every.unknownFields = QJsonObject{{u"colour"_s, u"teal"_s}};
        Meeting bare;
        bare.title = u"Other"_s;
        bare.startedAt = mayFirstAt(11, 0, 0);
        bare.unknownFields = QJsonObject{{u"links"_s, 1}};
        // Both directions matter: from bare to every, members are added; from every to bare, they
        // must be cleared again, since the target's JSON has no key for them.
        for (const auto &[from, to] : {std::pair{every, bare}, std::pair{bare, every}}) {
            const QJsonObject a = from.toJson(), b = to.toJson();
            QStringList differing;
            // Walks the keys of both objects. A key missing on one side yields an undefined value,
            // which differs from a value that is there; a key found on both sides comes up twice,
            // hence the contains() check.
            for (const QString &key : a.keys() + b.keys())
                if (a.value(key) != b.value(key) && !differing.contains(key))
                    differing << key;
            differing.sort();
            // The 31 known members plus colour and links. A smaller number means that some member
            // has the same value in both meetings and is not being tested.
            QCOMPARE(differing.size(), 33);
            QStringList changed = Meeting::changedMembers(from, to);
            // Sorted like the expected list, so the order in which changedMembers() reports is
            // left open.
            changed.sort();
            QCOMPARE(changed, differing);
            // Starts from one meeting and takes the named members from the other's JSON. The
            // result must equal the target in full, unknown members included.
            const Result<Meeting> taken = Meeting::withMembers(from, b, changed);
            QVERIFY2(taken.ok(), qPrintable(taken.error()));
            QCOMPARE(*taken, to);
        }
        QVERIFY(Meeting::changedMembers(every, every).isEmpty());
        Meeting renamed = every;
        renamed.title = u"Renamed"_s;
        QCOMPARE(Meeting::changedMembers(every, renamed), QStringList{u"title"_s});
        // The JSON handed over may hold just the named members; the others keep the values of the
        // starting meeting.
        QCOMPARE(Meeting::withMembers(every, QJsonObject{{u"title"_s, u"Renamed"_s}}, {u"title"_s}).value(), renamed);
    }

    void datesLoseTheirFraction()
    {
        Meeting m = everyFieldMeeting();
        // 11:00:00.750 at two hours (7200 s) east of UTC is 09:00:00.750 UTC, and 09:00:00 once
        // the fraction is dropped.
        m.startedAt = QDateTime(QDate(2024, 5, 1), QTime(11, 0, 0, 750), Qt::OffsetFromUTC, 7200);
        const Meeting back = Meeting::fromJson(m.toJson()).value();
        QCOMPARE(back.startedAt, mayFirstAt(9, 0, 0));
        // Checked separately because QDateTime compares equal for the same instant whatever its
        // time spec.
        QCOMPARE(back.startedAt.timeSpec(), Qt::UTC);
    }

    // Null stands for absent, and odd but well-typed values are let through. A wrong type, an
    // unknown status or a malformed nested record makes the whole meeting unreadable.
    void lenientAndStrictFields_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<bool>("readable");

        QTest::newRow("nulls take defaults") << (q("'notes':null,'tags':null,'notesAIRanges':null,'isPinned':null,'transcriptionStatus':null,'endedAt':null,'transcript':null")) << true;
        QTest::newRow("unknown key ignored") << (q("'futureField':{'a':1}")) << true;
        // The end lies ninety minutes before the 09:30 start and the speaker count is negative:
        // reading checks the form of values, not whether they make sense together.
        QTest::newRow("end before start") << (q("'endedAt':'2024-05-01T08:00:00Z','speakerCount':-2")) << true;
        QTest::newRow("hint empty") << (q("'diarizationHint':{}")) << true;
        QTest::newRow("hint null number") << (q("'diarizationHint':{'numSpeakers':null}")) << true;
        // Status names are matched with their case: Done is refused although done is valid.
        QTest::newRow("status capitalised") << (q("'transcriptionStatus':'Done'")) << false;
        QTest::newRow("status unknown") << (q("'diarizationStatus':'running'")) << false;
        QTest::newRow("insights status number") << (q("'insightsStatus':1")) << false;
        QTest::newRow("bool as text") << (q("'isPinned':'true'")) << false;
        QTest::newRow("tags not text") << (q("'tags':['a',1]")) << false;
        // Reading refuses the fraction that writing drops, so the two sides agree on whole
        // seconds.
        QTest::newRow("date with fraction") << (q("'endedAt':'2024-05-01T10:00:00.5Z'")) << false;
        QTest::newRow("bad url") << (q("'micAudioURL':'http://exa mple.com'")) << false;
        QTest::newRow("range without section") << (q("'notesAIRanges':[{'startLine':1,'endLine':2}]")) << false;
        QTest::newRow("range unknown section") << (q("'notesAIRanges':[{'startLine':1,'endLine':2,'section':'intro'}]")) << false;
        QTest::newRow("hint as text") << (q("'diarizationHint':{'numSpeakers':'2'}")) << false;
        QTest::newRow("speaker count fraction") << (q("'speakerCount':2.5")) << false;
        // The segment lacks its speaker, and that one gap fails the entire read.
        QTest::newRow("bad nested segment") << (q("'transcript':{'segments':[{'startTime':0,'endTime':1,'text':'a'}]}")) << false;
        QTest::newRow("bad speaker entry") << (q("'speakerProfiles':[{'id':'p','name':'A'}]")) << false;
        QTest::newRow("insights summary list") << (q("'insights':{'summary':['a']}")) << false;
    }

    void lenientAndStrictFields()
    {
        QFETCH(QByteArray, extra);
        QFETCH(bool, readable);
        const Result<Meeting> m = Meeting::fromJson(meetingJson(extra));
        // On failure the message is "read" if a bad member got through, or the reader's own error
        // if a good one was refused.
        QVERIFY2(m.ok() == readable, qPrintable(m.ok() ? u"read"_s : m.error()));
        if (readable) {
            // These checks run for each readable row, so such a row must not set notes, isPinned
            // or transcriptionStatus to anything but null or the default.
            QCOMPARE(m->notes, QString());
            QVERIFY(m->transcriptionStatus == TranscriptionStatus::pending);
            QVERIFY(!m->isPinned);
        }
    }

    void requiredFields_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("no title") << (q("{'id':'6f1e0c2a-9b3d-4e5f-8a7b-1c2d3e4f5a6b','startedAt':'2024-05-01T09:30:00Z'}"));
        QTest::newRow("null title") << (q("{'id':'6f1e0c2a-9b3d-4e5f-8a7b-1c2d3e4f5a6b','title':null,'startedAt':'2024-05-01T09:30:00Z'}"));
        QTest::newRow("no id") << (q("{'title':'a','startedAt':'2024-05-01T09:30:00Z'}"));
        QTest::newRow("short id") << (q("{'id':'6f1e0c2a','title':'a','startedAt':'2024-05-01T09:30:00Z'}"));
        QTest::newRow("no startedAt") << (q("{'id':'6f1e0c2a-9b3d-4e5f-8a7b-1c2d3e4f5a6b','title':'a'}"));
        QTest::newRow("startedAt without zone") << (q("{'id':'6f1e0c2a-9b3d-4e5f-8a7b-1c2d3e4f5a6b','title':'a','startedAt':'2024-05-01T09:30:00'}"));
        QTest::newRow("array") << (q("[1]"));
    }

    void requiredFields()
    {
        QFETCH(QByteArray, json);
        const QJsonDocument doc = QJsonDocument::fromJson(json);
        // The array is wrapped as it is, because doc.object() would turn it into an empty object
        // and the refusal of a non-object would go untested.
        QVERIFY(!Meeting::fromJson(doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object())).ok());
    }

    // Attendees are read leniently: a malformed list is dropped as a whole and the meeting stays
    // readable. Plain names are accepted too, but written back as objects.
    void attendeeForms_data()
    {
        QTest::addColumn<QByteArray>("attendees");
        QTest::addColumn<QStringList>("names");      // expected names
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("written");     // compact JSON written back

        QTest::newRow("objects") << (q("[{'name':'Ann','email':'a@x.io'},{'name':'Bob','email':null}]"))
                                 << QStringList{u"Ann"_s, u"Bob"_s} << true
                                 << (q("[{'email':'a@x.io','name':'Ann'},{'name':'Bob'}]"));
        QTest::newRow("plain names") << (q("['Ann','Bob']")) << QStringList{u"Ann"_s, u"Bob"_s} << true
                                     << (q("[{'name':'Ann'},{'name':'Bob'}]"));
        QTest::newRow("empty") << QByteArray("[]") << QStringList() << true << QByteArray("[]");
        // Names and objects in one list are not combined; the list counts as absent, and Ann is
        // not kept either.
        QTest::newRow("mixed") << (q("['Ann',{'name':'Bob'}]")) << QStringList() << false << QByteArray();
        QTest::newRow("object without name") << (q("[{'email':'a@x.io'}]")) << QStringList() << false << QByteArray();
        QTest::newRow("number") << QByteArray("3") << QStringList() << false << QByteArray();
        QTest::newRow("null") << QByteArray("null") << QStringList() << false << QByteArray();
    }

    void attendeeForms()
    {
        QFETCH(QByteArray, attendees);
        QFETCH(QStringList, names);
        QFETCH(bool, present);
        QFETCH(QByteArray, written);

        const Result<Meeting> m = Meeting::fromJson(meetingJson("\"attendees\":" + attendees));
        QVERIFY(m.ok());
        // An empty list is present and is written back as []; an absent one must leave no key.
        QCOMPARE(m->attendees.has_value(), present);
        if (!present) {
            QVERIFY(!m->toJson().contains("attendees"_L1));
            return;
        }
        QStringList got;
        for (const Attendee &a : *m->attendees)
            got << a.name;
        QCOMPARE(got, names);
        QCOMPARE(QJsonDocument(m->toJson().value("attendees"_L1).toArray()).toJson(QJsonDocument::Compact), written);
    }

    void partsGetFreshIdentifiersOnEveryRead()
    {
        Meeting m = everyFieldMeeting();
        const QJsonObject noParts = m.toJson();
        // Shows that two reads agree when there are no parts, so the inequality below comes from
        // the next step alone.
        QCOMPARE(Meeting::fromJson(noParts).value(), Meeting::fromJson(noParts).value());

        m.insights->nextSteps = QList<NextStep>{{.description = u"Send deck"_s}};
        const QJsonObject withParts = m.toJson();
        QVERIFY(Meeting::fromJson(withParts).value() != Meeting::fromJson(withParts).value());
    }

    void hashFollowsEquality()
    {
        const Meeting a = everyFieldMeeting();
        Meeting b = a;
        // Equal meetings must hash alike under a non-zero seed too.
        QCOMPARE(qHash(a, 7), qHash(b, 7));
        b.tags.append(u"x"_s);
        QVERIFY(a != b);
        QVERIFY(qHash(a) != qHash(b));
        Meeting c = a;
        // An empty attendee list and none at all count as different meetings.
        c.attendees = QList<Attendee>{};
        Meeting d = a;
        d.attendees.reset();
        QVERIFY(c != d);
    }

    // An invalid date, a year beyond four digits and a NaN have no direct JSON form here. Each
    // must be replaced on writing by something the reader accepts.
    void unwritableValuesStayReadable()
    {
        Meeting m = everyFieldMeeting();
        m.startedAt = QDateTime();
        m.scheduledEnd = QDateTime(QDate(12000, 1, 1), QTime(0, 0), Qt::UTC);
        m.speakerProfiles = QList<MeetingSpeakerInfo>{{u"p"_s, u"A"_s, std::numeric_limits<double>::quiet_NaN(), 0}};
        // Goes through text, since QJsonDocument turns a NaN into null only when it serialises.
        const QByteArray text = QJsonDocument(m.toJson()).toJson();
        QVERIFY(!text.contains("null"));
        const Result<Meeting> back = Meeting::fromJson(QJsonDocument::fromJson(text).object());
        QVERIFY2(back.ok(), qPrintable(back.error()));
        // The year 12000 is brought down to the last day of 9999, and the NaN talk time becomes 0.
        QCOMPARE(back->scheduledEnd->date(), QDate(9999, 12, 31));
        QCOMPARE(back->speakerProfiles->first().talkTimeSeconds, 0.0);
    }
};

// Q_OBJECT in a .cpp file needs the generated .moc included after the class, so the include below
// must stay.
BREVICANTO_TEST_GUILESS_MAIN(TestMeeting)
#include "TestMeeting.moc"
