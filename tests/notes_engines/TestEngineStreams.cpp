#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <functional>

#include "EngineTestSupport.h"
#include "model/MeetingInsights.h"
#include "notes_engines/AnthropicProvider.h"
#include "notes_engines/OllamaProvider.h"
#include "notes_engines/OpenAIProvider.h"
#include "platform/HttpClient.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"

using EngineTestSupport::await;
using EngineTestSupport::jsonString;
using namespace Qt::StringLiterals;

namespace {

const QString kStreamedTranscript = u"[00:00] You: Let's start.\n[00:03] Speaker 2: Sure."_s;

enum class Engine { OpenAI, Anthropic, Ollama };

const char *nameOf(Engine engine)
{
    switch (engine) {
    case Engine::OpenAI:
        return "OpenAI";
    case Engine::Anthropic:
        return "Anthropic";
    case Engine::Ollama:
        return "Ollama";
    }
    return "";
}

QByteArray chatPath(Engine engine)
{
    switch (engine) {
    case Engine::OpenAI:
        return "/v1/chat/completions";
    case Engine::Anthropic:
        return "/v1/messages";
    case Engine::Ollama:
        return "/api/chat";
    }
    return {};
}

QByteArray modelListPath(Engine engine)
{
    return engine == Engine::Ollama ? "/api/tags" : "/v1/models";
}

QFuture<InsightResult<MeetingInsights>> extractFrom(Engine engine, const TestHttpServer &server)
{
    switch (engine) {
    case Engine::OpenAI:
        return OpenAIProvider(u"k"_s, u"gpt-4.1"_s, HttpClient::shared(), server.url()).extract(kStreamedTranscript, std::nullopt);
    case Engine::Anthropic:
        return AnthropicProvider(u"k"_s, u"claude-x"_s, HttpClient::shared(), server.url())
            .extract(kStreamedTranscript, std::nullopt);
    case Engine::Ollama:
        return OllamaProvider(server.baseAddress(), u"llama3.2"_s, HttpClient::shared()).extract(kStreamedTranscript, std::nullopt);
    }
    return {};
}

QFuture<InsightResult<QList<LLMModelInfo>>> modelsFrom(Engine engine, const TestHttpServer &server)
{
    switch (engine) {
    case Engine::OpenAI:
        return OpenAIProvider::fetchModels(u"k"_s, HttpClient::shared(), server.url());
    case Engine::Anthropic:
        return AnthropicProvider::fetchModels(u"k"_s, HttpClient::shared(), server.url());
    case Engine::Ollama:
        return OllamaProvider::fetchModels(server.baseAddress(), HttpClient::shared());
    }
    return {};
}

// Notes as a model writes them, drawn from a seed: a summary and decisions
// with quotes, backslashes, line breaks and characters of two, three and
// four bytes in UTF-8.
struct DrawnNotes {
    QString summary;
    QStringList decisions;

    QString json() const
    {
        return QString::fromUtf8(QJsonDocument(QJsonObject{{u"summary"_s, summary},
                                                           {u"decisions"_s, QJsonArray::fromStringList(decisions)}})
                                     .toJson(QJsonDocument::Indented));
    }
};

QString drawnSentence(QRandomGenerator &random)
{
    static const QStringList words{u"budget"_s, u"café"_s,   u"naïve"_s,  u"日本語"_s,      u"🎉"_s,    u"\"quoted\""_s,
                                   u"a\\b"_s,   u"line\nbreak"_s, u"tab\there"_s, u"Zoë"_s, u"€12"_s, u"approved"_s};
    QStringList drawn;
    const int count = 3 + int(random.bounded(10));
    for (int i = 0; i < count; ++i)
        drawn.append(words.at(int(random.bounded(words.size()))));
    return drawn.join(u' ') + u'.';
}

DrawnNotes drawnNotes(QRandomGenerator &random)
{
    DrawnNotes notes{drawnSentence(random), {}};
    const int decisions = 1 + int(random.bounded(3));
    for (int i = 0; i < decisions; ++i)
        notes.decisions.append(drawnSentence(random));
    return notes;
}

// `text` in pieces of one to a dozen characters, never inside a character
// written as two UTF-16 units.
QStringList pieces(const QString &text, QRandomGenerator &random)
{
    QStringList out;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype length = std::min<qsizetype>(1 + random.bounded(12), text.size() - at);
        if (at + length < text.size() && text.at(at + length).isLowSurrogate())
            ++length;
        out.append(text.mid(at, length));
        at += length;
    }
    return out;
}

struct StreamEvent {
    QByteArray name; // "event:" field, empty for none
    QByteArray data; // one JSON document
};

// The engine's reply streaming `content` in `parts`, as its events (OpenAI,
// Anthropic) or as its one document (Ollama).
QList<StreamEvent> replyEvents(Engine engine, const QStringList &parts)
{
    QList<StreamEvent> events;
    if (engine == Engine::OpenAI) {
        for (const QString &part : parts)
            events.append(StreamEvent{{}, R"({"id":"c","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":)"
                                   + jsonString(part) + R"(},"finish_reason":null}]})"});
        events.append(StreamEvent{{}, R"({"id":"c","object":"chat.completion.chunk","choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"});
        events.append(StreamEvent{{}, "[DONE]"});
    } else if (engine == Engine::Anthropic) {
        events.append(StreamEvent{"message_start", R"({"type":"message_start","message":{"id":"m","type":"message","role":"assistant","content":[]}})"});
        events.append(StreamEvent{"content_block_start", R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})"});
        for (const QString &part : parts)
            events.append(StreamEvent{"content_block_delta", R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":)"
                                                      + jsonString(part) + "}}"});
        events.append(StreamEvent{"content_block_stop", R"({"type":"content_block_stop","index":0})"});
        events.append(StreamEvent{"message_delta", R"({"type":"message_delta","delta":{"stop_reason":"end_turn"}})"});
        events.append(StreamEvent{"message_stop", R"({"type":"message_stop"})"});
    }
    return events;
}

QByteArray ollamaReply(const QString &content)
{
    return R"({"model":"llama3.2","created_at":"2025-01-01T00:00:00Z","message":{"role":"assistant","content":)"
           + jsonString(content) + R"(},"done_reason":"stop","done":true})";
}

// The events written plainly: "event:" and "data:" lines, LF, a blank line after each.
QByteArray plainStream(const QList<StreamEvent> &events)
{
    QByteArray out;
    for (const StreamEvent &event : events) {
        if (!event.name.isEmpty())
            out += "event: " + event.name + '\n';
        out += "data: " + event.data + "\n\n";
    }
    return out;
}

// The same events with what the event-stream rules allow around them, drawn
// from `random`: a byte-order mark first, lines ended by CR, LF or CRLF (one
// kind per stream: a CR line end then an LF blank line would read as one
// CRLF), comments, events without data or with empty data, id and retry
// fields, "data:" without its space, and a document split over two "data:" lines.
QByteArray dressedStream(const QList<StreamEvent> &events, QRandomGenerator &random)
{
    static const QByteArray endings[] = {"\n", "\r", "\r\n"};
    const QByteArray eol = endings[random.bounded(3)];
    const auto chance = [&random](int percent) { return int(random.bounded(100)) < percent; };
    QByteArray out;
    if (chance(50))
        out += "\xEF\xBB\xBF";
    for (const StreamEvent &event : events) {
        if (chance(20))
            out += ": ping" + eol;
        if (chance(15))
            out += ":" + eol + eol;
        if (chance(20))
            out += (chance(50) ? "data:" : "data: ") + eol + eol;
        if (chance(10))
            out += eol; // a blank line alone dispatches nothing
        if (chance(15))
            out += "id: " + QByteArray::number(random.bounded(1000)) + eol;
        if (chance(10))
            out += "retry: 3000" + eol;
        if (!event.name.isEmpty())
            out += (chance(50) ? "event:" : "event: ") + event.name + eol;
        const qsizetype split = event.data.indexOf(",\"");
        const QByteArray field = chance(30) ? "data:" : "data: ";
        if (split > 0 && chance(30))
            out += field + event.data.left(split + 1) + eol + "data:" + event.data.mid(split + 1) + eol;
        else
            out += field + event.data + eol;
        if (chance(10))
            out += ": after the data" + eol;
        out += eol;
    }
    if (chance(30))
        out += ": bye" + eol;
    return out;
}

// `body` cut into pieces of one to `most` bytes.
QList<QByteArray> cut(const QByteArray &body, int most, QRandomGenerator &random)
{
    QList<QByteArray> out;
    for (qsizetype at = 0; at < body.size();) {
        const qsizetype length = std::min<qsizetype>(1 + random.bounded(most), body.size() - at);
        out.append(body.mid(at, length));
        at += length;
    }
    return out;
}

QByteArray contentTypeOf(Engine engine)
{
    return engine == Engine::Ollama ? "application/json" : "text/event-stream";
}

InsightResult<MeetingInsights> notesFor(Engine engine, const QList<QByteArray> &chunks)
{
    TestHttpServer server;
    TestHttpServer::Response response{200, {}, contentTypeOf(engine)};
    response.chunks = chunks;
    server.respond("POST", chatPath(engine), response);
    return await(extractFrom(engine, server));
}

} // namespace

Q_DECLARE_METATYPE(Engine)

class TestEngineStreams : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cutAndDressedRepliesGiveTheSameNotes_data();
    void cutAndDressedRepliesGiveTheSameNotes();
    void endlessRepliesEndWithAText_data();
    void endlessRepliesEndWithAText();
};

void TestEngineStreams::cutAndDressedRepliesGiveTheSameNotes_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<quint32>("seed");
    for (const Engine engine : {Engine::OpenAI, Engine::Anthropic, Engine::Ollama}) {
        for (quint32 seed = 1; seed <= 12; ++seed)
            QTest::addRow("%s, seed %u", nameOf(engine), seed) << engine << seed;
    }
}

// Notes drawn from a seed, streamed by each engine: the reply as a plain
// server writes it gives the drawn notes; the same reply dressed in what the
// event-stream rules allow, and delivered a byte at a time (cut at every
// byte) or in pieces of a few bytes, gives the very same notes.
void TestEngineStreams::cutAndDressedRepliesGiveTheSameNotes()
{
    QFETCH(Engine, engine);
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    const DrawnNotes drawn = drawnNotes(random);
    const QStringList parts = pieces(drawn.json(), random);
    const QList<StreamEvent> events = replyEvents(engine, parts);
    const QByteArray plain = engine == Engine::Ollama ? ollamaReply(drawn.json()) : plainStream(events);

    const InsightResult<MeetingInsights> whole = notesFor(engine, {plain});
    QVERIFY2(whole.ok(), qPrintable(whole.ok() ? QString() : whole.error().localizedDescription()));
    QCOMPARE(whole.value().summary, std::optional(drawn.summary));
    QCOMPARE(whole.value().decisions, std::optional(QList<QString>(drawn.decisions)));

    const QByteArray dressed = engine == Engine::Ollama ? plain : dressedStream(events, random);
    for (const int most : {1, 7}) {
        const InsightResult<MeetingInsights> notes = notesFor(engine, cut(dressed, most, random));
        QVERIFY2(notes.ok(), qPrintable((notes.ok() ? QString() : notes.error().localizedDescription()) + u"\n"_s
                                        + QString::fromUtf8(dressed.toPercentEncoding(" :{}\",[]"))));
        QCOMPARE(notes.value(), whole.value());
    }
}

// An address that streams without end (a camera, a radio station, a log)
// typed into the engine's place: the notes request and the model list both
// end with a text saying so, at the bound, not when memory runs out.
void TestEngineStreams::endlessRepliesEndWithAText_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<bool>("modelList");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<QString>("text");

    const QByteArray log = QByteArray("2025-01-01 12:00:00 INFO everything is fine\n").repeated(1024);
    const QByteArray frame = "--frame\r\nContent-Type: image/jpeg\r\n\r\n\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"_ba
                             + QByteArray(8192, '\x11');
    for (const Engine engine : {Engine::OpenAI, Engine::Anthropic, Engine::Ollama}) {
        const QString who = QString::fromLatin1(nameOf(engine));
        const QString check = engine == Engine::Ollama ? u". Check the address in Settings."_s
                                                       : u". Check the internet connection, then try again."_s;
        QTest::addRow("%s notes, a log", nameOf(engine))
            << engine << false << "text/plain"_ba << log
            << who + u"'s reply could not be read: the reply grew past 64 MB"_s + check;
        QTest::addRow("%s models, a log", nameOf(engine))
            << engine << true << "text/plain"_ba << log
            << who + u"'s reply could not be read: the reply grew past 16 MB"_s + check;
        QTest::addRow("%s notes, a camera", nameOf(engine))
            << engine << false << "multipart/x-mixed-replace;boundary=frame"_ba << frame
            << who + u"'s reply could not be read: the address answered with a stream of several parts "
                     "(multipart/x-mixed-replace;boundary=frame) where text belongs"_s + check;
        QTest::addRow("%s models, untyped sound", nameOf(engine))
            << engine << true << "application/octet-stream"_ba << frame
            << who + u"'s reply could not be read: the address answered with data that is not text"_s + check;
    }
}

void TestEngineStreams::endlessRepliesEndWithAText()
{
    QFETCH(Engine, engine);
    QFETCH(bool, modelList);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, piece);
    QFETCH(QString, text);

    TestHttpServer server;
    TestHttpServer::Response response{200, {}, contentType};
    response.chunks = {piece};
    response.endless = true;
    server.respond(modelList ? "GET" : "POST", modelList ? modelListPath(engine) : chatPath(engine), response);
    const QString failure = modelList ? [&] {
        const auto models = await(modelsFrom(engine, server));
        return models.ok() ? u"ok"_s : models.error().localizedDescription();
    }()
                                      : [&] {
                                            const auto notes = await(extractFrom(engine, server));
                                            return notes.ok() ? u"ok"_s : notes.error().localizedDescription();
                                        }();
    QCOMPARE(failure, text);
}

BREVICANTO_TEST_GUILESS_MAIN(TestEngineStreams)
#include "TestEngineStreams.moc"
