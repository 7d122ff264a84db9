#include "McpLibraryServer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "integrations/McpTools.h"
#include "model/MarkdownExport.h"
#include "platform/BuildInfo.h"

namespace {

constexpr int kDefaultLimit = 20;
constexpr int kMaxLimit = 200;
constexpr int kToolThreads = 4;

// JSON-RPC error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;

QJsonObject textContent(const QString &text, bool isError = false)
{
    QJsonObject result{{QStringLiteral("content"),
                        QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                               {QStringLiteral("text"), text}}}}};
    if (isError)
        result.insert(QStringLiteral("isError"), true);
    return result;
}

QByteArray replyLine(const QJsonValue &id, const QString &member, const QJsonObject &value)
{
    const QJsonObject reply{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id}, {member, value}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

QByteArray resultLine(const QJsonValue &id, const QJsonObject &result)
{
    return replyLine(id, QStringLiteral("result"), result);
}

QByteArray errorLine(const QJsonValue &id, int code, const QString &message)
{
    return replyLine(id, QStringLiteral("error"),
                     QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}});
}

int limitFrom(const QJsonObject &arguments)
{
    const int limit = arguments.value(QStringLiteral("limit")).toInt(kDefaultLimit);
    return std::clamp(limit, 1, kMaxLimit);
}

QString isoDate(const QDateTime &date)
{
    return date.toUTC().toString(Qt::ISODate);
}

// A request id names a call in cancellations: numbers and strings alike.
QString idKey(const QJsonValue &id)
{
    return id.isString() ? u's' + id.toString() : u'n' + QString::number(id.toDouble(), 'g', 17);
}

QJsonObject summaryOf(const McpLibraryCache::Entry &meeting)
{
    QJsonObject item{{QStringLiteral("id"), meeting.id.toString(QUuid::WithoutBraces)},
                     {QStringLiteral("title"), meeting.title},
                     {QStringLiteral("startedAt"), isoDate(meeting.startedAt)}};
    if (meeting.endedAt) {
        item.insert(QStringLiteral("endedAt"), isoDate(*meeting.endedAt));
        item.insert(QStringLiteral("durationMinutes"), meeting.startedAt.secsTo(*meeting.endedAt) / 60);
    }
    if (!meeting.tags.isEmpty())
        item.insert(QStringLiteral("tags"), QJsonArray::fromStringList(meeting.tags));
    item.insert(QStringLiteral("hasNotes"), meeting.hasNotes);
    item.insert(QStringLiteral("hasTranscript"), meeting.hasTranscript);
    return item;
}

QString snippetAround(const QString &text, qsizetype at, qsizetype length)
{
    const qsizetype from = std::max<qsizetype>(0, at - 80);
    QString snippet = text.mid(from, length + 160).simplified();
    if (from > 0)
        snippet.prepend(QStringLiteral("…"));
    if (from + length + 160 < text.size())
        snippet.append(QStringLiteral("…"));
    return snippet;
}

// The query's words, split at any white space (tabs, line breaks, no-break spaces...).
QStringList wordsOf(const QString &query)
{
    QStringList words;
    QString word;
    for (const QChar c : query) {
        if (c.isSpace()) {
            if (!word.isEmpty())
                words.append(std::exchange(word, QString()));
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

} // namespace

McpLibraryServer::McpLibraryServer(QString libraryDir) : m_library(std::move(libraryDir)) {}

QString McpLibraryServer::defaultLibraryDir()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return dataHome + QStringLiteral("/Brevicanto");
}

const QStringList &McpLibraryServer::protocolVersions()
{
    static const QStringList versions{QStringLiteral("2025-06-18"), QStringLiteral("2025-03-26"),
                                      QStringLiteral("2024-11-05")};
    return versions;
}

QJsonObject McpLibraryServer::initialize(const QJsonObject &params) const
{
    // The version asked for when this server speaks it, else its newest.
    const QString asked = params.value(QStringLiteral("protocolVersion")).toString();
    const QString version = protocolVersions().contains(asked) ? asked : protocolVersions().first();
    return {{QStringLiteral("protocolVersion"), version},
            {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("tools"), QJsonObject{}}}},
            {QStringLiteral("serverInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("brevicanto")},
                                                       {QStringLiteral("version"), BuildInfo::appVersion()}}}};
}

QJsonObject McpLibraryServer::listMeetings(const QJsonObject &arguments, bool *failed)
{
    QString error;
    const auto library = m_library.current(&error);
    if (!library) {
        *failed = true;
        return textContent(error, true);
    }
    const QList<McpLibraryCache::Entry> &entries = library->entries;
    const int offset = std::max(0, arguments.value(QStringLiteral("offset")).toInt(0));
    const int limit = limitFrom(arguments);
    QJsonArray items;
    for (qsizetype i = offset; i < entries.size() && items.size() < limit; ++i)
        items.append(summaryOf(entries.at(i)));
    const QJsonObject payload{{QStringLiteral("total"), int(entries.size())}, {QStringLiteral("meetings"), items}};
    return textContent(QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Indented)));
}

QJsonObject McpLibraryServer::searchMeetings(const QJsonObject &arguments, const std::atomic_bool &cancelled,
                                             bool *failed)
{
    const QStringList words = wordsOf(arguments.value(QStringLiteral("query")).toString());
    if (words.isEmpty()) {
        *failed = true;
        return textContent(QStringLiteral("Give some words to search for."), true);
    }
    QList<QByteArray> folded;
    for (const QString &word : words)
        folded.append(word.toCaseFolded().toUtf8());
    const int limit = limitFrom(arguments);
    QString error;
    // A library saved during the search is searched again, once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto library = m_library.current(&error);
        if (!library)
            break;
        QJsonArray items;
        bool changed = false;
        for (const McpLibraryCache::Entry &entry : library->entries) {
            if (cancelled)
                return {};
            const QByteArray &text = entry.searchText;
            // glibc's memmem reads these long texts over twice as fast as QByteArrayView::contains.
            if (!std::all_of(folded.begin(), folded.end(), [&](const QByteArray &word) {
                    return ::memmem(text.constData(), size_t(text.size()), word.constData(), size_t(word.size()))
                           != nullptr;
                }))
                continue;
            const std::optional<Meeting> meeting = m_library.meeting(*library, entry, &changed, &error);
            if (!meeting)
                break;
            QJsonObject item = summaryOf(entry);
            const QString haystack = McpLibraryCache::searchableText(*meeting);
            const qsizetype at = haystack.indexOf(words.first(), 0, Qt::CaseInsensitive);
            item.insert(QStringLiteral("match"),
                        snippetAround(haystack, std::max<qsizetype>(at, 0), words.first().size()));
            items.append(item);
            if (items.size() >= limit)
                break;
        }
        if (changed)
            continue;
        if (!error.isEmpty())
            break;
        const QJsonObject payload{{QStringLiteral("meetings"), items}};
        return textContent(QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Indented)));
    }
    *failed = true;
    return textContent(error.isEmpty() ? QStringLiteral("The meeting library changed while it was read. Try again.")
                                       : error,
                       true);
}

std::optional<Meeting> McpLibraryServer::findMeeting(const QUuid &id, QString *error)
{
    // A library saved between its listing and the read is read again, once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto library = m_library.current(error);
        if (!library)
            return std::nullopt;
        const auto it = std::find_if(library->entries.begin(), library->entries.end(),
                                     [&](const McpLibraryCache::Entry &e) { return !id.isNull() && e.id == id; });
        if (it == library->entries.end()) {
            *error = QStringLiteral("No meeting has that identifier.");
            return std::nullopt;
        }
        bool changed = false;
        std::optional<Meeting> meeting = m_library.meeting(*library, *it, &changed, error);
        if (!changed)
            return meeting;
    }
    *error = QStringLiteral("The meeting library changed while it was read. Try again.");
    return std::nullopt;
}

QJsonObject McpLibraryServer::getMeeting(const QJsonObject &arguments, bool *failed)
{
    // Copied identifiers come with spaces and line breaks around them, as queries do.
    const QUuid id = QUuid::fromString(arguments.value(QStringLiteral("id")).toString().trimmed());
    QString error;
    const std::optional<Meeting> found = findMeeting(id, &error);
    if (!found) {
        *failed = true;
        return textContent(error, true);
    }
    const Meeting &meeting = *found;
    QStringList parts;
    parts << QStringLiteral("# ") + meeting.title;
    parts << QStringLiteral("Started: ") + isoDate(meeting.startedAt);
    if (meeting.attendees && !meeting.attendees->isEmpty()) {
        QStringList names;
        for (const auto &attendee : *meeting.attendees)
            names << attendee.name;
        parts << QStringLiteral("Attendees: ") + names.join(QStringLiteral(", "));
    }
    // The notes read as the Markdown export writes them.
    const QStringList notes = MarkdownExport::notesMarkdown(meeting);
    if (!notes.isEmpty())
        parts << notes.join(QLatin1Char('\n'));
    if (arguments.value(QStringLiteral("includeTranscript")).toBool(true) && meeting.transcript
        && !meeting.transcript->segments.isEmpty())
        parts << QStringLiteral("\n## Transcript\n") + meeting.transcript->transcriptText();
    return textContent(parts.join(QLatin1Char('\n')));
}

std::optional<QByteArray> McpLibraryServer::runToolCall(const ToolCall &call)
{
    bool failed = false;
    QJsonObject result;
    if (call.name == QLatin1String("list_meetings"))
        result = listMeetings(call.arguments, &failed);
    else if (call.name == QLatin1String("search_meetings"))
        result = searchMeetings(call.arguments, *call.cancelled, &failed);
    else
        result = getMeeting(call.arguments, &failed);
    // A cancelled call gets no reply.
    if (*call.cancelled)
        return std::nullopt;
    return resultLine(call.id, result);
}

void McpLibraryServer::cancel(const QJsonValue &requestId)
{
    QMutexLocker lock(&m_callsMutex);
    if (const auto it = m_calls.constFind(idKey(requestId)); it != m_calls.constEnd())
        **it = true;
}

QByteArray McpLibraryServer::tooLargeReply()
{
    return errorLine(QJsonValue::Null, kInvalidRequest,
                     QStringLiteral("Invalid Request: a message may hold at most %1 MiB.").arg(kMaxRequestBytes >> 20));
}

McpLibraryServer::Routed McpLibraryServer::route(const QByteArray &line)
{
    if (line.size() > kMaxRequestBytes)
        return tooLargeReply();
    if (line.trimmed().isEmpty())
        return std::nullopt;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // A lone number or string is JSON, just not a request.
        const bool isJson = QJsonDocument::fromJson('[' + line + ']', &parseError).isArray()
                            && parseError.error == QJsonParseError::NoError;
        return errorLine(QJsonValue::Null, isJson ? kInvalidRequest : kParseError,
                         isJson ? QStringLiteral("Invalid Request") : QStringLiteral("Parse error"));
    }
    if (!document.isObject()) // batches included: this server takes one message per line
        return errorLine(QJsonValue::Null, kInvalidRequest, QStringLiteral("Invalid Request"));
    const QJsonObject message = document.object();
    const QJsonValue idValue = message.value(QStringLiteral("id"));
    const bool hasId = message.contains(QStringLiteral("id"));
    // A request names itself by a string or a number; a null id is no id a
    // reply could be matched to.
    const bool idUsable = idValue.isString() || idValue.isDouble();
    const QJsonValue id = hasId && idUsable ? idValue : QJsonValue(QJsonValue::Null);
    if (!message.contains(QStringLiteral("method"))) {
        // A response to this server (it sends no requests) is not answered.
        if (message.contains(QStringLiteral("result")) || message.contains(QStringLiteral("error")))
            return std::nullopt;
        return errorLine(id, kInvalidRequest, QStringLiteral("Invalid Request: no method"));
    }
    if (message.value(QStringLiteral("jsonrpc")) != QJsonValue(QStringLiteral("2.0")))
        return errorLine(id, kInvalidRequest, QStringLiteral("Invalid Request: \"jsonrpc\" must be \"2.0\"."));
    const QJsonValue methodValue = message.value(QStringLiteral("method"));
    if (hasId && !idUsable)
        return errorLine(id, kInvalidRequest, QStringLiteral("Invalid Request: the id must be a string or a number."));
    if (!methodValue.isString())
        return errorLine(id, kInvalidRequest, QStringLiteral("Invalid Request"));
    const QString method = methodValue.toString();
    const QJsonValue paramsValue = message.value(QStringLiteral("params"));
    if (hasId && !paramsValue.isUndefined() && !paramsValue.isObject())
        return errorLine(id, kInvalidParams, QStringLiteral("The params of %1 must be an object.").arg(method));
    const QJsonObject params = paramsValue.toObject();
    if (!hasId) {
        if (method == QLatin1String("notifications/cancelled"))
            cancel(params.value(QStringLiteral("requestId")));
        return std::nullopt; // notifications get no answer
    }
    if (method == QLatin1String("initialize"))
        return resultLine(id, initialize(params));
    if (method == QLatin1String("ping"))
        return resultLine(id, {});
    if (method == QLatin1String("tools/list"))
        return resultLine(id, McpTools::list());
    if (method != QLatin1String("tools/call"))
        return errorLine(id, kMethodNotFound, QStringLiteral("Method not found: ") + method);

    const QJsonValue name = params.value(QStringLiteral("name"));
    const QJsonValue arguments = params.value(QStringLiteral("arguments"));
    if (name.isUndefined() || name.isNull())
        return errorLine(id, kInvalidParams, QStringLiteral("tools/call needs the name of the tool to call (\"name\")."));
    if (!name.isString())
        return errorLine(id, kInvalidParams, QStringLiteral("The tool name (\"name\") must be a string."));
    if (!McpTools::exists(name.toString()))
        return errorLine(id, kInvalidParams, QStringLiteral("Unknown tool: ") + name.toString());
    if (!arguments.isUndefined() && !arguments.isNull() && !arguments.isObject())
        return errorLine(id, kInvalidParams, QStringLiteral("The arguments of %1 must be an object.").arg(name.toString()));
    if (const auto error = McpTools::argumentError(name.toString(), arguments.toObject()))
        return errorLine(id, kInvalidParams, *error);
    return ToolCall{id, name.toString(), arguments.toObject(), std::make_shared<std::atomic_bool>(false)};
}

McpLibraryServer::LineRead McpLibraryServer::readLine(std::FILE *in, QByteArray *line)
{
    line->clear();
    bool tooLong = false;
    int c;
    while ((c = getc_unlocked(in)) != EOF) {
        if (c == '\n')
            return tooLong ? LineRead::tooLong : LineRead::line;
        if (tooLong)
            continue; // the rest of an overlong line is read and dropped, never kept
        if (line->size() == kMaxRequestBytes) {
            tooLong = true;
            line->clear();
            line->squeeze();
            continue;
        }
        line->append(char(c));
    }
    if (tooLong)
        return LineRead::tooLong;
    return line->isEmpty() ? LineRead::end : LineRead::line;
}

std::optional<QByteArray> McpLibraryServer::handleLine(const QByteArray &line)
{
    Routed routed = route(line);
    if (auto *call = std::get_if<ToolCall>(&routed))
        return runToolCall(*call);
    return std::get<std::optional<QByteArray>>(std::move(routed));
}

int McpLibraryServer::serveStdio()
{
    std::mutex outputMutex;
    const auto write = [&outputMutex](const QByteArray &reply) {
        std::lock_guard lock(outputMutex);
        std::fwrite(reply.constData(), 1, size_t(reply.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    QThreadPool pool;
    pool.setMaxThreadCount(kToolThreads);
    QByteArray line;
    for (;;) {
        const LineRead read = readLine(stdin, &line);
        if (read == LineRead::end)
            break;
        if (read == LineRead::tooLong) {
            write(tooLargeReply());
            continue;
        }
        Routed routed = route(line);
        auto *call = std::get_if<ToolCall>(&routed);
        if (!call) {
            if (const auto &reply = std::get<std::optional<QByteArray>>(routed))
                write(*reply);
            continue;
        }
        {
            QMutexLocker lock(&m_callsMutex);
            m_calls.insert(idKey(call->id), call->cancelled);
        }
        pool.start([this, call = std::move(*call), write] {
            const std::optional<QByteArray> reply = call.cancelled->load() ? std::nullopt : runToolCall(call);
            {
                QMutexLocker lock(&m_callsMutex);
                const auto it = m_calls.constFind(idKey(call.id));
                if (it != m_calls.constEnd() && *it == call.cancelled)
                    m_calls.erase(it);
            }
            if (reply)
                write(*reply);
        });
    }
    pool.waitForDone();
    return 0;
}
