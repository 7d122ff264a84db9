#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/Log.h"

BREVICANTO_LOG_CATEGORY(lcSingleInstance, "SingleInstance")

namespace {

constexpr int kPeerTimeoutMs = 5000;
const QByteArray kAcknowledgement = QByteArrayLiteral("ok\n");

// Only the user's own processes may hand over a command line or answer one:
// the socket's folder may be a shared temporary one.
bool peerIsThisUser(const QLocalSocket &socket)
{
    struct ucred credentials = {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

} // namespace

SingleInstance::SingleInstance(const QString &baseDirectory, QObject *parent)
    : QObject(parent), m_baseDirectory(baseDirectory), m_lock(QDir(baseDirectory).filePath(QString::fromLatin1(kLockFileName)))
{
    // A running program's lock never turns stale with age; only that of a
    // holder that is gone does.
    m_lock.setStaleLockTime(std::chrono::milliseconds::zero());
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverPath(const QString &baseDirectory)
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::tempPath();
    const QByteArray library = QFileInfo(baseDirectory).absoluteFilePath().toUtf8();
    const QByteArray digest = QCryptographicHash::hash(library, QCryptographicHash::Sha256).toHex().left(16);
    return QDir(folder).filePath(QStringLiteral("brevicanto-%1.socket").arg(QString::fromLatin1(digest)));
}

SingleInstance::Claim SingleInstance::claim(const QStringList &arguments, int waitMs)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (m_lock.tryLock(0)) {
            if (!listen())
                qCWarning(lcSingleInstance) << "A second launch cannot reach this one:" << m_server->errorString();
            return Claim::primary;
        }
        if (m_lock.error() != QLockFile::LockFailedError) {
            // No lock can be had at all (a read-only folder): run without it
            // rather than not at all; saves will tell the user what is wrong.
            qCWarning(lcSingleInstance) << "Could not take the library lock in" << m_baseDirectory;
            return Claim::primary;
        }
        const int left = waitMs - int(waited.elapsed());
        if (handOff(arguments, std::max(left, 0)))
            return Claim::handedOff;
        if (left <= 0)
            return Claim::failed;
        // The holder may still be starting, or may just have ended.
        QThread::msleep(100);
    }
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = serverPath(m_baseDirectory);
    // The lock is ours, so a socket left there belongs to a program that is gone.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            serve(socket);
    });
    return true;
}

void SingleInstance::serve(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsThisUser(*socket)) {
        qCWarning(lcSingleInstance) << "Refused a hand-off from another user";
        socket->abort();
        socket->deleteLater();
        return;
    }
    // A peer that never finishes its message is dropped.
    QTimer::singleShot(kPeerTimeoutMs, socket, [socket] { socket->abort(); });
    auto received = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, received] {
        received->append(socket->readAll());
        const qsizetype end = received->indexOf('\n');
        if (end < 0) {
            if (received->size() > kMaxMessageBytes)
                socket->abort();
            return;
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(received->left(end), &error);
        if (error.error != QJsonParseError::NoError || !document.isArray()) {
            socket->abort();
            return;
        }
        QStringList arguments;
        for (const QJsonValue value : document.array())
            arguments << value.toString();
        socket->write(kAcknowledgement);
        socket->flush();
        socket->disconnectFromServer();
        qCInfo(lcSingleInstance) << "A second launch handed over its command line";
        Q_EMIT commandLineReceived(arguments);
    });
}

bool SingleInstance::handOff(const QStringList &arguments, int waitMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverPath(m_baseDirectory));
    if (!socket.waitForConnected(std::min(waitMs, kPeerTimeoutMs)))
        return false;
    if (!peerIsThisUser(socket)) {
        qCWarning(lcSingleInstance) << "The library's socket belongs to another user";
        return false;
    }
    QByteArray message = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    if (message.size() >= kMaxMessageBytes)
        message = QJsonDocument(QJsonArray::fromStringList(arguments.mid(0, 1))).toJson(QJsonDocument::Compact);
    socket.write(message + '\n');
    if (!socket.waitForBytesWritten(kPeerTimeoutMs))
        return false;
    QByteArray reply;
    while (!reply.endsWith('\n') && socket.waitForReadyRead(kPeerTimeoutMs))
        reply += socket.readAll();
    if (reply != kAcknowledgement)
        return false;
    qCInfo(lcSingleInstance) << "Brevicanto is already running with this library; its window was raised";
    return true;
}
