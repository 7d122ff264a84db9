#include "platform/FileManagerReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QUrl>

#include "platform/DesktopLauncher.h"
#include "platform/Log.h"

BREVICANTO_LOG_CATEGORY(lcFileManagerReveal, "FileManagerReveal")

namespace FileManagerReveal {

namespace {

void openFolder(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QString error = DesktopLauncher::openWithDefaultApplication(folder);
    if (!error.isEmpty())
        qCWarning(lcFileManagerReveal, "Could not open the folder %s: %s", qPrintable(folder), qPrintable(error));
}

} // namespace

void showFile(const QString &path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), nullptr);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, path] {
        watcher->deleteLater();
        if (watcher->isError()) {
            qCInfo(lcFileManagerReveal, "No file manager showed the file (%s); opening its folder",
                   qPrintable(watcher->error().name()));
            openFolder(path);
        }
    });
}

} // namespace FileManagerReveal
