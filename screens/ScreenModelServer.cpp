/*
 * Answers each connection on a loopback port with the same prepared response and then closes it.
 * The constructor starts listening, and every accepted socket is its own receiver and deletes
 * itself once disconnected.
 */
#include "screens/ScreenModelServer.h"

#include <QTcpSocket>

#include "screens/ScreenStage.h"

namespace {
QString addressOf(const QTcpServer &server)
{
    return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
}
} // namespace

ScreenModelServer::ScreenModelServer(int status, QByteArray body, QObject *parent)
    : QTcpServer(parent), m_status(status), m_body(std::move(body))
{
    listen(QHostAddress::LocalHost);
}

void ScreenModelServer::listenForPicture(QTcpServer &server, ScreenStage &stage)
{
    if (!server.isListening())
        server.listen(QHostAddress::LocalHost);
    stage.showAs(addressOf(server), kPicturedAddress);
}

QString ScreenModelServer::address() const
{
    return addressOf(*this);
}

void ScreenModelServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QTcpSocket(this);
    socket->setSocketDescriptor(socketDescriptor);
    // A request head can arrive in pieces. peek() leaves the bytes buffered, so the next signal
    // sees the head from its start again.
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        // Only the end of the request head matters: these requests carry no body.
        if (!socket->peek(socket->bytesAvailable()).contains("\r\n\r\n"))
            return;
        // Emptying the buffer keeps a later signal from finding the same head and answering twice.
        socket->readAll();
        socket->write("HTTP/1.1 " + QByteArray::number(m_status) + " X\r\nContent-Type: application/json\r\n"
                      "Connection: close\r\nContent-Length: " + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
        // Closes only after the pending bytes of the response are written.
        socket->disconnectFromHost();
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}
