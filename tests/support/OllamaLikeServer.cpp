/*
 * Plays a chat server with a language model behind it: it estimates a prompt's tokens from its
 * characters, cuts the prompt to the context window, and writes a reply from the marker words
 * still left in it, so a test can see from the reply what the model had read. Each chat request
 * becomes an Exchange telling what was kept, cut, cached and reported. The reply is worked out
 * without a lock; the mutex then covers the prompt cache, the list of exchanges and the hold,
 * through which a test can keep replies back until release().
 */
#include "support/OllamaLikeServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Tokens per character, by script, fitted to what llama.cpp's tokenizers
// count of meetings in the engine's line form in English, German, Japanese,
// Korean and Chinese (within 4 % of each): ASCII letters and spaces (more in
// German text, whose long words split more), other ASCII (digits,
// punctuation, line breaks: the lines' times and labels), two-byte
// characters, kana, Han (more in Japanese text, whose kanji compounds the
// vocabularies hold less often than Chinese words), Hangul (with the spaces
// between Korean words), other three-byte characters, four-byte ones.
struct Rates {
    double letters, germanLetters, otherAscii, twoBytes, kana, han, japaneseHan, hangul, otherThreeBytes, fourBytes;
};
constexpr Rates kLlama3{0.185, 0.233, 0.786, 0.33, 0.585, 0.807, 1.046, 0.708, 0.6, 2};
constexpr Rates kQwen2{0.185, 0.232, 0.969, 0.33, 0.183, 0.673, 1.166, 0.833, 0.7, 2};
constexpr Rates kPhi3{0.205, 0.262, 1.115, 0.39, 0.766, 1.472, 2.139, 1.937, 1.3, 4};
constexpr Rates kGemma{0.183, 0.193, 1.069, 0.33, 0.356, 0.649, 0.745, 0.602, 0.5, 2};
// The chat template's tokens around the two messages.
constexpr int kTemplateTokens = 8;
// What a model's notes take when the request sets no "num_predict".
constexpr int kUnboundedReplyTokens = 2560;
// The bounds a model keeps to in a record with no schema.
constexpr int kTopics = 12;
constexpr int kPointsPerTopic = 12;

// What of a text's languages moves its rates.
struct Script {
    bool german = false;
    bool japanese = false;
};

Script scriptOf(const QString &text)
{
    // One umlaut or one kana anywhere sets the flag for the whole text, and with it the rate of
    // all its ASCII letters or all its Han characters.
    Script script;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        script.japanese = script.japanese || (u >= 0x3040 && u <= 0x30FF);
        script.german = script.german || u == u'ä' || u == u'ö' || u == u'ü' || u == u'ß' || u == u'Ä' || u == u'Ö'
            || u == u'Ü';
    }
    return script;
}

double costOf(char32_t c, const Rates &rates, Script script)
{
    // The bounds 0x80, 0x800 and 0x10000 are where UTF-8 goes from one byte to two, three and
    // four. With the Llama3 rates "Hi 5" costs 3 * 0.185 + 0.786 = 1.341, which tokensOf() rounds
    // up to 2.
    if (c < 0x80) {
        if (QChar::isLetter(c) || c == ' ')
            return script.german ? rates.germanLetters : rates.letters;
        return rates.otherAscii;
    }
    if (c < 0x800)
        return rates.twoBytes;
    if (c >= 0x3040 && c <= 0x30FF)
        return rates.kana;
    if (c >= 0x4E00 && c <= 0x9FFF)
        return script.japanese ? rates.japaneseHan : rates.han;
    if (c >= 0xAC00 && c <= 0xD7AF)
        return rates.hangul;
    return c < 0x10000 ? rates.otherThreeBytes : rates.fourBytes;
}

const Rates &ratesOf(OllamaLikeServer::Tokenizer tokenizer)
{
    switch (tokenizer) {
    case OllamaLikeServer::Tokenizer::Qwen2:
        return kQwen2;
    case OllamaLikeServer::Tokenizer::Phi3:
        return kPhi3;
    case OllamaLikeServer::Tokenizer::Gemma:
        return kGemma;
    case OllamaLikeServer::Tokenizer::Llama3:
        break;
    }
    return kLlama3;
}

// The end of `text` that takes `tokens` tokens: what a cut keeps.
QString lastTokens(const QString &text, int tokens, const Rates &rates)
{
    // Judged on the whole text, so that the tail is priced by the same language rates as the full
    // prompt.
    const Script script = scriptOf(text);
    double cost = 0;
    qsizetype start = text.size();
    // Stops at the character that reaches the target, so the tail may cost a little more than
    // asked. With the Llama3 rates and a target of 1, "abcdefgh" keeps "cdefgh": five letters cost
    // 0.925, six cost 1.11. A text that costs less than the target is kept whole.
    while (start > 0 && cost < tokens) {
        --start;
        cost += costOf(text[start].unicode(), rates, script);
    }
    return text.sliced(start);
}

// The kinds name requests throughout: in the exchanges, holdFrom(), unreadableKind and
// replyTokens. They hang on the opening words of the instructions, so a reworded opening turns
// into "unknown", which reply() answers in the shape of notes.
QString kindOf(const QString &system)
{
    if (system.startsWith(u"You are a meeting analyst"))
        return u"notes"_s;
    if (system.startsWith(u"Analyze the meeting transcript"))
        return u"names"_s;
    if (system.startsWith(u"Extract structured facts"))
        return u"extraction"_s;
    if (system.startsWith(u"Synthesize the final"))
        return u"synthesis"_s;
    if (system.startsWith(u"Merge two"))
        return u"merge"_s;
    if (system.startsWith(u"Reply with"))
        return u"probe"_s;
    return u"unknown"_s;
}

// How much the model may write: the bounds of the schema asked for and the
// instructions', and the reply's tokens.
struct Room {
    int replyTokens = 0; // 0: only the markers' points
    // No bound until the instructions or the schema give one.
    int keyPoints = std::numeric_limits<int>::max();
    int topics = kTopics;
    int pointsPerTopic = kPointsPerTopic;
};

Room roomOf(const QJsonObject &body, const QString &system, bool fills)
{
    Room room;
    // A missing count and one of zero or less, such as -1, both lead to the unbounded size below.
    const int predict = body.value(u"options"_s).toObject().value(u"num_predict"_s).toInt(0);
    if (fills)
        room.replyTokens = predict > 0 ? predict : kUnboundedReplyTokens;
    static const QRegularExpression asked(u"At most (\\d+) keyPoints"_s);
    if (const QRegularExpressionMatch match = asked.match(system); match.hasMatch())
        room.keyPoints = match.captured(1).toInt();
    const QJsonObject properties = body.value(u"format"_s).toObject().value(u"properties"_s).toObject();
    // Absent levels of the schema read as empty objects, so a request without a format ends at the
    // fallback.
    const auto bound = [](const QJsonObject &schema, int otherwise) {
        return schema.value(u"maxItems"_s).toInt(otherwise);
    };
    // The tighter bound holds: "At most 8 keyPoints" in the instructions and a maxItems of 5 in
    // the schema give 5.
    room.keyPoints = std::min(room.keyPoints, bound(properties.value(u"keyPoints"_s).toObject(), room.keyPoints));
    const QJsonObject topics = properties.value(u"discussionTopics"_s).toObject();
    room.topics = bound(topics, room.topics);
    room.pointsPerTopic =
        bound(topics.value(u"items"_s).toObject().value(u"properties"_s).toObject().value(u"points"_s).toObject(),
              room.pointsPerTopic);
    return room;
}

// The points the model writes: one per marker, then more while they fit.
QJsonArray points(const QStringList &markers, const QString &suffix, int most, int replyTokens, int &tokensLeft,
                  OllamaLikeServer::Tokenizer tokenizer)
{
    QJsonArray out;
    // The index runs on from the markers into the fillers: after 3 markers the first filler is
    // p0003, which markersIn() doesn't take for a marker. With reply tokens set, each point lowers
    // tokensLeft, so the loop ends even when `most` is unbounded.
    for (qsizetype i = 0; out.size() < most; ++i) {
        const bool marker = i < markers.size();
        if (!marker && replyTokens == 0)
            break;
        const QString subject = marker ? markers[i] : u"p%1"_s.arg(i, 4, 10, QChar(u'0'));
        const QJsonObject point{{u"text"_s, QString(u"We discussed "_s + subject + u" and agreed on its owner and date"_s
                                                   + suffix + u'.')},
                                {u"type"_s, u"info"_s}};
        // Priced as JSON, the form it is sent in, with the tokenizer that also counts the prompts.
        const int cost = OllamaLikeServer::tokensOf(
            QString::fromUtf8(QJsonDocument(QJsonArray{point}).toJson(QJsonDocument::Compact)), tokenizer);
        // Applies to markers too: a reply too small for all of them loses the later ones.
        if (replyTokens > 0 && cost > tokensLeft)
            break;
        tokensLeft -= cost;
        out.append(point);
    }
    return out;
}

// What the "model" writes of the prompt it kept, in the shape asked for.
QJsonObject reply(const QString &kind, const QString &kept, const QStringList &markers, bool cut, const Room &room,
                  OllamaLikeServer::Tokenizer tokenizer)
{
    if (kind == u"probe")
        return {{u"ok"_s, true}};
    // Goes into the summary, the points and the names, so a test can tell from the reply alone
    // that the prompt was cut.
    const QString suffix = cut ? u" "_s + QLatin1StringView(OllamaLikeServer::kFromACutPrompt) : QString();
    const QString summary =
        QString(u"The meeting went through "_s + QString::number(markers.size()) + u" subjects"_s + suffix + u'.');
    // Falls below zero when replyTokens is 0; points() doesn't consult it then.
    int tokensLeft = room.replyTokens - 40; // the record around the points
    if (kind == u"names") {
        static const QRegularExpression introduction(
            u"(Speaker \\d+): [^\\n]*?(?:\\b(?:I'm|ich bin) ([A-Z][a-z]+)|([A-Z][a-z]+)です|(?:저는 |我是)([A-Z][a-z]+))"_s);
        QJsonObject names;
        for (auto it = introduction.globalMatch(kept); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const QString name = match.captured(2) + match.captured(3) + match.captured(4);
            // A speaker's first introduction stands.
            if (!names.contains(match.captured(1)))
                names.insert(match.captured(1), QString(name + suffix));
        }
        return names;
    }
    if (kind == u"extraction" || kind == u"merge") {
        return {{u"segmentSummary"_s, summary},
                {u"keyPoints"_s, points(markers, suffix, room.keyPoints, room.replyTokens, tokensLeft, tokenizer)},
                {u"actionItems"_s, QJsonArray()}};
    }
    QJsonArray topics;
    QStringList left = markers;
    // Each topic takes the next share of markers. With 30 markers, 12 points per topic and no
    // filling, the topics get 12, 12 and 6, and the empty fourth ends the loop. When filling, the
    // third is topped up to 12 and more topics follow until the tokens or the topic bound run out.
    while (topics.size() < room.topics) {
        const QJsonArray written =
            points(left.mid(0, room.pointsPerTopic), suffix, room.pointsPerTopic, room.replyTokens, tokensLeft, tokenizer);
        left = left.mid(std::min<qsizetype>(left.size(), room.pointsPerTopic));
        if (written.isEmpty())
            break;
        topics.append(QJsonObject{{u"title"_s, u"Subjects %1"_s.arg(topics.size() + 1)}, {u"points"_s, written}});
        tokensLeft -= 10;
    }
    return {{u"summary"_s, summary}, {u"discussionTopics"_s, topics}, {u"nextSteps"_s, QJsonArray()}};
}

qsizetype commonStart(const QString &a, const QString &b)
{
    // Counted in UTF-16 units, the same measure answer() uses to take the shared part of the text.
    const qsizetype most = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < most && a[i] == b[i])
        ++i;
    return i;
}

} // namespace

OllamaLikeServer::OllamaLikeServer(Options options) : m_options(options)
{
    m_http.answer("POST", "/api/chat", [this](const TestHttpServer::Request &request) { return answer(request); });
    m_http.answer("POST", "/api/show", [this](const TestHttpServer::Request &) { return show(); });
}

OllamaLikeServer::~OllamaLikeServer()
{
    // A held reply would keep the server's threads, and its stop, waiting.
    release();
}

void OllamaLikeServer::holdFrom(const QString &kind, int number)
{
    // `number` counts from 1 over the exchanges in the list, so 2 lets the first of that kind
    // through and holds those after it.
    QMutexLocker lock(&m_mutex);
    m_heldKind = kind;
    m_heldFrom = number;
}

void OllamaLikeServer::release()
{
    QMutexLocker lock(&m_mutex);
    // Clearing the kind is what lets the waiting replies go: each checks it again on waking.
    m_heldKind.clear();
    m_released.wakeAll();
}

QList<OllamaLikeServer::Exchange> OllamaLikeServer::exchanges() const
{
    QMutexLocker lock(&m_mutex);
    return m_exchanges;
}

QList<OllamaLikeServer::Exchange> OllamaLikeServer::takeExchanges()
{
    QMutexLocker lock(&m_mutex);
    // Emptying the list also restarts the numbering by kind that holdFrom() and unreadableNumber
    // go by, since answer() counts the exchanges still in it.
    return std::exchange(m_exchanges, {});
}

int OllamaLikeServer::showRequests() const
{
    int count = 0;
    for (const TestHttpServer::Request &request : m_http.requests())
        count += request.path == "/api/show";
    return count;
}

QStringList OllamaLikeServer::markersIn(const QString &text)
{
    static const QRegularExpression marker(u"\\bmk\\d{3}\\b"_s);
    QStringList markers;
    // Each marker once, in order of first appearance, which is the order reply() writes its points
    // in. The word boundaries keep mk0123 from counting as mk012.
    for (auto it = marker.globalMatch(text); it.hasNext();) {
        const QString found = it.next().captured();
        if (!markers.contains(found))
            markers.append(found);
    }
    return markers;
}

int OllamaLikeServer::tokensOf(const QString &text, Tokenizer tokenizer)
{
    const Script script = scriptOf(text);
    double tokens = 0;
    // Goes by whole code points, so a surrogate pair is priced once, at the four-byte rate.
    for (const char32_t c : text.toUcs4())
        tokens += costOf(c, ratesOf(tokenizer), script);
    return int(std::ceil(tokens));
}

TestHttpServer::Response OllamaLikeServer::show() const
{
    if (!m_options.showsModel)
        return {404, R"({"error":"not found"})"};
    // The architecture and tokenizer a model file of each names.
    const auto [architecture, tokenizerModel] = [&]() -> std::pair<QString, QString> {
        switch (m_options.tokenizer) {
        case Tokenizer::Qwen2:
            return {u"qwen2"_s, u"gpt2"_s};
        case Tokenizer::Phi3:
            return {u"phi3"_s, u"llama"_s};
        case Tokenizer::Gemma:
            return {u"gemma4"_s, u"gemma4"_s};
        case Tokenizer::Llama3:
            break;
        }
        return {u"llama"_s, u"gpt2"_s};
    }();
    // The length key carries the architecture's name, such as qwen2.context_length, and tells the
    // model's own window, not the num_ctx a request asks for.
    const QJsonObject info{{u"general.architecture"_s, architecture},
                           {architecture + u".context_length"_s, m_options.window},
                           {u"tokenizer.ggml.model"_s, tokenizerModel},
                           {u"tokenizer.ggml.tokens"_s, QJsonValue()}};
    return {200, QJsonDocument(QJsonObject{{u"model_info"_s, info}}).toJson(QJsonDocument::Compact)};
}

TestHttpServer::Response OllamaLikeServer::answer(const TestHttpServer::Request &request)
{
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QJsonArray messages = body.value(u"messages"_s).toArray();
    const QString system = messages.at(0).toObject().value(u"content"_s).toString();
    const QString user = messages.at(1).toObject().value(u"content"_s).toString();
    // A request that names no num_ctx is taken to ask for 2048, even if the model's window is
    // larger.
    const int asked = body.value(u"options"_s).toObject().value(u"num_ctx"_s).toInt(2048);
    const Tokenizer tokenizer = m_options.tokenizer;

    Exchange exchange;
    exchange.kind = kindOf(system);
    const QString prompt = system + u'\n' + user;
    exchange.promptTokens = tokensOf(prompt, tokenizer) + kTemplateTokens;
    const int window = std::min(asked, m_options.window);
    exchange.kept = prompt;
    exchange.keptTokens = exchange.promptTokens;
    // With num_ctx 4096 and a larger model window, a prompt of 5000 tokens is cut to about its
    // last 2048 and counted as 2051.
    if (exchange.promptTokens > window) {
        // The front goes, instructions first; half the window stays.
        exchange.cut = true;
        exchange.kept = lastTokens(prompt, window / 2, ratesOf(tokenizer));
        exchange.keptTokens = window / 2 + 3;
    }
    // Taken from what is left, so subjects in the part cut away don't appear in the reply.
    exchange.markers = markersIn(exchange.kept);
    const Room room = roomOf(body, system, m_options.fillsReplies);
    QByteArray content = QJsonDocument(reply(exchange.kind, exchange.kept, exchange.markers, exchange.cut, room, tokenizer))
                             .toJson(QJsonDocument::Compact);
    {
        QMutexLocker lock(&m_mutex);
        qsizetype same = 0;
        // Looks for the longest start shared with one of the last prompts, at most four. An
        // identical prompt of 1000 tokens has 999 cached.
        for (const QString &slot : std::as_const(m_cache))
            same = std::max(same, commonStart(exchange.kept, slot));
        // However much is cached, the last token is read again.
        exchange.cachedTokens = same == exchange.kept.size() ? exchange.keptTokens - 1
                                                             : std::min(exchange.keptTokens - 1,
                                                                        tokensOf(exchange.kept.first(same), tokenizer));
        // Added after the comparison, or each prompt would match itself.
        m_cache.append(exchange.kept);
        if (m_cache.size() > 4)
            m_cache.removeFirst();
        switch (m_options.count) {
        case Count::Whole:
        case Count::WholeAndCached:
            exchange.reportedCount = exchange.keptTokens;
            break;
        case Count::NewOnly:
            // 1000 tokens kept with 600 of them cached are reported as 400.
            exchange.reportedCount = exchange.keptTokens - exchange.cachedTokens;
            break;
        // The count stays unset, and the envelope then carries no prompt_eval_count.
        case Count::Omitted:
            break;
        }
        // Entered before the counting, so the first of a kind is number 1, and before the hold, so
        // a test can see a held request in exchanges().
        m_exchanges.append(exchange);
        const auto ofKind = std::count_if(m_exchanges.cbegin(), m_exchanges.cend(),
                                          [&](const Exchange &e) { return e.kind == exchange.kind; });
        // Prose in place of JSON, for the one chosen reply of this kind.
        if (exchange.kind == m_options.unreadableKind && ofKind == m_options.unreadableNumber)
            content = "I could not find anything worth reporting in this part.";
        // wait() gives up the mutex, so other requests, exchanges() and release() get through
        // meanwhile.
        while (!m_heldKind.isEmpty() && m_heldKind == exchange.kind && ofKind >= m_heldFrom)
            m_released.wait(&m_mutex);
    }

    // Measured on the content as sent, so an unreadable reply counts its own text.
    const int written = tokensOf(QString::fromUtf8(content), tokenizer);
    QJsonObject envelope{
        {u"model"_s, body.value(u"model"_s)},
        {u"message"_s, QJsonObject{{u"role"_s, u"assistant"_s}, {u"content"_s, QString::fromUtf8(content)}}},
        {u"done"_s, true},
        {u"done_reason"_s, u"stop"_s},
        {u"eval_count"_s, written},
    };
    if (exchange.reportedCount)
        envelope.insert(u"prompt_eval_count"_s, *exchange.reportedCount);
    if (m_options.count == Count::WholeAndCached)
        envelope.insert(u"prompt_eval_cached_count"_s, exchange.cachedTokens);
    TestHttpServer::Response response{200, QJsonDocument(envelope).toJson(QJsonDocument::Compact)};
    // Only prompt tokens not in the cache take time, and replyTokens can set a kind's reply length
    // apart from what was written. 400 new tokens at 2 ms and 50 reply tokens at 10 ms make 1300
    // ms.
    response.delayMs = int((exchange.keptTokens - exchange.cachedTokens) * m_options.millisecondsPerPromptToken
                           + m_options.replyTokens.value(exchange.kind, written) * m_options.millisecondsPerReplyToken);
    return response;
}
