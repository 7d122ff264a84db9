#pragma once

// A stand-in for the desktop's file manager: answers ShowItems of
// org.freedesktop.FileManager1 on the test session bus, on a connection of
// its own, and records what it was asked to show.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QStringList>

#include "platform/FileManagerReveal.h"

class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    FakeFileManager()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fakeFileManager")))
    {
        m_registered = m_bus.isConnected()
            && m_bus.registerObject(QString::fromLatin1(FileManagerReveal::kPath), this, QDBusConnection::ExportAllSlots)
            && m_bus.registerService(QString::fromLatin1(FileManagerReveal::kService));
    }
    ~FakeFileManager() override
    {
        m_bus.unregisterService(QString::fromLatin1(FileManagerReveal::kService));
        m_bus.unregisterObject(QString::fromLatin1(FileManagerReveal::kPath));
        QDBusConnection::disconnectFromBus(QStringLiteral("fakeFileManager"));
    }

    bool isRegistered() const { return m_registered; }
    // The URIs of every ShowItems call, oldest first.
    QStringList shown() const { return m_shown; }

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId);
        m_shown += uris;
    }

private:
    QDBusConnection m_bus;
    bool m_registered = false;
    QStringList m_shown;
};
