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
