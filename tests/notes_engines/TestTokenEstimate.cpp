#include <QFile>
#include <QtTest>

#include "notes_engines/TokenEstimate.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {

QString dataFile(const QString &name)
{
    return qEnvironmentVariable("BREVICANTO_TEST_DATA") + u"/token-counts/"_s + name;
}

QString read(const QString &name)
{
    QFile file(dataFile(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Tokenizers that keep to the bound for an unknown tokenizer in every
// language; DeepSeek LLM's only in English and Russian.
bool boundedEverywhere(const QString &tokenizer)
{
    return tokenizer != u"deepseek-llm";
}

// The family a model file names for each tokenizer whose family bound holds
// in every language; DeepSeek LLM's is byte-level too but counts past it.
std::optional<TokenEstimate::Family> familyOf(const QString &tokenizer)
{
    if (tokenizer == u"llama-bpe" || tokenizer == u"qwen2" || tokenizer == u"command-r")
        return TokenEstimate::Family::ByteLevel;
    if (tokenizer == u"phi-3" || tokenizer == u"llama-spm")
        return TokenEstimate::Family::ByteFallback;
    if (tokenizer == u"gemma-4")
        return TokenEstimate::Family::Gemma;
    return std::nullopt;
}

} // namespace

// The token bounds against what real tokenizers made of short transcripts
// (tests/data/token-counts: counts.csv holds each tokenizer's count, taken
// with llama.cpp from the vocabularies of Llama 3, Qwen 2, Gemma 4, Command R,
// Phi-3, Llama 2 (Mistral's too) and DeepSeek): lines of one or two words, whose times and labels are
// most of them, ordinary turns in seven languages, and the start of a
// Japanese (kanji-heavy) and a Korean meeting.
class TestTokenEstimate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void boundsHoldForRealTokenizers_data()
    {
        QTest::addColumn<QString>("tokenizer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tokens");

        QFile counts(dataFile(u"counts.csv"_s));
        QVERIFY(counts.open(QIODevice::ReadOnly));
        counts.readLine(); // the header
        while (!counts.atEnd()) {
            const QStringList fields = QString::fromUtf8(counts.readLine()).trimmed().split(u',');
            if (fields.size() == 3)
                QTest::addRow("%s, %s", qPrintable(fields[0]), qPrintable(fields[1]))
                    << fields[0] << fields[1] << fields[2].toInt();
        }
    }

    void boundsHoldForRealTokenizers()
    {
        QFETCH(QString, tokenizer);
        QFETCH(QString, text);
        QFETCH(int, tokens);

        const QString sample = read(text + u".txt"_s);
        QVERIFY(!sample.isEmpty());
        QVERIFY2(TokenEstimate::atLeast(sample) <= tokens, qPrintable(QString::number(TokenEstimate::atLeast(sample))));
        const bool bounded = boundedEverywhere(tokenizer) || text.startsWith(u"en-") || text.startsWith(u"ru-");
        if (bounded)
            QVERIFY2(TokenEstimate::atMost(sample) >= tokens, qPrintable(QString::number(TokenEstimate::atMost(sample))));
        if (const auto family = familyOf(tokenizer)) {
            const int most = TokenEstimate::atMost(sample, *family);
            QVERIFY2(most >= tokens, qPrintable(u"family bound "_s + QString::number(most)));
        }
    }

    // Characters beyond the Basic Multilingual Plane count once, whatever
    // the UTF-16 units that hold them: two tokens byte-level, their four
    // bytes where the tokenizer may fall back to bytes.
    void charactersOutsideTheBasicPlane()
    {
        QCOMPARE(TokenEstimate::atMost(u"\U0001F600"_s, TokenEstimate::Family::ByteLevel), 2);
        QCOMPARE(TokenEstimate::atMost(u"\U00020000"_s, TokenEstimate::Family::ByteLevel), 2);
        QCOMPARE(TokenEstimate::atMost(u"\U00020000"_s), 4);
        QCOMPARE(TokenEstimate::atLeast(u"\U00020000\U00020001\U00020002\U00020003"_s), 1 + 1);
    }
};

BREVICANTO_TEST_MAIN(TestTokenEstimate)
#include "TestTokenEstimate.moc"
