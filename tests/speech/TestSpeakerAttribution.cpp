/*
 * Checks how diarized voices are matched to stored speaker profiles and how the result is written
 * onto transcript segments. Helpers build profiles, voice spans and transcript lines, with short
 * embeddings chosen so that their cosine similarity is easy to see. Most tests call attribute(),
 * which changes the passed profile list in place, so they inspect both that list and the returned
 * segments and speakers. The last test goes through attributeSpeakers(), which reads the profiles
 * from a JSON file and writes them back, and runs it repeatedly on the same file.
 */
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

#include <cmath>

#include "speech/SpeakerAttribution.h"
#include "support/TestMain.h"

namespace {

// A unit vector whose cosine with {1, 0} is `cosine`.
QList<float> at(float cosine)
{
    // The second component brings the length to 1: at(0.6f) is about {0.6, 0.8}. The argument must
    // lie within -1 and 1, or the root is not a number.
    return {cosine, std::sqrt(1.0f - cosine * cosine)};
}

SpeakerProfile profile(const QString &name, QList<float> embedding, std::optional<QString> email = {},
                       bool local = false)
{
    // Starts with a meeting count of 3 and dates earlier than kNow, so a rise in the count or a
    // new date is visible after attribution.
    SpeakerProfile p;
    p.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    p.name = name;
    p.embedding = std::move(embedding);
    p.createdAt = p.updatedAt = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
    p.meetingCount = 3;
    p.isLocalUser = local;
    p.attendeeEmail = std::move(email);
    return p;
}

// The label ties this span to the embedding stored under the same label in the outcome; it is not
// the name a speaker ends up with.
DiarizedSegment diarized(const QString &label, float start, float end)
{
    DiarizedSegment segment;
    segment.speakerId = label;
    segment.startTime = start;
    segment.endTime = end;
    return segment;
}

// "Others" is the default because such lines are the ones that get relabelled; a line spoken by
// "You" is left alone, as segmentsTakeTheVoiceTheyOverlapMost shows.
TranscriptSegment line(double start, double end, const QString &speaker = QStringLiteral("Others"))
{
    TranscriptSegment segment;
    segment.startTime = start;
    segment.endTime = end;
    segment.speaker = speaker;
    segment.text = QStringLiteral("words");
    return segment;
}

// Passed in as the current time, so that created and updated dates can be compared exactly.
const QDateTime kNow(QDate(2026, 12, 13), QTime(15, 0), Qt::UTC);

} // namespace

class TestSpeakerAttribution : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The stored voice is {1, 0}, so at(x) has similarity x to it. Both thresholds are inclusive:
    // from 0.65 the profile is reused, from 0.8 its embedding is also blended with the incoming
    // one.
    void storedVoicesAreReusedAndBlended_data()
    {
        QTest::addColumn<QList<float>>("incoming");
        QTest::addColumn<bool>("reused");
        QTest::addColumn<bool>("blended");
        QTest::newRow("similar enough to blend") << at(0.9f) << true << true;
        QTest::newRow("exactly the blend threshold") << at(0.8f) << true << true;
        QTest::newRow("match without blending") << at(0.7f) << true << false;
        QTest::newRow("exactly the match threshold") << at(0.65f) << true << false;
        QTest::newRow("below the match threshold") << at(0.6f) << false << false;
        // Vectors of different length cannot be compared, so this voice becomes a new profile
        // although its leading values equal the stored ones.
        QTest::newRow("other length") << QList<float>{1.0f, 0.0f, 0.0f} << false << false;
    }

    void storedVoicesAreReusedAndBlended()
    {
        QFETCH(QList<float>, incoming);
        QFETCH(bool, reused);
        QFETCH(bool, blended);
        QList<SpeakerProfile> profiles{profile(QStringLiteral("Ada"), {1.0f, 0.0f})};
        // A copy, taken before attribute() modifies the list, to compare against afterwards.
        const SpeakerProfile stored = profiles[0];
        DiarizationOutcome outcome{{diarized(QStringLiteral("Speaker 0"), 0, 5)}, {{QStringLiteral("Speaker 0"), incoming}}};

        const auto result = SpeakerAttribution::attribute({line(1, 2)}, outcome, SpeakerProfileStore::shared(), {},
                                                          profiles, kNow);
        // Bound only after the call: a new profile may be appended there, and growing the list can
        // move its elements.
        const SpeakerProfile &ada = profiles[0];
        if (reused) {
            QCOMPARE(profiles.size(), 1);
            QCOMPARE(result.segments[0].speaker, std::optional<QString>(QStringLiteral("Ada")));
            QCOMPARE(result.segments[0].speakerProfileId, std::optional<QString>(stored.id));
            QCOMPARE(ada.meetingCount, stored.meetingCount + 1);
            QCOMPARE(ada.updatedAt, kNow);
        } else {
            QCOMPARE(profiles.size(), 2);
            QCOMPARE(ada.meetingCount, stored.meetingCount);
            // One non-local profile exists already, so numbering goes on with 2. The diarizer's
            // own label "Speaker 0" does not carry over.
            QCOMPARE(result.segments[0].speaker, std::optional<QString>(QStringLiteral("Speaker 2")));
            QCOMPARE(result.segments[0].speakerProfileId, std::optional<QString>(profiles[1].id));
            QCOMPARE(profiles[1].embedding, incoming);
            QCOMPARE(profiles[1].meetingCount, 1);
            QCOMPARE(profiles[1].createdAt, kNow);
            QVERIFY(!profiles[1].attendeeEmail && !profiles[1].isLocalUser);
            QCOMPARE(profiles[1].id, profiles[1].id.toUpper());
        }
        // Blending keeps 70 % of the stored value and adds 30 % of the incoming one, without
        // scaling back to length 1. For at(0.9f) that is 0.7 + 0.27 = 0.97 and 0.3 * 0.436 =
        // 0.131.
        const QList<float> expected = blended ? QList<float>{0.7f * 1.0f + 0.3f * incoming[0], 0.3f * incoming[1]}
                                              : QList<float>{1.0f, 0.0f};
        QCOMPARE(ada.embedding, expected);
    }

    void inviteesAreTriedFirst()
    {
        // The invitee without an address must not pair up with the stranger's profile, which has
        // none either; otherwise the stranger would count as invited and win with 0.99.
        const QList<Attendee> invitees{{QStringLiteral("Bea"), QStringLiteral("bea@example.org")},
                                       {QStringLiteral("No mail"), std::nullopt}};
        DiarizationOutcome outcome{{diarized(QStringLiteral("Speaker 0"), 0, 5)}, {{QStringLiteral("Speaker 0"), at(1.0f)}}};

        // The invitee's profile at 0.66 wins over a closer stranger...
        QList<SpeakerProfile> profiles{profile(QStringLiteral("Stranger"), at(0.99f)),
                                       profile(QStringLiteral("Bea"), at(0.66f), QStringLiteral("bea@example.org"))};
        auto result = SpeakerAttribution::attribute({line(0, 1)}, outcome, SpeakerProfileStore::shared(), invitees,
                                                    profiles, kNow);
        QCOMPARE(result.segments[0].speaker, std::optional<QString>(QStringLiteral("Bea")));

        // ...and when no invitee reaches the threshold, everyone is tried.
        profiles = {profile(QStringLiteral("Stranger"), at(0.99f)),
                    profile(QStringLiteral("Bea"), at(0.5f), QStringLiteral("bea@example.org"))};
        result = SpeakerAttribution::attribute({line(0, 1)}, outcome, SpeakerProfileStore::shared(), invitees, profiles,
                                               kNow);
        QCOMPARE(result.segments[0].speaker, std::optional<QString>(QStringLiteral("Stranger")));
    }

    void newVoicesTakeFreeGenericNumbers()
    {
        // Two non-local profiles, one of them renamed to the number that would come next.
        QList<SpeakerProfile> profiles{profile(QStringLiteral("Me"), {0.0f, 0.0f, 1.0f}, {}, true),
                                       profile(QStringLiteral("Ada"), {0.0f, 1.0f, 0.0f}),
                                       profile(QStringLiteral("Speaker 3"), {0.0f, -1.0f, 0.0f})};
        // The new voices are at right angles to the stored profiles and opposite to each other, so
        // nothing matches. The label "Speaker 1" is listed and heard first, which shows that order
        // of speaking, not label order, decides the numbering.
        DiarizationOutcome outcome{{diarized(QStringLiteral("Speaker 1"), 0, 5), diarized(QStringLiteral("Speaker 0"), 6, 9),
                                    diarized(QStringLiteral("Speaker 2"), 10, 12)},
                                   {{QStringLiteral("Speaker 0"), {1.0f, 0.0f, 0.0f}},
                                    {QStringLiteral("Speaker 1"), {-1.0f, 0.0f, 0.0f}},
                                    {QStringLiteral("Speaker 2"), {}}}};
        const auto result = SpeakerAttribution::attribute({line(1, 2), line(7, 8), line(10.5, 11)}, outcome,
                                                          SpeakerProfileStore::shared(), {}, profiles, kNow);
        // First voice heard first; no "Speaker 3" twice; the voice without an embedding gets no profile.
        QCOMPARE(profiles.size(), 5);
        // Two non-local profiles make 3 the next number, but that name is taken, so 4 is used. The
        // local user's profile is not counted, and the following voice gets 5.
        QCOMPARE(profiles[3].name, QStringLiteral("Speaker 4"));
        QCOMPARE(profiles[3].embedding, (QList<float>{-1.0f, 0.0f, 0.0f}));
        QCOMPARE(profiles[4].name, QStringLiteral("Speaker 5"));
        QCOMPARE(result.segments[0].speaker, std::optional<QString>(QStringLiteral("Speaker 4")));
        QCOMPARE(result.segments[1].speaker, std::optional<QString>(QStringLiteral("Speaker 5")));
        // This line overlaps the voice without an embedding, so it keeps its old speaker and gets
        // no profile id.
        QCOMPARE(result.segments[2].speaker, std::optional<QString>(QStringLiteral("Others")));
        QVERIFY(!result.segments[2].speakerProfileId);
        QCOMPARE(result.speakers.size(), 2);
    }

    void segmentsTakeTheVoiceTheyOverlapMost()
    {
        QList<SpeakerProfile> profiles{profile(QStringLiteral("A"), {1.0f, 0.0f}), profile(QStringLiteral("B"), {0.0f, 1.0f})};
        DiarizationOutcome outcome{{diarized(QStringLiteral("Speaker 0"), 0, 4), diarized(QStringLiteral("Speaker 1"), 4, 10),
                                    diarized(QStringLiteral("Speaker 0"), 20, 22)},
                                   {{QStringLiteral("Speaker 0"), {1.0f, 0.0f}}, {QStringLiteral("Speaker 1"), {0.0f, 1.0f}}}};
        // Overlaps B for 6 s and A for 4 s, yet must come back unchanged because it is the user's
        // own line.
        TranscriptSegment mine = line(0, 10, QStringLiteral("You"));
        TranscriptSegment labelled = line(30, 31, QStringLiteral("Others"));
        // An id from an earlier attribution does not protect a line: it is replaced by the id of
        // the voice chosen now.
        labelled.speakerProfileId = QStringLiteral("KEEP");
        const QList<TranscriptSegment> input{
            mine,
            line(3, 6),     // 1 s of A, 2 s of B -> B
            line(2, 6),     // 2 s each -> the earlier, A
            line(10, 11),   // touches B only: no overlap, nearest midpoint is B (7 vs 21)
            line(15.5, 16), // no overlap: midpoint 15.75 nearer 21 (A) than 7 (B)
            labelled,       // far after everything: nearest, A
        };
        const auto result = SpeakerAttribution::attribute(input, outcome, SpeakerProfileStore::shared(), {}, profiles, kNow);
        QCOMPARE(result.segments.size(), input.size());
        QCOMPARE(result.segments[0], mine);
        const QStringList expected{"You", "B", "A", "B", "A", "A"};
        // Starts at 1 because the user's own line was compared as a whole above. Text and id have
        // to survive, since only the speaker is reassigned.
        for (int i = 1; i < input.size(); ++i) {
            QCOMPARE(*result.segments[i].speaker, expected[i]);
            QCOMPARE(result.segments[i].text, input[i].text);
            QCOMPARE(result.segments[i].id, input[i].id);
        }
        QCOMPARE(*result.segments[5].speakerProfileId, profiles[0].id);
    }

    void speakerListHasTalkTimesColoursAndOrder()
    {
        // Two labels match the same profile: one entry covering both.
        QList<SpeakerProfile> profiles{profile(QStringLiteral("A"), {1.0f, 0.0f}), profile(QStringLiteral("B"), {0.0f, 1.0f})};
        // The third voice has a cosine of nearly 1 with A, so A's talk time is 2 + 3 = 5 s,
        // against 8 s for B.
        DiarizationOutcome outcome{{diarized(QStringLiteral("Speaker 0"), 0, 2), diarized(QStringLiteral("Speaker 1"), 2, 10),
                                    diarized(QStringLiteral("Speaker 2"), 10, 13)},
                                   {{QStringLiteral("Speaker 0"), {1.0f, 0.0f}},
                                    {QStringLiteral("Speaker 1"), {0.0f, 1.0f}},
                                    {QStringLiteral("Speaker 2"), {0.99f, 0.01f}}}};
        // The transcript is empty: the speaker list comes from the diarized spans, not from the
        // lines.
        const auto result = SpeakerAttribution::attribute({}, outcome, SpeakerProfileStore::shared(), {}, profiles, kNow);
        // The count rises once per matching label, here from 3 by two.
        QCOMPARE(profiles[0].meetingCount, 5);
        QCOMPARE(result.speakers.size(), 2);
        // B talked longer (8 s) and comes first, but A was met first and has colour 0.
        QCOMPARE(result.speakers[0], (MeetingSpeakerInfo{profiles[1].id, QStringLiteral("B"), 8.0, 1}));
        QCOMPARE(result.speakers[1], (MeetingSpeakerInfo{profiles[0].id, QStringLiteral("A"), 5.0, 0}));
    }

    // With no voices the segments come back equal, the speaker list is empty and the stored
    // profile is not counted as having met again.
    void nothingDiarizedChangesNothing()
    {
        QList<SpeakerProfile> profiles{profile(QStringLiteral("A"), {1.0f, 0.0f})};
        const QList<TranscriptSegment> input{line(0, 1)};
        const auto result = SpeakerAttribution::attribute(input, {}, SpeakerProfileStore::shared(), {}, profiles, kNow);
        QCOMPARE(result.segments, input);
        QVERIFY(result.speakers.isEmpty());
        QCOMPARE(profiles[0].meetingCount, 3);
    }

    void speakersFileIsReadAndRewritten()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("speakers.json"));
        // The two voices have a cosine of 0, so they can never be taken for one another and lead
        // to two profiles.
        DiarizationOutcome outcome{{diarized(QStringLiteral("Speaker 0"), 0, 4), diarized(QStringLiteral("Speaker 1"), 4, 6)},
                                   {{QStringLiteral("Speaker 0"), {1.0f, 0.0f}}, {QStringLiteral("Speaker 1"), {0.0f, 1.0f}}}};
        const QList<TranscriptSegment> input{line(0, 4), line(4, 6)};

        // No file yet: two new profiles are written.
        auto first = SpeakerAttribution::attributeSpeakers(input, outcome, SpeakerProfileStore::shared(), {}, file);
        QFile stored(file);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QJsonArray array = QJsonDocument::fromJson(stored.readAll()).array();
        stored.close();
        QCOMPARE(array.size(), 2);
        QCOMPARE(array[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Speaker 1"));
        QCOMPARE(array[0].toObject().value(QStringLiteral("meetingCount")).toInteger(), 1);
        // The id in the file has to be the one put on the segments, or a later run could not link
        // them to the same person.
        QCOMPARE(array[0].toObject().value(QStringLiteral("id")).toString(), *first.segments[0].speakerProfileId);

        // Run again for the same meeting: the same voices, their counts rise.
        auto second = SpeakerAttribution::attributeSpeakers(input, outcome, SpeakerProfileStore::shared(), {}, file);
        // Equal segments mean equal profile ids too, so the profiles were read back from the file
        // and not created anew.
        QCOMPARE(second.segments, first.segments);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        array = QJsonDocument::fromJson(stored.readAll()).array();
        stored.close();
        QCOMPARE(array.size(), 2);
        QCOMPARE(array[1].toObject().value(QStringLiteral("meetingCount")).toInteger(), 2);

        // A file that holds no list at all is kept as it is: this meeting's
        // voices are still attributed, the stored ones are not replaced.
        const QByteArray damaged = "{ not json";
        QVERIFY(stored.open(QIODevice::WriteOnly | QIODevice::Truncate));
        stored.write(damaged);
        stored.close();
        // Three critical messages are expected, the last pattern being for the refused write. Qt
        // Test fails the test if an announced message does not appear, so this list has to change
        // along with the logging.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("speakers.json")));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("speakers.json")));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Write failed for speakers.json")));
        const auto third = SpeakerAttribution::attributeSpeakers(input, outcome, SpeakerProfileStore::shared(), {}, file);
        // Nothing could be loaded, so numbering begins at 1 again for this result, while the bytes
        // on disk stay as they were.
        QCOMPARE(*third.segments[0].speaker, QStringLiteral("Speaker 1"));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), damaged);
    }
};

// The Q_OBJECT class is defined in this .cpp, so the moc output has to be included after it.
BREVICANTO_TEST_GUILESS_MAIN(TestSpeakerAttribution)
#include "TestSpeakerAttribution.moc"
