#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "model/AppSettings.h"
#include "platform/DefaultsStore.h"
#include "support/TestMain.h"

// A desktop without a reachable Secret Service: this process points its
// session bus at a socket that does not exist before anything talks to it.
// Keys then live in memory only, every failure says why, and no secret is
// ever written to a file instead.
class TestSettingsWithoutKeyring : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    const QString m_account = QStringLiteral("settings.openAIAPIKey");

    QByteArray defaultsFileBytes(const DefaultsStore &defaults)
    {
        QFile file(defaults.filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir.filePath(QStringLiteral("no-bus")).toUtf8());
    }

    void keychainCallsFailWithAReason()
    {
        const KeychainStore keychain;
        const KeychainStore::Result saved = keychain.save(QStringLiteral("sk-x"), m_account);
        QVERIFY(!saved.ok);
        QVERIFY(!saved.error.isEmpty());
        QVERIFY(!keychain.remove(m_account).ok);
        QString why;
        QCOMPARE(keychain.read(m_account, &why), std::nullopt);
        QVERIFY(!why.isEmpty());
    }

    void aKeyThatCannotBeStoredIsKeptForThisRunOnly()
    {
        DefaultsStore defaults(m_dir.filePath(QStringLiteral("keys.json")));
        AppSettings settings(defaults, KeychainStore(), QProcessEnvironment());
        QVERIFY(!settings.saveError().isEmpty()); // the keys could not be read at start-up
        QSignalSpy failed(&settings, &AppSettings::saveFailed);

        settings.setOpenAIAPIKey(QStringLiteral("sk-memory-only"));
        QCOMPARE(settings.openAIAPIKey(), QStringLiteral("sk-memory-only"));
        QCOMPARE(settings.saveCounter(), 0);
        QCOMPARE(failed.count(), 1);
        QVERIFY(settings.saveError().contains(QStringLiteral("kept only until")));
        QVERIFY(!defaultsFileBytes(defaults).contains("sk-memory-only"));

        // Clearing the key cannot delete the stored item either: reported, not counted.
        settings.setOpenAIAPIKey(QString());
        QCOMPARE(settings.saveCounter(), 0);
        QCOMPARE(failed.count(), 2);
        QVERIFY(settings.saveError().contains(QStringLiteral("could not be removed")));

        // The next successful save clears the message.
        settings.setOpenAIModel(QStringLiteral("gpt-4o"));
        QCOMPARE(settings.saveCounter(), 1);
        QCOMPARE(settings.saveError(), QString());
    }

    void aLegacyKeyIsNotLostWhenItCannotMove()
    {
        DefaultsStore defaults(m_dir.filePath(QStringLiteral("legacy.json")));
        defaults.setString(m_account, QStringLiteral("sk-legacy"));
        AppSettings settings(defaults, KeychainStore(), QProcessEnvironment());
        QCOMPARE(settings.openAIAPIKey(), QStringLiteral("sk-legacy"));
        QCOMPARE(defaults.stringValue(m_account), std::optional<QString>(QStringLiteral("sk-legacy")));
        QVERIFY(!settings.saveError().isEmpty());
    }

    void environmentKeysStillWork()
    {
        DefaultsStore defaults(m_dir.filePath(QStringLiteral("env.json")));
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-env"));
        AppSettings settings(defaults, KeychainStore(), environment);
        settings.setProvider(LLMProvider::openAI);
        QCOMPARE(settings.activeAPIKey(), std::optional<QString>(QStringLiteral("sk-env")));
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestSettingsWithoutKeyring)
#include "TestSettingsWithoutKeyring.moc"
