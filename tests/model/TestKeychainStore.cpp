/*
 * Tests a keyring-backed store of secrets against a running Secret Service. KeychainStore is
 * checked from two sides: a D-Bus search counts the items the service holds, and a SecretStore
 * under the same service name plants raw bytes for it to read. initTestCase has to run first,
 * because it registers the map type the D-Bus search sends. Each test, and each table row, uses
 * account names of its own, so what one leaves behind does not affect another. The migration rows
 * add a settings file in a temporary folder.
 */
#include <QDBusArgument>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include "model/KeychainStore.h"
#include "platform/AppIdentity.h"
#include "platform/DefaultsStore.h"
#include "support/TestMain.h"
#include "support/TestServices.h"

// Runs against the gnome-keyring of the test services. Each run uses a service
// name of its own, so items of other tests or runs never meet.
class TestKeychainStore : public QObject {
    Q_OBJECT

    QString m_service = QStringLiteral("app.brevicanto.Brevicanto.test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Must stay below m_service: members are initialised in the order of declaration, and this one
    // takes the finished name.
    KeychainStore m_keychain{m_service};

    // Counts the items the Secret Service itself holds for the account, asked
    // over D-Bus rather than through the code under test.
    int itemsFor(const QString &account)
    {
        QDBusInterface service(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                               QStringLiteral("org.freedesktop.Secret.Service"));
        // The search matches items that carry both attributes, so the same account name under
        // another service is not counted.
        QMap<QString, QString> attributes{{QStringLiteral("service"), m_service},
                                          {QStringLiteral("account"), account}};
        const QDBusMessage reply = service.call(QStringLiteral("SearchItems"), QVariant::fromValue(attributes));
        // SearchItems answers with two lists of paths, unlocked and locked items. A failed call
        // gives -1 and not 0, so a check for no items can't pass merely because the service did
        // not answer.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
            return -1;
        int count = 0;
        // Adds up both lists, so an item counts whether it is locked or not.
        for (const QVariant &paths : reply.arguments())
            count += qdbus_cast<QList<QDBusObjectPath>>(paths.value<QDBusArgument>()).size();
        return count;
    }

private Q_SLOTS:
    void initTestCase()
    {
        REQUIRE_SECRET_SERVICE();
        // QtDBus can't marshal the attribute map until its type is registered, and itemsFor would
        // then be unable to send its query.
        qDBusRegisterMetaType<QMap<QString, QString>>();
        // Without an argument the store uses the application's own identifier, which the tests
        // avoid by passing m_service.
        QCOMPARE(KeychainStore().service(), QString::fromLatin1(AppIdentity::kIdentifier));
    }

    void saveAddsOnceThenUpdatesTheSameItem()
    {
        const QString account = QStringLiteral("settings.openAIAPIKey");
        QVERIFY(m_keychain.save(QStringLiteral("sk-first"), account));
        QCOMPARE(itemsFor(account), 1);
        // The second save must replace the value in place: the count stays at 1 and read gives the
        // new text. The é also shows that non-ASCII text survives the way there and back.
        QVERIFY(m_keychain.save(QStringLiteral("sk-sécond"), account));
        QCOMPARE(itemsFor(account), 1);
        QCOMPARE(m_keychain.read(account), std::optional<QString>(QStringLiteral("sk-sécond")));
        // Another account is another item.
        QCOMPARE(m_keychain.read(QStringLiteral("settings.anthropicAPIKey")), std::nullopt);
    }

    void savingEmptyTextDeletesAndSucceedsWithoutAnItem()
    {
        const QString account = QStringLiteral("empty-save");
        QVERIFY(m_keychain.save(QStringLiteral("value"), account));
        const KeychainStore::Result deleted = m_keychain.save(QString(), account);
        QVERIFY2(deleted.ok, qPrintable(deleted.error));
        QCOMPARE(itemsFor(account), 0);
        QCOMPARE(m_keychain.read(account), std::nullopt);
        // Nothing is left to delete by now, yet an empty save and a remove both still succeed, so
        // callers need not check first whether an item exists.
        QVERIFY(m_keychain.save(QString(), account));
        QVERIFY(m_keychain.remove(account));
    }

    void readDecodesUtf8Only_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<std::optional<QString>>("expected");
        // An item of zero bytes is present with empty text, which differs from no item at all; the
        // "empty item" rows of migrate rely on that difference.
        QTest::newRow("zero bytes") << QByteArray() << std::optional<QString>(QString());
        QTest::newRow("utf-8") << QByteArray("cl\xc3\xa9") << std::optional<QString>(QStringLiteral("clé"));
        QTest::newRow("not utf-8") << QByteArray("\xff\xfe\x80") << std::optional<QString>();
        // 0xC3 announces a second byte that does not come. The whole value is refused, and the
        // readable "ab" is not returned.
        QTest::newRow("truncated sequence") << QByteArray("ab\xc3") << std::optional<QString>();
    }

    void readDecodesUtf8Only()
    {
        QFETCH(QByteArray, stored);
        QFETCH(std::optional<QString>, expected);
        const QString account = QStringLiteral("raw-") + QString::fromLatin1(QTest::currentDataTag());
        // Stored through SecretStore because KeychainStore::save takes a QString, which could not
        // carry these malformed bytes.
        QVERIFY(SecretStore(m_service).store(account, stored).ok);
        QCOMPARE(m_keychain.read(account), expected);
    }

    void migrate_data()
    {
        // An empty optional means no item in the keyring, while text("") means an item that holds
        // no bytes.
        QTest::addColumn<std::optional<QString>>("inKeychain");
        QTest::addColumn<QVariant>("legacy"); // QString, bool or invalid (absent)
        QTest::addColumn<std::optional<QString>>("result");
        QTest::addColumn<bool>("legacyRemains");
        QTest::addColumn<std::optional<QString>>("keychainAfter");

        const auto text = [](const char *s) { return std::optional<QString>(QString::fromUtf8(s)); };
        // The keyring's key wins and the plain-text copy leaves the settings file.
        QTest::newRow("keychain wins, legacy removed")
            << text("sk-key") << QVariant(QStringLiteral("sk-old")) << text("sk-key") << false << text("sk-key");
        QTest::newRow("legacy moves into the keychain")
            << std::optional<QString>() << QVariant(QStringLiteral("sk-old")) << text("sk-old") << false << text("sk-old");
        // An empty item counts as no key, so it does not win over the settings file as "sk-key"
        // does above.
        QTest::newRow("empty item replaced by legacy")
            << text("") << QVariant(QStringLiteral("sk-old")) << text("sk-old") << false << text("sk-old");
        // With nothing to replace it, the empty item gives no result but stays in the keyring.
        QTest::newRow("empty item, no legacy") << text("") << QVariant() << std::optional<QString>() << false << text("");
        // An empty text, or in the next row a bool, is not a key: nothing is moved or returned,
        // and the settings entry is left as it was.
        QTest::newRow("empty legacy stays") << std::optional<QString>() << QVariant(QString()) << std::optional<QString>()
                                            << true << std::optional<QString>();
        QTest::newRow("legacy of another type") << std::optional<QString>() << QVariant(true) << std::optional<QString>()
                                                << true << std::optional<QString>();
    }

    void migrate()
    {
        QFETCH(std::optional<QString>, inKeychain);
        QFETCH(QVariant, legacy);
        QFETCH(std::optional<QString>, result);
        QFETCH(bool, legacyRemains);
        QFETCH(std::optional<QString>, keychainAfter);

        const QString account = QStringLiteral("migrate-") + QString::fromLatin1(QTest::currentDataTag());
        if (inKeychain)
            QVERIFY(SecretStore(m_service).store(account, inKeychain->toUtf8()).ok);
        QTemporaryDir dir;
        DefaultsStore defaults(dir.filePath(QStringLiteral("d.json")));
        // An invalid QVariant matches neither branch, so the key stays absent from the settings
        // file.
        if (legacy.typeId() == QMetaType::QString)
            defaults.setString(account, legacy.toString());
        else if (legacy.typeId() == QMetaType::Bool)
            defaults.setBool(account, legacy.toBool());

        QString error;
        // The same string serves as keyring account and as settings key.
        QCOMPARE(m_keychain.migrate(account, account, defaults, &error), result);
        // Holds for the rows without a result too: finding no key is not an error.
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(defaults.contains(account), legacyRemains);
        QCOMPARE(m_keychain.read(account), keychainAfter);
        // A second start finds the same value, now from the keychain.
        QCOMPARE(m_keychain.migrate(account, account, defaults), result);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestKeychainStore)
#include "TestKeychainStore.moc"
