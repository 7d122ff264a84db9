#pragma once

#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Helpers shared by the notes-engine tests.
namespace EngineTestSupport {

// Waits for an engine future and returns its result (the future must hold one).
template <typename T>
T await(QFuture<T> future)
{
    future.waitForFinished();
    Q_ASSERT(future.resultCount() == 1);
    return future.result();
}

// The pieces of a summary answer that arrives slowly but steadily: about six
// seconds in all, a piece every 0.4 s (engines given a three-second silence
// limit must still get it whole).
inline QStringList slowSummaryPieces()
{
    QStringList pieces(14, QStringLiteral(" "));
    pieces.prepend(QStringLiteral("{\"summary\":"));
    pieces.append(QStringLiteral("\"Budget approved.\"}"));
    return pieces;
}
inline constexpr int kSlowPieceIntervalMs = 400;
inline constexpr double kSilenceLimitSeconds = 3;

// A JSON string literal as an independent writer (Qt's) produces it, to build
// expected request bodies without the engines' own writer.
inline QByteArray jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// The error pages a web server or a proxy in front of an engine sends (nginx's, as it writes them).
inline QByteArray webServerPage(int status, const char *reason)
{
    const QByteArray title = QByteArray::number(status) + ' ' + reason;
    return "<html>\r\n<head><title>" + title + "</title></head>\r\n<body>\r\n<center><h1>" + title
           + "</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n";
}

// Collects the log lines of one category while alive (from any thread).
class LogCapture {
public:
    explicit LogCapture(const char *category)
    {
        s_category = category;
        s_lines.clear();
        s_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(s_previous); }

    QStringList lines() const
    {
        QMutexLocker lock(&s_mutex);
        return s_lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (context.category && qstrcmp(context.category, s_category) == 0) {
            QMutexLocker lock(&s_mutex);
            s_lines.append(message);
            return;
        }
        s_previous(type, context, message);
    }

    static inline QMutex s_mutex;
    static inline QStringList s_lines;
    static inline const char *s_category = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace EngineTestSupport
