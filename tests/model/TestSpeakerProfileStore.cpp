/*
 * Checks how speaker profiles are compared, renamed, blended, written as JSON and kept in
 * speakers.json. Most inputs come from profile(), which fills in fixed values for what a test does
 * not care about. The matching tests build on one rule: embeddings that cannot be compared have
 * similarity 0, and bestMatch() then weighs that number against its threshold. The file tests load
 * first and save afterwards, because a file that could not be read as a list must survive the next
 * save.
 */
#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include "model/DurableJSON.h"
#include "model/MeetingStore.h"
#include "model/SpeakerProfileStore.h"
#include "support/TestMain.h"

#include <cmath>
#include <limits>

namespace {

// Both dates are the same whole second in the past, so a rename shows as a newer updatedAt, and
// the dates survive JSON, whose reader refuses fractions of a second. The last four values are the
// dates' followers in field order: one meeting, not the local user, no email.
SpeakerProfile profile(const char *id, const char *name, QList<float> embedding)
{
    const QDateTime made(QDate(2025, 3, 5), QTime(9, 0), Qt::UTC);
    return SpeakerProfile{QString::fromLatin1(id), QString::fromLatin1(name), std::move(embedding), made, made, 1, false, {}};
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

} // namespace

class TestSpeakerProfileStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cosineSimilarity_data()
    {
        QTest::addColumn<QList<float>>("a");
        QTest::addColumn<QList<float>>("b");
        QTest::addColumn<float>("expected");
        // QCOMPARE allows floats a small relative difference, which shrinks to nothing at 0, so
        // the rows expecting 0 demand exactly 0.
        QTest::newRow("orthogonal") << QList<float>{1, 0} << QList<float>{0, 1} << 0.0f;
        // 3*6 + 4*8 = 50, divided by the lengths 5 and 10, gives 1: the length of a vector does
        // not matter.
        QTest::newRow("same direction") << QList<float>{3, 4} << QList<float>{6, 8} << 1.0f;
        QTest::newRow("opposite") << QList<float>{1, 0} << QList<float>{-1, 0} << -1.0f;
        // From here on the inputs have no meaningful angle. They give 0, the same as orthogonal
        // vectors, rather than NaN, which would compare false with every threshold.
        QTest::newRow("empty first") << QList<float>{} << QList<float>{} << 0.0f;
        QTest::newRow("lengths 2 and 3") << QList<float>{1, 0} << QList<float>{1, 0, 0} << 0.0f;
        QTest::newRow("zero vector") << QList<float>{0, 0} << QList<float>{1, 1} << 0.0f;
        QTest::newRow("NaN") << QList<float>{kNaN, 1} << QList<float>{1, 1} << 0.0f;
        QTest::newRow("infinity") << QList<float>{kInf, 1} << QList<float>{1, 1} << 0.0f;
    }

    void cosineSimilarity()
    {
        QFETCH(QList<float>, a);
        QFETCH(QList<float>, b);
        QFETCH(float, expected);
        QCOMPARE(SpeakerProfileStore::cosineSimilarity(a, b), expected);
    }

    void bestMatch_data()
    {
        QTest::addColumn<QList<float>>("embedding");
        QTest::addColumn<QList<SpeakerProfile>>("profiles");
        QTest::addColumn<float>("threshold");
        QTest::addColumn<QString>("expected"); // id, or empty for none

        const QList<SpeakerProfile> pair{profile("A", "Ana", {4, 3}), profile("B", "Ben", {0, 1})};
        // [3, 4] against [4, 3] is 24/25 exactly in float arithmetic.
        QTest::newRow("exactly the threshold") << QList<float>{3, 4} << pair << 0.96f << u"A"_qs;
        // One float step above 0.96 is enough to lose the match, so the threshold itself is still
        // included. Ben, at 4/5 = 0.8, is below it too.
        QTest::newRow("just below") << QList<float>{3, 4} << pair << std::nextafter(0.96f, 1.0f) << QString();
        // Both profiles pass 0.65 here, Ana with about 0.68 and Ben with about 0.995, so the later
        // one must win by being closer and not by being the first to pass.
        QTest::newRow("closest wins") << QList<float>{0.1f, 1} << pair << 0.65f << u"B"_qs;
        // Both similarities are 1, so a later profile must be strictly closer to replace an
        // earlier one.
        QTest::newRow("equal similarity, earlier wins")
            << QList<float>{1, 0} << QList<SpeakerProfile>{profile("X", "x", {2, 0}), profile("Y", "y", {5, 0})} << 0.65f << u"X"_qs;
        QTest::newRow("no profiles") << QList<float>{1, 0} << QList<SpeakerProfile>{} << 0.65f << QString();
        QTest::newRow("empty embedding") << QList<float>{} << pair << 0.65f << QString();
        // The similarity falls back to 0, which is below even this low threshold.
        QTest::newRow("NaN profile never matches")
            << QList<float>{1, 0} << QList<SpeakerProfile>{profile("N", "n", {kNaN, 0})} << 0.01f << QString();
        // Lengths 3 and 2 give similarity 0 for both profiles. That still reaches a threshold of
        // 0, and the tie goes to the first, so a mismatch is kept out by a threshold above 0 and
        // not by a separate check.
        QTest::newRow("other length") << QList<float>{1, 0, 0} << pair << 0.0f << u"A"_qs;
    }

    void bestMatch()
    {
        QFETCH(QList<float>, embedding);
        QFETCH(QList<SpeakerProfile>, profiles);
        QFETCH(float, threshold);
        QFETCH(QString, expected);
        const std::optional<SpeakerProfile> match = SpeakerProfileStore::shared().bestMatch(embedding, profiles, threshold);
        QCOMPARE(match ? match->id : QString(), expected);
    }

    void renameChangesTheFirstProfileWithTheId()
    {
        QList<SpeakerProfile> profiles{profile("A", "Speaker 1", {1}), profile("B", "Speaker 2", {1}), profile("B", "Speaker 3", {1})};
        const QList<SpeakerProfile> before = profiles;
        SpeakerProfileStore::renameProfile(u"missing"_qs, u"Nobody"_qs, profiles);
        // Name and date are compared one by one, because profiles with the same id count as equal
        // whatever their name. An unknown id must not touch updatedAt either.
        for (qsizetype i = 0; i < profiles.size(); ++i) {
            QCOMPARE(profiles[i].name, before[i].name);
            QCOMPARE(profiles[i].updatedAt, before[i].updatedAt);
        }

        const QDateTime start = QDateTime::currentDateTimeUtc();
        SpeakerProfileStore::renameProfile(u"B"_qs, u"Maya"_qs, profiles);
        QCOMPARE(profiles[1].name, u"Maya"_qs);
        // The new stamp may be cut to whole seconds. If start is 09:00:05.730, the stamp can be
        // 09:00:05.000, so the lower bound drops the 730 milliseconds as well.
        QVERIFY(profiles[1].updatedAt >= start.addMSecs(-start.time().msec()));
        QVERIFY(profiles[1].updatedAt <= QDateTime::currentDateTimeUtc());
        // The second profile with id B keeps its name, because the rename stops at the first.
        QCOMPARE(profiles[2].name, u"Speaker 3"_qs);
        QCOMPARE(profiles[0].name, u"Speaker 1"_qs);
    }

    void blendEmbedding_data()
    {
        QTest::addColumn<QList<float>>("stored");
        QTest::addColumn<QList<float>>("incoming");
        QTest::addColumn<QList<float>>("expected");
        // The stored value counts 0.7 and the incoming one 0.3. In the next row 0.7*1 + 0.3*2 =
        // 1.3 and 0.7*(-1) + 0.3*1 = -0.4.
        QTest::newRow("weighted") << QList<float>{1, 1} << QList<float>{0, 0} << QList<float>{0.7f, 0.7f};
        QTest::newRow("mixed") << QList<float>{1, -1} << QList<float>{2, 1} << QList<float>{1.3f, -0.4f};
        // One value that is not finite rejects the whole incoming vector: blending the second
        // element alone would have given 0.7 instead of 1.
        QTest::newRow("NaN stays out") << QList<float>{1, 1} << QList<float>{kNaN, 0} << QList<float>{1, 1};
        QTest::newRow("infinity stays out") << QList<float>{1, 1} << QList<float>{0, -kInf} << QList<float>{1, 1};
        QTest::newRow("other length") << QList<float>{1, 1} << QList<float>{1} << QList<float>{1, 1};
    }

    void blendEmbedding()
    {
        QFETCH(QList<float>, stored);
        QFETCH(QList<float>, incoming);
        QFETCH(QList<float>, expected);
        const QList<float> blended = SpeakerProfileStore::blendEmbedding(stored, incoming, SpeakerProfileStore::kBlendWeight);
        QCOMPARE(blended.size(), expected.size());
        // Compared element by element, since QCOMPARE on single floats forgives the rounding of
        // the blend. The sizes were checked before, so the index stays in range.
        for (qsizetype i = 0; i < expected.size(); ++i)
            QCOMPARE(blended[i], expected[i]);
    }

    void jsonRoundTripAndOptionalEmail()
    {
        SpeakerProfile p = profile("0E7A3C2B-1111-4222-8333-444455556666", "Maya", {0.25f, -1.5f, 3e-7f});
        // Values other than the 1 and false set by profile(), so a reader that dropped them and
        // used such defaults would be noticed.
        p.meetingCount = 7;
        p.isLocalUser = true;
        const QJsonObject written = p.toJson();
        QVERIFY(!written.contains(u"attendeeEmail"_qs));
        // Seven keys are the eight fields without the email: an unset email is left out and not
        // written as null.
        QCOMPARE(written.keys().size(), 7);

        const Result<SpeakerProfile> read = SpeakerProfile::fromJson(written);
        QVERIFY2(read.ok(), qPrintable(read.error()));
        QCOMPARE(read->embedding, p.embedding);
        QCOMPARE(read->createdAt, p.createdAt);
        QCOMPARE(read->meetingCount, 7);
        QCOMPARE(read->isLocalUser, true);
        QCOMPARE(read->attendeeEmail, std::nullopt);

        // Reading is more lenient than writing: a null email counts as none.
        QJsonObject withNull = written;
        withNull.insert(u"attendeeEmail"_qs, QJsonValue::Null);
        QCOMPARE(SpeakerProfile::fromJson(withNull)->attendeeEmail, std::nullopt);
        p.attendeeEmail = u"maya@example.com"_qs;
        QCOMPARE(SpeakerProfile::fromJson(p.toJson())->attendeeEmail, p.attendeeEmail);
    }

    void unreadableProfiles_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // undefined: key removed
        // Each row spoils one member of a profile that is otherwise readable, so the refusal can
        // be traced to that member.
        QTest::newRow("no isLocalUser") << u"isLocalUser"_qs << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("no meetingCount") << u"meetingCount"_qs << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("null id") << u"id"_qs << QJsonValue(QJsonValue::Null);
        QTest::newRow("flag as text") << u"isLocalUser"_qs << QJsonValue(u"false"_qs);
        QTest::newRow("fractional count") << u"meetingCount"_qs << QJsonValue(1.5);
        QTest::newRow("date with fraction") << u"createdAt"_qs << QJsonValue(u"2025-03-05T09:00:00.5Z"_qs);
        QTest::newRow("embedding with text") << u"embedding"_qs << QJsonValue(QJsonArray{1, u"2"_qs});
        // 1e39 fits the double that JSON uses but not a float, whose largest value is about
        // 3.4e38. It must be refused and not turned into infinity.
        QTest::newRow("embedding beyond float") << u"embedding"_qs << QJsonValue(QJsonArray{1e39});
        QTest::newRow("embedding not a list") << u"embedding"_qs << QJsonValue(1);
    }

    void unreadableProfiles()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QJsonObject object = profile("A", "Ana", {1, 2}).toJson();
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
        QVERIFY(!SpeakerProfile::fromJson(object).ok());
    }

    // What a caller gets from the file, and whether its next save may replace it.
    void speakersFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no file
        QTest::addColumn<QStringList>("loadedIds");
        QTest::addColumn<bool>("saveAllowed");
        QTest::addColumn<bool>("copiedAside");

        // The second entry has an id and nothing else, so it cannot be read as a profile.
        QJsonArray oneBadOneGood{profile("GOOD", "Ana", {1, 0}).toJson(), QJsonObject{{u"id"_qs, u"BAD"_qs}}};
        QTest::newRow("no file") << QByteArray() << QStringList() << true << false;
        // Empty but not null, so the test writes a file of zero bytes. That counts as an empty
        // list and not as damage.
        QTest::newRow("empty file") << QByteArray("") << QStringList() << true << false;
        QTest::newRow("empty list") << QByteArray("[]") << QStringList() << true << false;
        QTest::newRow("one damaged profile")
            << QJsonDocument(oneBadOneGood).toJson() << QStringList{u"GOOD"_qs} << true << true;
        // In this row and the next, nothing can be loaded from the file. The caller gets an empty
        // list, and saving over the file is refused so that the list does not wipe out the
        // content.
        QTest::newRow("truncated") << QByteArray("[{\"id\": \"A\", \"na") << QStringList() << false << true;
        QTest::newRow("not a list") << QByteArray("{\"id\": \"A\"}") << QStringList() << false << true;
    }

    void speakersFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, loadedIds);
        QFETCH(bool, saveAllowed);
        QFETCH(bool, copiedAside);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"speakers.json"_qs);
        // The block ends before the file is loaded, which closes it and flushes the content to
        // disk.
        if (!content.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        if (copiedAside)
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"speakers.json"_qs));

        QStringList ids;
        for (const SpeakerProfile &loaded : SpeakerProfileStore::loadProfiles(path))
            ids.append(loaded.id);
        QCOMPARE(ids, loadedIds);
        const QStringList copies = QDir(dir.path()).entryList({u"speakers.corrupt-*.json"_qs});
        // The original stays where it is; the damaged content is kept as one additional copy
        // beside it.
        QCOMPARE(copies.size(), copiedAside ? 1 : 0);

        if (!saveAllowed)
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Write failed for speakers.json"_qs));
        const QList<SpeakerProfile> changed{profile("NEW", "Speaker 1", {0, 1})};
        QCOMPARE(SpeakerProfileStore::saveProfiles(changed, path), saveAllowed);
        QFile file(path);
        if (saveAllowed) {
            // Profile equality looks at the id alone, so this shows that the list on disk is now
            // the new one, but not that its other fields came through.
            QCOMPARE(SpeakerProfileStore::loadProfiles(path), changed);
        } else {
            QVERIFY(file.open(QIODevice::ReadOnly));
            // After a refused save the file must still hold the same bytes as before.
            QCOMPARE(file.readAll(), content);
        }
    }

    void speakersFileLivesInTheLibrary()
    {
        QCOMPARE(QFileInfo(SpeakerProfileStore::speakersFileURL()).fileName(), u"speakers.json"_qs);
        // speakers.json has to share the folder of meetings.json, so both follow the library when
        // the data folder changes.
        QCOMPARE(QFileInfo(SpeakerProfileStore::speakersFileURL()).absolutePath(),
                 QFileInfo(MeetingStore::filePath(MeetingStore::kMeetingsFileName)).absolutePath());
    }

    void identityIsTheIdAlone()
    {
        const SpeakerProfile a = profile("SAME", "Ana", {1});
        const SpeakerProfile b = profile("SAME", "Ben", {0, 1});
        QCOMPARE(a, b);
        // Equal profiles must have equal hashes, or QSet and QHash would treat them as different
        // keys. Adding a field to the comparison or the hash means changing both.
        QCOMPARE(qHash(a), qHash(b));
        QVERIFY(!(a == profile("OTHER", "Ana", {1})));
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestSpeakerProfileStore)
#include "TestSpeakerProfileStore.moc"
