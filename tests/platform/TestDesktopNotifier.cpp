#include <QtTest>

#include "platform/DesktopNotifier.h"
#include "support/FakeNotificationServer.h"
#include "support/TestMain.h"

class TestDesktopNotifier : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void postsToTheNotificationServer()
    {
        FakeNotificationServer server;
        QVERIFY(server.isRegistered());
        DesktopNotifier notifier;

        std::optional<bool> posted;
        notifier.deliver(QStringLiteral("Design review"), QStringLiteral("Starts in 1 min — record this meeting?"),
                         QStringLiteral("pl.calendar.abc"), [&](bool p) { posted = p; });
        QTRY_VERIFY(posted.has_value());
        QVERIFY(*posted);
        QCOMPARE(server.notifications().size(), 1);
        const FakeNotificationServer::Notification first = server.notifications().first();
        QCOMPARE(first.summary, QStringLiteral("Design review"));
        QCOMPARE(first.body, QStringLiteral("Starts in 1 min — record this meeting?"));
        QCOMPARE(first.replacesId, 0u);
        QCOMPARE(first.hints.value(QStringLiteral("x-brevicanto-identifier")).toString(), QStringLiteral("pl.calendar.abc"));
        QCOMPARE(first.hints.value(QStringLiteral("sound-name")).toString(), QLatin1String(DesktopNotifier::kDefaultSound));

        // The same identifier replaces the earlier notification; another one does not.
        posted.reset();
        notifier.deliver(QStringLiteral("Design review"), QStringLiteral("Starting now — record this meeting?"),
                         QStringLiteral("pl.calendar.abc"), [&](bool p) { posted = p; });
        QTRY_VERIFY(posted.has_value());
        posted.reset();
        notifier.deliver(QStringLiteral("Standup"), QStringLiteral("x"), QStringLiteral("pl.calendar.def"),
                         [&](bool p) { posted = p; });
        QTRY_VERIFY(posted.has_value());
        const QList<FakeNotificationServer::Notification> all = server.notifications();
        QCOMPARE(all.size(), 3);
        QCOMPARE(all[1].replacesId, first.id);
        QCOMPARE(all[2].replacesId, 0u);
    }

    void withoutAServerNothingIsPosted()
    {
        DesktopNotifier notifier;
        std::optional<bool> posted;
        notifier.deliver(QStringLiteral("t"), QStringLiteral("b"), QStringLiteral("pl.calendar.x"), [&](bool p) { posted = p; });
        QTRY_VERIFY(posted.has_value());
        QVERIFY(!*posted);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestDesktopNotifier)
#include "TestDesktopNotifier.moc"
