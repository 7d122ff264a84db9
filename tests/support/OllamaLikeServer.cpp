#include "support/OllamaLikeServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

constexpr int kCharactersPerToken = 4;
constexpr int kTemplateTokens = 8;

int tokensOf(const QString &text)
{
    return int((text.size() + kCharactersPerToken - 1) / kCharactersPerToken);
}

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
    return u"unknown"_s;
}

QJsonArray pointsFor(const QStringList &markers, const QString &suffix, qsizetype most)
{
    QJsonArray points;
    for (const QString &marker : markers.first(std::min(markers.size(), most)))
        points.append(QJsonObject{{u"text"_s, QString(u"We discussed "_s + marker + suffix + u'.')}, {u"type"_s, u"info"_s}});
    return points;
}

// What the "model" writes of the prompt it kept, in the shape asked for.
QJsonObject reply(const QString &kind, const QString &kept, const QStringList &markers, bool cut)
{
    const QString suffix = cut ? u" "_s + QLatin1StringView(OllamaLikeServer::kFromACutPrompt) : QString();
    const QString summary =
        QString(u"The meeting went through "_s + QString::number(markers.size()) + u" subjects"_s + suffix + u'.');
    if (kind == u"names") {
        static const QRegularExpression introduction(u"(Speaker \\d+): [^\\n]*\\bI'm ([A-Z][a-z]+)"_s);
        QJsonObject names;
        for (auto it = introduction.globalMatch(kept); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            if (!names.contains(match.captured(1)))
                names.insert(match.captured(1), QString(match.captured(2) + suffix));
        }
        return names;
    }
    if (kind == u"extraction" || kind == u"merge") {
        // The instructions ask for at most eight points.
        return {{u"segmentSummary"_s, summary}, {u"keyPoints"_s, pointsFor(markers, suffix, 8)},
                {u"actionItems"_s, QJsonArray()}};
    }
    const QJsonObject topic{{u"title"_s, u"Subjects"_s}, {u"points"_s, pointsFor(markers, suffix, markers.size())}};
    return {{u"summary"_s, summary}, {u"discussionTopics"_s, QJsonArray{topic}}, {u"nextSteps"_s, QJsonArray()}};
}

} // namespace

OllamaLikeServer::OllamaLikeServer(Options options) : m_options(options)
{
    m_http.answer("POST", "/api/chat", [this](const TestHttpServer::Request &request) { return answer(request); });
}

OllamaLikeServer::~OllamaLikeServer()
{
    // A held reply would keep the server's threads, and its stop, waiting.
    release();
}

void OllamaLikeServer::holdFrom(const QString &kind, int number)
{
    QMutexLocker lock(&m_mutex);
    m_heldKind = kind;
    m_heldFrom = number;
}

void OllamaLikeServer::release()
{
    QMutexLocker lock(&m_mutex);
    m_heldKind.clear();
    m_released.wakeAll();
}

QList<OllamaLikeServer::Exchange> OllamaLikeServer::exchanges() const
{
    QMutexLocker lock(&m_mutex);
    return m_exchanges;
}

QStringList OllamaLikeServer::markersIn(const QString &text)
{
    static const QRegularExpression marker(u"\\bmk\\d{3}\\b"_s);
    QStringList markers;
    for (auto it = marker.globalMatch(text); it.hasNext();) {
        const QString found = it.next().captured();
        if (!markers.contains(found))
            markers.append(found);
    }
    return markers;
}

TestHttpServer::Response OllamaLikeServer::answer(const TestHttpServer::Request &request)
{
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QJsonArray messages = body.value(u"messages"_s).toArray();
    const QString system = messages.at(0).toObject().value(u"content"_s).toString();
    const QString user = messages.at(1).toObject().value(u"content"_s).toString();
    const int asked = body.value(u"options"_s).toObject().value(u"num_ctx"_s).toInt(2048);

    Exchange exchange;
    exchange.kind = kindOf(system);
    const QString prompt = system + u'\n' + user;
    exchange.promptTokens = tokensOf(prompt) + kTemplateTokens;
    const int window = std::min(asked, m_options.window);
    QString kept = prompt;
    exchange.keptTokens = exchange.promptTokens;
    if (exchange.promptTokens > window) {
        // The front goes, instructions first; half the window stays.
        exchange.cut = true;
        kept = prompt.right(qsizetype(window / 2) * kCharactersPerToken);
        exchange.keptTokens = window / 2 + 2;
    }
    exchange.markers = markersIn(kept);
    const QByteArray content =
        QJsonDocument(reply(exchange.kind, kept, exchange.markers, exchange.cut)).toJson(QJsonDocument::Compact);
    {
        QMutexLocker lock(&m_mutex);
        m_exchanges.append(exchange);
        const auto ofKind = std::count_if(m_exchanges.cbegin(), m_exchanges.cend(),
                                          [&](const Exchange &e) { return e.kind == exchange.kind; });
        while (!m_heldKind.isEmpty() && m_heldKind == exchange.kind && ofKind >= m_heldFrom)
            m_released.wait(&m_mutex);
    }

    const QJsonObject envelope{
        {u"model"_s, body.value(u"model"_s)},
        {u"message"_s, QJsonObject{{u"role"_s, u"assistant"_s}, {u"content"_s, QString::fromUtf8(content)}}},
        {u"done"_s, true},
        {u"done_reason"_s, u"stop"_s},
        {u"prompt_eval_count"_s, exchange.keptTokens},
        {u"eval_count"_s, tokensOf(QString::fromUtf8(content))},
    };
    TestHttpServer::Response response{200, QJsonDocument(envelope).toJson(QJsonDocument::Compact)};
    const int written = m_options.replyTokens.value(exchange.kind, tokensOf(QString::fromUtf8(content)));
    response.delayMs = int(exchange.keptTokens * m_options.millisecondsPerPromptToken
                           + written * m_options.millisecondsPerReplyToken);
    return response;
}
