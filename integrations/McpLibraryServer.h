#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QString>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "integrations/McpLibraryCache.h"

// The assistant extension's server: answers Model Context Protocol requests
// (JSON-RPC 2.0, one message per line) about the meeting library. It only
// ever reads "meetings.json" in the library folder it was given; it writes
// nothing and opens no other path.
//
// Over standard input and output, tool calls run on worker threads: ping and
// tools/list are answered at once, a slow call does not hold up the others,
// and notifications/cancelled stops a call and drops its reply.
class McpLibraryServer {
public:
    // The longest message taken, in bytes; a longer line is answered with an
    // error and never held in memory whole.
    static constexpr qsizetype kMaxRequestBytes = 4 * 1024 * 1024;

    explicit McpLibraryServer(QString libraryDir);

    // The library folder of this user ($XDG_DATA_HOME/Brevicanto).
    static QString defaultLibraryDir();

    // The protocol versions this server speaks, newest first.
    static const QStringList &protocolVersions();

    // Handles one incoming line on the calling thread; returns the reply line
    // (without newline), or nothing for notifications and responses.
    std::optional<QByteArray> handleLine(const QByteArray &line);
    // Runs until standard input closes and the calls under way have ended.
    int serveStdio();

private:
    // A tools/call to run; `cancelled` is set by notifications/cancelled.
    struct ToolCall {
        QJsonValue id;
        QString name;
        QJsonObject arguments;
        std::shared_ptr<std::atomic_bool> cancelled;
    };
    // What one line asks for: a reply now (or none), or a tool call to run.
    using Routed = std::variant<std::optional<QByteArray>, ToolCall>;

    enum class LineRead { line, tooLong, end };
    // The next line of `in` without its line feed, at most kMaxRequestBytes long.
    static LineRead readLine(std::FILE *in, QByteArray *line);
    static QByteArray tooLargeReply();

    Routed route(const QByteArray &line);
    std::optional<QByteArray> runToolCall(const ToolCall &call);
    void cancel(const QJsonValue &requestId);

    QJsonObject initialize(const QJsonObject &params) const;
    QJsonObject listMeetings(const QJsonObject &arguments, bool *failed);
    QJsonObject searchMeetings(const QJsonObject &arguments, const std::atomic_bool &cancelled, bool *failed);
    QJsonObject getMeeting(const QJsonObject &arguments, bool *failed);
    std::optional<Meeting> findMeeting(const QUuid &id, QString *error);

    McpLibraryCache m_library;
    QMutex m_callsMutex;
    QHash<QString, std::shared_ptr<std::atomic_bool>> m_calls; // under way, by request id
};
