/*
 * Checks how names given to speakers spread through a meeting, and how names are matched to
 * attendees' addresses. relabelSpeakers changes the meeting and the stored profiles in place and
 * puts the ids of profiles merged away into a set. Most relabelling cases build on one meeting
 * whose overlap between two speakers is adjustable, since that overlap decides between merging and
 * numbering. The results are compared as flat "speaker|profile" strings, one for each segment.
 */
#include <QtTest>

#include "state/SpeakerNaming.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;
using namespace SpeakerNaming;

namespace {

// An empty `profile` makes a segment that belongs to no stored speaker, as for "You". The text is
// the same everywhere because no check here looks at it.
TranscriptSegment segment(double start, double end, const QString &speaker, std::optional<QString> profile)
{
    TranscriptSegment s;
    s.startTime = start;
    s.endTime = end;
    s.speaker = speaker;
    s.speakerProfileId = profile;
    s.text = u"words"_s;
    return s;
}

SpeakerProfile profile(const QString &id, const QString &name, std::optional<QString> email = {})
{
    SpeakerProfile p;
    p.id = id;
    p.name = name;
    // Both stamps are fixed and equal across profiles, so a later `updatedAt` shows that a profile
    // was changed.
    p.createdAt = p.updatedAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    p.attendeeEmail = email;
    return p;
}

// Speakers A, B, C of a recorded meeting; B's speech overlaps A's by `overlap` seconds.
Meeting threeSpeakers(double overlap)
{
    Meeting m;
    // thirdSameNameIsNumberedThree leaves this URL out, and its three speakers count as 3; here
    // the local user comes on top, giving 4.
    m.systemAudioURL = QUrl::fromLocalFile(u"/tmp/x.system.m4a"_s);
    // B starts `overlap` seconds before A ends: with 2.0, B runs from 8 to 20 and talks for 12
    // seconds, the 10 + overlap of the list below. "You" has no profile and no entry in that list.
    m.transcript = Transcript{{segment(0, 10, u"Speaker 1"_s, u"A"_s), segment(10 - overlap, 20, u"Speaker 2"_s, u"B"_s),
                               segment(20, 25, u"Speaker 3"_s, u"C"_s), segment(25, 26, u"You"_s, {})}};
    m.speakerProfiles = QList<MeetingSpeakerInfo>{{u"A"_s, u"Speaker 1"_s, 10, 0},
                                                  {u"B"_s, u"Speaker 2"_s, 10 + overlap, 1},
                                                  {u"C"_s, u"Speaker 3"_s, 5, 2}};
    m.speakerCount = 4;
    return m;
}

// Needs a transcript to be set. A missing speaker or profile id becomes an empty string, so the
// local user reads "You|".
QStringList speakersOf(const Meeting &m)
{
    QStringList out;
    for (const TranscriptSegment &s : m.transcript->segments)
        out << s.speaker.value_or(QString()) + u'|' + s.speakerProfileId.value_or(QString());
    return out;
}

} // namespace

class TestSpeakerNaming : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void genericLabels_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("generic");
        QTest::newRow("Speaker 3") << u"Speaker 3"_s << true;
        QTest::newRow("Speaker 12") << u"Speaker 12"_s << true;
        // Digits of other scripts count as well, not just 0 to 9.
        QTest::newRow("Arabic-Indic digit") << u"Speaker \u0663"_s << true;
        QTest::newRow("prefix alone") << u"Speaker "_s << false;
        QTest::newRow("letter") << u"Speaker A"_s << false;
        // Everything after the prefix must be a digit; a number at its start is not enough.
        QTest::newRow("digit and letter") << u"Speaker 2b"_s << false;
        QTest::newRow("lower case") << u"speaker 3"_s << false;
        QTest::newRow("You") << u"You"_s << false;
    }

    void genericLabels()
    {
        QFETCH(QString, label);
        QFETCH(bool, generic);
        QCOMPARE(isGenericSpeakerLabel(label), generic);
    }

    void namesApplyToSegmentsListAndProfiles()
    {
        Meeting m = threeSpeakers(0);
        QList<SpeakerProfile> profiles{profile(u"A"_s, u"Speaker 1"_s), profile(u"B"_s, u"Speaker 2"_s)};
        QSet<QString> removed;
        // No segment is called "Others", so that entry must change nothing. C is in the meeting's
        // list but has no stored profile, which must not disturb the renaming.
        relabelSpeakers(m, {{u"Speaker 1"_s, u"Daniel"_s}, {u"Others"_s, u"Nobody"_s}}, profiles, removed);
        QCOMPARE(speakersOf(m), (QStringList{u"Daniel|A"_s, u"Speaker 2|B"_s, u"Speaker 3|C"_s, u"You|"_s}));
        QCOMPARE(m.speakerProfiles->at(0).name, u"Daniel"_s);
        QCOMPARE(profiles[0].name, u"Daniel"_s);
        QVERIFY(profiles[0].updatedAt > profiles[1].updatedAt);
        QCOMPARE(profiles[1].name, u"Speaker 2"_s);
        QVERIFY(removed.isEmpty());
        QCOMPARE(m.speakerCount, 4);
    }

    void sameNameMerge_data()
    {
        QTest::addColumn<double>("overlap");
        QTest::addColumn<bool>("merged");
        QTest::newRow("no overlap: one person") << 0.0 << true;
        // The limit is inclusive: an overlap of exactly 0.5 seconds still merges.
        QTest::newRow("exactly half a second: still one") << 0.5 << true;
        QTest::newRow("talking over each other: two people") << 2.0 << false;
    }

    void sameNameMerge()
    {
        QFETCH(double, overlap);
        QFETCH(bool, merged);
        Meeting m = threeSpeakers(overlap);
        QList<SpeakerProfile> profiles{profile(u"A"_s, u"Speaker 1"_s), profile(u"B"_s, u"Speaker 2"_s),
                                       profile(u"C"_s, u"Speaker 3"_s)};
        QSet<QString> removed;
        // Keys differ only in case and surrounding space.
        relabelSpeakers(m, {{u"Speaker 1"_s, u"Daniel"_s}, {u"Speaker 2"_s, u"daniel "_s}}, profiles, removed);
        if (merged) {
            // Merging moves B's segment to profile A but leaves the name as it was given, trailing
            // space included.
            QCOMPARE(speakersOf(m), (QStringList{u"Daniel|A"_s, u"daniel |A"_s, u"Speaker 3|C"_s, u"You|"_s}));
            QCOMPARE(m.speakerProfiles->size(), 2);
            QCOMPARE(m.speakerProfiles->at(0).id, u"A"_s);
            // The talk times add up: 10 for A and 10 + overlap for B, so 20.5 in the half-second
            // row.
            QCOMPARE(m.speakerProfiles->at(0).talkTimeSeconds, 20 + overlap);
            // The stored profile that lost its segments is reported by id, so the caller can tell
            // which one went.
            QCOMPARE(removed, QSet<QString>{u"B"_s});
            // Two listed speakers remain, plus the local user.
            QCOMPARE(m.speakerCount, 3);
        } else {
            // The two spaces are right: the suffix " (2)" is added to "daniel ", whose own
            // trailing space is kept.
            QCOMPARE(speakersOf(m), (QStringList{u"Daniel|A"_s, u"daniel  (2)|B"_s, u"Speaker 3|C"_s, u"You|"_s}));
            // Sorted by talk time: B spoke longer.
            QCOMPARE(m.speakerProfiles->at(0).name, u"daniel  (2)"_s);
            // Only the meeting's list is reordered by talk time, 12 seconds against 10; the stored
            // profiles keep their places, so B is still at index 1.
            QCOMPARE(profiles[1].name, u"daniel  (2)"_s);
            QVERIFY(removed.isEmpty());
            QCOMPARE(m.speakerCount, 4);
        }
    }

    void thirdSameNameIsNumberedThree()
    {
        Meeting m;
        // The pairs overlap by 9, 8 and 8 seconds, far over the half second allowed, so no two of
        // them can merge and each needs a name of its own.
        m.transcript = Transcript{{segment(0, 10, u"Speaker 1"_s, u"A"_s), segment(1, 10, u"Speaker 2"_s, u"B"_s),
                                   segment(2, 10, u"Speaker 3"_s, u"C"_s)}};
        m.speakerProfiles = QList<MeetingSpeakerInfo>{{u"A"_s, u"Speaker 1"_s, 3, 0}, {u"B"_s, u"Speaker 2"_s, 2, 1},
                                                      {u"C"_s, u"Speaker 3"_s, 1, 2}};
        // With no stored profiles at all, the numbering has to work from the meeting alone.
        QList<SpeakerProfile> profiles;
        QSet<QString> removed;
        const SpeakerNameMap names{{u"Speaker 1"_s, u"Dan"_s}, {u"Speaker 2"_s, u"Dan"_s}, {u"Speaker 3"_s, u"Dan"_s}};
        relabelSpeakers(m, names, profiles, removed);
        QCOMPARE(speakersOf(m), (QStringList{u"Dan|A"_s, u"Dan (2)|B"_s, u"Dan (3)|C"_s}));
        QCOMPARE(m.speakerCount, 3); // imported: no extra local user
    }

    void withoutSpeakerListOnlyLabelsChange()
    {
        Meeting m = threeSpeakers(0);
        // Without the list there is nothing to merge: A and B get the same name and do not
        // overlap, yet both keep their profile ids and the count stays at 4.
        m.speakerProfiles.reset();
        QList<SpeakerProfile> profiles;
        QSet<QString> removed;
        relabelSpeakers(m, {{u"Speaker 1"_s, u"Ann"_s}, {u"Speaker 2"_s, u"Ann"_s}}, profiles, removed);
        QCOMPARE(speakersOf(m).mid(0, 2), (QStringList{u"Ann|A"_s, u"Ann|B"_s}));
        QCOMPARE(m.speakerCount, 4);
        QVERIFY(removed.isEmpty());
    }

    void attendeeEmails_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<Attendee>>("attendees");
        // An empty optional stands for no address found.
        QTest::addColumn<std::optional<QString>>("email");
        const Attendee danielPark{u"Daniel Park"_s, u"dp@example.org"_s};
        const Attendee sarah{u"Sarah Lee"_s, u"sl@example.org"_s};
        QTest::newRow("first name matches full name") << u"Daniel"_s << QList<Attendee>{danielPark, sarah}
                                                      << std::optional<QString>(u"dp@example.org"_s);
        // Matching works in both directions and ignores case and surrounding space.
        QTest::newRow("full name matches first name") << u" daniel park "_s
                                                      << QList<Attendee>{{u"Daniel"_s, u"d@example.org"_s}}
                                                      << std::optional<QString>(u"d@example.org"_s);
        // Both Daniels fit, so neither address is taken rather than the first one found.
        QTest::newRow("two candidates") << u"Daniel"_s
                                        << QList<Attendee>{danielPark, {u"Daniel Reyes"_s, u"dr@example.org"_s}}
                                        << std::optional<QString>();
        QTest::newRow("no address") << u"Sarah"_s << QList<Attendee>{{u"Sarah Lee"_s, {}}} << std::optional<QString>();
        // Whole words are compared: "Dan" begins "Daniel" but is not equal to it.
        QTest::newRow("prefix of a word is no match") << u"Dan"_s << QList<Attendee>{danielPark}
                                                      << std::optional<QString>();
        // A generic label gets no address even when an attendee's name is exactly the same.
        QTest::newRow("generic label") << u"Speaker 1"_s << QList<Attendee>{{u"Speaker 1"_s, u"x@example.org"_s}}
                                       << std::optional<QString>();
    }

    void attendeeEmails()
    {
        QFETCH(QString, name);
        QFETCH(QList<Attendee>, attendees);
        QFETCH(std::optional<QString>, email);
        QCOMPARE(attendeeEmailForName(name, attendees), email);
    }

    void linkingKeepsExistingAddresses()
    {
        QList<SpeakerProfile> profiles{profile(u"A"_s, u"Daniel"_s), profile(u"B"_s, u"Sarah"_s, u"old@example.org"_s)};
        // "Sarah" would match Sarah Lee by first name, so her unchanged address shows that one
        // already stored wins over a match.
        linkProfilesToAttendees(profiles, {{u"Daniel Park"_s, u"dp@example.org"_s}, {u"Sarah Lee"_s, u"sl@example.org"_s}});
        QCOMPARE(profiles[0].attendeeEmail, u"dp@example.org"_s);
        QCOMPARE(profiles[1].attendeeEmail, u"old@example.org"_s);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestSpeakerNaming)
#include "TestSpeakerNaming.moc"
