#include "platform/ReadAheadLimit.h"

#include <QNetworkReply>

#include <memory>

void ReadAheadLimit::apply(QNetworkReply *reply, qint64 bytes)
{
    // Qt's reading thread takes the limit only once its own reply exists,
    // which is not yet so when the request has just been made (nor after a
    // redirect Qt follows): it is set again as the connection starts, the
    // request is out and the headers are in, each time a byte larger, as a
    // value set before may not be passed on again.
    auto times = std::make_shared<qint64>(0);
    const auto set = [reply, bytes, times] { reply->setReadBufferSize(bytes + (*times)++); };
    set();
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply, set);
    QObject::connect(reply, &QNetworkReply::requestSent, reply, set);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, set);
}

void ReadAheadLimit::holdTo(QNetworkReply *reply, qint64 most, std::function<void()> tooLarge)
{
    apply(reply, most + kPastTheMostBytes);
    const auto measure = [reply, most, tooLarge = std::move(tooLarge)](qint64 received, qint64 total) {
        if (received > most || total > most) {
            tooLarge();
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, measure);
    // Progress is told at most every so often; readyRead each time bytes come.
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [reply, measure] { measure(reply->bytesAvailable(), -1); });
}
