#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;

// One running program per library. The first launch takes a lock file in the
// library's base folder before anything reads the library, and listens on a
// local socket of the user's own; a later launch finds the lock held, hands
// its command line to the running program over that socket (which raises its
// window) and ends. A lock left by a program that died is taken over.
// The assistant extension's server only reads the library and takes no lock.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kLockFileName = "Brevicanto.lock";

    enum class Claim {
        primary,   // this process holds the library
        handedOff, // another one does and has taken the command line
        failed,    // another one holds the lock but could not be reached
    };

    // `baseDirectory` is the library's folder (it must exist).
    explicit SingleInstance(const QString &baseDirectory, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock or hands `arguments` to its holder. Blocks for at most
    // `waitMs` while a holder that is still starting begins to listen.
    Claim claim(const QStringList &arguments, int waitMs = 10000);

    // The local socket a holder of this library listens on.
    static QString serverPath(const QString &baseDirectory);

    // Longest accepted hand-off message; anything longer is refused.
    static constexpr qsizetype kMaxMessageBytes = 64 * 1024;

Q_SIGNALS:
    // A later launch's command line (its arguments, program name first).
    void commandLineReceived(const QStringList &arguments);

private:
    bool listen();
    void serve(QLocalSocket *socket);
    bool handOff(const QStringList &arguments, int waitMs);

    QString m_baseDirectory;
    QLockFile m_lock;
    QLocalServer *m_server = nullptr;
};
