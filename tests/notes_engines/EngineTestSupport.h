#pragma once

#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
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

} // namespace EngineTestSupport
