#include <QJsonDocument>
#include <QTest>

#include "model/DamagedText.h"
#include "model/ISO8601.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

class TestDamagedText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Intact text, the same bytes with bad ones in them, and whether the
    // text read from those (bad bytes as U+FFFD) still says the same.
    void textApartFromDamage_data()
    {
        QTest::addColumn<QByteArray>("intact");
        QTest::addColumn<QByteArray>("damaged");
        QTest::addColumn<bool>("same");

        QTest::newRow("a byte in place of another") << "Weekly sync"_ba << "Week\xffy sync"_ba << true;
        QTest::newRow("a byte come in between") << "Weekly sync"_ba << "Weekly\xff sync"_ba << true;
        QTest::newRow("a character in another encoding") << "Caf\xc3\xa9 chat"_ba << "Caf\xe9 chat"_ba << true;
        QTest::newRow("both bytes of a character") << "Caf\xc3\xa9"_ba << "Caf\xff\xfe"_ba << true;
        QTest::newRow("U+FFFD in the intact text too") << "a\xef\xbf\xbd z"_ba << "a\xef\xbf\xbd \xff"_ba << true;
        QTest::newRow("renamed since: a word more") << "Weekly"_ba << "Week\xffy sync"_ba << false;
        QTest::newRow("renamed since: another word") << "Weekly sync"_ba << "Daily\xff sync"_ba << false;
        QTest::newRow("typed since, before the damage") << "notes"_ba << "more notes\xff"_ba << false;
        QTest::newRow("more text than one character a bad byte stands for") << "ab"_ba << "\xff"_ba << false;
        // Text written in another encoding (a paragraph in Cyrillic): one
        // long stretch of bad bytes, each standing for a character.
        const QByteArray cyrillic = "\xd0\x96"_ba.repeated(4000);
        const QByteArray legacy = "\xc6"_ba.repeated(4000);
        QTest::newRow("a long stretch in another encoding") << cyrillic + "!" << legacy + "!" << true;
        QTest::newRow("a long stretch, a word typed after it since") << cyrillic + " more!" << legacy + "!" << false;
        QTest::newRow("no damage: only the same text") << "same"_ba << "same"_ba << true;
        QTest::newRow("no damage, another text") << "same"_ba << "sane"_ba << false;
    }

    void textApartFromDamage()
    {
        QFETCH(QByteArray, intact);
        QFETCH(QByteArray, damaged);
        QFETCH(bool, same);
        QCOMPARE(DamagedText::sameApartFromDamage(QString::fromUtf8(damaged), QString::fromUtf8(intact)), same);
    }

    // Members compare one by one, a damaged name standing for one intact
    // name; anything but text compares exactly.
    void valuesApartFromDamage_data()
    {
        QTest::addColumn<QByteArray>("intact");
        QTest::addColumn<QByteArray>("damaged");
        QTest::addColumn<bool>("same");

        QTest::newRow("a transcript line") << R"({"segments":[{"speaker":"Bob","text":"hello"}]})"_ba
                                           << "{\"segments\":[{\"speaker\":\"Bob\",\"text\":\"he\xfflo\"}]}"_ba << true;
        QTest::newRow("a transcript line, its speaker renamed since")
            << R"({"segments":[{"speaker":"Bob","text":"hello"}]})"_ba
            << "{\"segments\":[{\"speaker\":\"Robert\",\"text\":\"he\xffl\"}]}"_ba << false;
        QTest::newRow("a damaged name") << R"({"speaker":"Bob","text":"hi"})"_ba
                                        << "{\"spe\xffker\":\"Bob\",\"text\":\"hi\"}"_ba << true;
        QTest::newRow("a damaged name, its value changed")
            << R"({"speaker":"Bob","text":"hi"})"_ba << "{\"spe\xffker\":\"Ann\",\"text\":\"hi\"}"_ba << false;
        QTest::newRow("a number") << R"({"startTime":1,"text":"hi"})"_ba << "{\"startTime\":2,\"text\":\"h\xff\"}"_ba
                                  << false;
        QTest::newRow("a line more") << R"(["a"])"_ba << "[\"\xff\",\"b\"]"_ba << false;
    }

    void valuesApartFromDamage()
    {
        QFETCH(QByteArray, intact);
        QFETCH(QByteArray, damaged);
        QFETCH(bool, same);
        const auto json = [](const QByteArray &text) {
            const QJsonDocument document = QJsonDocument::fromJson(text);
            return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
        };
        // Read as the library reads damaged text: each bad byte a U+FFFD.
        const QJsonValue shown = json(QString::fromUtf8(damaged).toUtf8());
        const QJsonValue original = json(intact);
        QCOMPARE(DamagedText::sameApartFromDamage(shown, original), same);
    }

    // The comparisons of one load share a budget: texts that each keep many
    // readings open count as changed once it is spent, while the same
    // comparison with the budget left is made to its end.
    void comparisonsShareABudget()
    {
        // One mark stands for nothing: no one-to-one reading, many to try.
        const QString intact = QString(u'a').repeated(599);
        QString shown;
        for (int i = 0; i < 600; ++i)
            shown += i % 2 ? QChar(u'a') : QChar(QChar::ReplacementCharacter);
        QVERIFY(DamagedText::sameApartFromDamage(shown, intact));
        {
            DamagedText::Budget budget(64 * 1200 * 10);
            int same = 0;
            for (int i = 0; i < 1000; ++i)
                same += DamagedText::sameApartFromDamage(shown, intact) ? 1 : 0;
            QVERIFY(same > 0);
            QVERIFY(same < 1000);
            // A mark for each character still reads in one pass; a text with
            // more readings to try compares while the budget lasts only.
            QVERIFY(DamagedText::sameApartFromDamage(u"Caf\uFFFD"_s, u"Café"_s));
            QVERIFY(!DamagedText::sameApartFromDamage(u"Caf\uFFFD\uFFFD"_s, u"Café"_s));
        }
        QVERIFY(DamagedText::sameApartFromDamage(u"Caf\uFFFD\uFFFD"_s, u"Café"_s));
    }

    // A value of a fixed form read from what is left of its damaged text:
    // only where every reading that reads gives the same value.
    void mendedFromWhatIsLeft_data()
    {
        QTest::addColumn<QByteArray>("damaged");
        QTest::addColumn<QString>("mended"); // empty: not mended

        QTest::newRow("a state, a letter lost") << "do\xff" "e"_ba << u"done"_s;
        QTest::newRow("a state, its first letter lost") << "\xff" "ending"_ba << u"pending"_s;
        QTest::newRow("a state, a byte come in between") << "ski\xffpped"_ba << u"skipped"_s;
        QTest::newRow("a state, two letters lost") << "f\xffi\xff" "ed"_ba << u"failed"_s;
        QTest::newRow("no state's name") << "do\xffx"_ba << QString();
        QTest::newRow("a date, a separator lost") << "2026-03-02\xff" "09:30:00Z"_ba << u"2026-03-02T09:30:00Z"_s;
        QTest::newRow("a date, a digit lost") << "2026-03-0\xffT09:30:00Z"_ba << QString();
        QTest::newRow("a date, its zone lost") << "2026-03-02T09:30:00\xff"_ba << u"2026-03-02T09:30:00Z"_s;
        QTest::newRow("too many marks to try") << "\xff\xff\xffne"_ba << QString();
    }

    void mendedFromWhatIsLeft()
    {
        QFETCH(QByteArray, damaged);
        QFETCH(QString, mended);
        const QString shown = QString::fromUtf8(damaged);
        static const QStringList kStates{u"pending"_s, u"done"_s, u"failed"_s, u"skipped"_s, u"diarizing"_s};
        const auto state = [](QStringView text) -> std::optional<QString> {
            return kStates.contains(text) ? std::optional(text.toString()) : std::nullopt;
        };
        const auto date = [](QStringView text) -> std::optional<QDateTime> { return ISO8601::parse(text); };
        const std::optional<QString> asState = DamagedText::mended(shown, state);
        const std::optional<QDateTime> asDate = DamagedText::mended(shown, date);
        const QString got = asState ? *asState : asDate ? ISO8601::format(*asDate).value_or(QString()) : QString();
        QCOMPARE(got, mended);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestDamagedText)
#include "TestDamagedText.moc"
