#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include "EngineTestSupport.h"
#include "notes_engines/OllamaProvider.h"
#include "support/LongMeetingTranscript.h"
#include "support/OllamaLikeServer.h"
#include "support/TestMain.h"

using EngineTestSupport::await;
using namespace Qt::StringLiterals;
using Language = LongMeetingTranscript::Language;
using Tokenizer = OllamaLikeServer::Tokenizer;

namespace {

// The widest step between two lengths, in the server's tokens: narrower
// than the counts a cut leaves (half a window -64 to +256), so that every
// length whose count falls among them is met.
constexpr int kWidestStep = 300;
// The suite meets every length up to half an hour (short meetings are
// quick, and their whole requests meet the cuts of the smaller windows) and
// one in this many of the longer ones, drawn seeded;
// BREVICANTO_OLLAMA_SWEEP=all meets every one.
constexpr int kEveryLengthUpTo = 30 * 60;
constexpr int kSampleEvery = 16;

// What is wrong with one operation's requests: a line of the meeting
// (known by its time, in seconds) not read, or read twice (a request the
// plan did not make).
QString readOnceEach(const QList<OllamaLikeServer::Exchange> &exchanges, const QStringList &kinds,
                     const QList<int> &expected)
{
    static const QRegularExpression time(u"^\\[(\\d+):(\\d\\d)\\]"_s, QRegularExpression::MultilineOption);
    QHash<int, int> times;
    qsizetype read = 0;
    for (const OllamaLikeServer::Exchange &exchange : exchanges) {
        if (!kinds.contains(exchange.kind))
            continue;
        for (auto it = time.globalMatch(exchange.kept); it.hasNext(); ++read) {
            const QRegularExpressionMatch match = it.next();
            ++times[match.captured(1).toInt() * 60 + match.captured(2).toInt()];
        }
    }
    const bool once = read == expected.size()
        && std::all_of(expected.cbegin(), expected.cend(), [&](int second) { return times.value(second) == 1; });
    return once ? QString() : u"%1 lines read for %2"_s.arg(read).arg(expected.size());
}

bool isProbe(const OllamaLikeServer::Exchange &exchange)
{
    return exchange.kind == u"probe";
}

QStringList namesWrong(const InsightResult<SpeakerNameMap> &names)
{
    if (!names.ok())
        return {u"names failed: "_s + names.error().localizedDescription()};
    if (names.value() != SpeakerNameMap{{LongMeetingTranscript::kIntroducedLabel, LongMeetingTranscript::kIntroducedName}})
        return {u"names: %1"_s.arg(QStringList(names.value().values()).join(u", "_s))};
    return {};
}

// Notes of every marker of the meeting, none written from a cut prompt.
QStringList notesWrong(const InsightResult<MeetingInsights> &notes, const QString &transcript)
{
    if (!notes.ok())
        return {u"notes failed: "_s + notes.error().localizedDescription()};
    QStringList missing;
    const QString text = QString::fromUtf8(QJsonDocument(notes.value().toJson()).toJson(QJsonDocument::Compact));
    const QStringList written = OllamaLikeServer::markersIn(text);
    const QStringList said = OllamaLikeServer::markersIn(transcript);
    if (!std::all_of(said.cbegin(), said.cend(), [&](const QString &marker) { return written.contains(marker); }))
        missing << u"notes miss markers"_s;
    if (text.contains(QLatin1StringView(OllamaLikeServer::kFromACutPrompt)))
        missing << u"notes from a cut prompt"_s;
    return missing;
}

QString languageName(Language language)
{
    switch (language) {
    case Language::English:
        return u"English"_s;
    case Language::German:
        return u"German"_s;
    case Language::Japanese:
    case Language::SpokenJapanese:
        return u"Japanese"_s;
    case Language::Korean:
        return u"Korean"_s;
    case Language::Chinese:
        return u"Chinese"_s;
    }
    return {};
}

QString tokenizerName(Tokenizer tokenizer)
{
    switch (tokenizer) {
    case Tokenizer::Llama3:
        return u"Llama 3"_s;
    case Tokenizer::Qwen2:
        return u"Qwen 2"_s;
    case Tokenizer::Phi3:
        return u"Phi-3"_s;
    case Tokenizer::Gemma:
        return u"Gemma"_s;
    }
    return {};
}

// The numbers of lines, from a minute to three hours, each length at most
// kWidestStep of the server's tokens past the one before.
QList<qsizetype> sweptLengths(const QList<LongMeetingTranscript::Line> &lines, Tokenizer tokenizer)
{
    QList<qsizetype> out;
    int sinceLast = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int tokens = OllamaLikeServer::tokensOf(LongMeetingTranscript::join({lines[i]}), tokenizer) + 1;
        if (lines[i].second >= 60 && (out.isEmpty() || sinceLast + tokens > kWidestStep)) {
            out.append(i);
            sinceLast = 0;
        }
        sinceLast += tokens;
    }
    out.append(lines.size());
    return out;
}

} // namespace

// Meetings of every length up to three hours in five languages, on Ollama
// servers counting as four tokenizers do, that describe their model or say
// nothing of it, with a window as large as asked: nothing is ever cut, so
// every meeting gets its notes and names from the requests planned for it.
class TestOllamaMeetingSweep : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Thousands of requests: their log lines would be most of the run.
        QLoggingCategory::setFilterRules(u"app.brevicanto.Brevicanto.OllamaProvider.info=false"_s);
    }

    void everyLengthGetsNotesAndNames_data()
    {
        QTest::addColumn<Language>("language");
        QTest::addColumn<Tokenizer>("tokenizer");
        QTest::addColumn<bool>("showsModel");
        for (const Language language :
             {Language::English, Language::German, Language::SpokenJapanese, Language::Korean, Language::Chinese}) {
            for (const Tokenizer tokenizer : {Tokenizer::Llama3, Tokenizer::Qwen2, Tokenizer::Phi3, Tokenizer::Gemma}) {
                for (const bool shows : {true, false}) {
                    QTest::addRow("%s, %s, %s", qPrintable(languageName(language)), qPrintable(tokenizerName(tokenizer)),
                                  shows ? "described" : "unsaid")
                        << language << tokenizer << shows;
                }
            }
        }
    }

    void everyLengthGetsNotesAndNames()
    {
        QFETCH(Language, language);
        QFETCH(Tokenizer, tokenizer);
        QFETCH(bool, showsModel);

        const QList<LongMeetingTranscript::Line> lines = LongMeetingTranscript::lines(180, 2, 7, language);
        QList<qsizetype> sizes = sweptLengths(lines, tokenizer);
        const bool all = qEnvironmentVariable("BREVICANTO_OLLAMA_SWEEP") == u"all";
        if (!all) {
            QRandomGenerator random(116 + int(language) * 8 + int(tokenizer) * 2 + int(showsModel));
            sizes.removeIf([&](qsizetype size) {
                return lines[size - 1].second > kEveryLengthUpTo && random.bounded(kSampleEvery) != 0;
            });
        }

        OllamaLikeServer server({.tokenizer = tokenizer, .showsModel = showsModel});
        const OllamaProvider provider(server.baseAddress(), u"a-model"_s, OllamaProvider::makeClient());
        QStringList failures;
        int requests = 0, probes = 0;
        for (const qsizetype size : std::as_const(sizes)) {
            const QList<LongMeetingTranscript::Line> meeting = lines.first(size);
            const QString transcript = LongMeetingTranscript::join(meeting);
            QList<int> times;
            for (const LongMeetingTranscript::Line &line : meeting)
                times.append(line.second);
            const int last = meeting.last().second;
            const QString at = u"%1:%2"_s.arg(last / 60).arg(last % 60, 2, 10, QChar(u'0'));

            const auto names = await(provider.resolveSpeakerNames(transcript, {}));
            const QList<OllamaLikeServer::Exchange> forNames = server.takeExchanges();
            const auto notes = await(provider.extract(transcript, std::nullopt));
            const QList<OllamaLikeServer::Exchange> forNotes = server.takeExchanges();

            QStringList wrong = namesWrong(names);
            wrong += notesWrong(notes, transcript);
            if (const QString read = readOnceEach(forNames, {u"names"_s}, times); !read.isEmpty())
                wrong << u"names: "_s + read;
            if (const QString read = readOnceEach(forNotes, {u"notes"_s, u"extraction"_s}, times); !read.isEmpty())
                wrong << u"notes: "_s + read;
            for (const QList<OllamaLikeServer::Exchange> &operation : {forNames, forNotes}) {
                const auto asked = std::count_if(operation.cbegin(), operation.cend(), isProbe);
                probes += int(asked);
                // A server that describes its model is never asked whether it
                // keeps what it said; one that says nothing, once at most.
                if (asked > (showsModel ? 0 : 1))
                    wrong << u"%1 probes"_s.arg(asked);
                if (std::any_of(operation.cbegin(), operation.cend(), [](const auto &e) { return e.cut; }))
                    wrong << u"a request over the window"_s;
            }
            requests += int(forNames.size() + forNotes.size());
            if (!wrong.isEmpty())
                failures << at + u": "_s + wrong.join(u"; "_s);
        }
        qInfo().noquote() << u"%1 lengths, %2 requests, %3 probes, %4 failed"_s.arg(sizes.size())
                                 .arg(requests)
                                 .arg(probes)
                                 .arg(failures.size());
        QVERIFY2(failures.isEmpty(), qPrintable(u"%1 of %2 lengths: "_s.arg(failures.size()).arg(sizes.size())
                                                 + failures.mid(0, 12).join(u" | "_s)));
    }
};

BREVICANTO_TEST_MAIN(TestOllamaMeetingSweep)
#include "TestOllamaMeetingSweep.moc"
