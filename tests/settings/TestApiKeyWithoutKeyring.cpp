#include <QLineEdit>
#include <QtTest>

#include "WindowFixture.h"
#include "design/SettingsWidgets.h"
#include "settings/ApiKeyEditor.h"
#include "settings/CloudCredentialsSection.h"
#include "settings/IntelligenceTab.h"
#include "settings/SavedPill.h"
#include "support/TestMain.h"

// A desktop whose Secret Service cannot be reached: this process points its
// session bus at a socket that does not exist before anything talks to it.
class TestApiKeyWithoutKeyring : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir.filePath(QStringLiteral("no-bus")).toUtf8());
    }

    void aKeyThatCannotBeStoredSaysSoAndIsNeverSaved()
    {
        WindowFixture home(QStringLiteral("app.brevicanto.test.no-keyring"));
        home.settings.setProvider(LLMProvider::anthropic);
        home.scheduler.advance(SettingsViewState::kSavedPillMilliseconds);
        auto *section = home.open().page<IntelligenceTab>()->credentialsSection();
        const int counted = home.settings.saveCounter();

        QTest::keyClicks(section->keyField(), QStringLiteral("sk-ant-secret"));
        QTest::keyClick(section->keyField(), Qt::Key_Return);
        QVERIFY(section->keyErrorLabel()->isVisibleTo(home.window.get()));
        QVERIFY(section->keyErrorLabel()->text().contains(QStringLiteral("could not be stored")));
        QVERIFY(!section->keyErrorLabel()->text().contains(QStringLiteral("sk-ant-secret")));
        QCOMPARE(home.settings.saveCounter(), counted);
        QVERIFY(!home.window->savedPill()->isVisibleTo(home.window.get()));
        // Kept for this run, and still masked.
        QCOMPARE(home.settings.anthropicAPIKey(), QStringLiteral("sk-ant-secret"));
        QCOMPARE(section->keyField()->echoMode(), QLineEdit::Password);

        // A pause in typing stores the same way and reports the same way.
        section->keyField()->clear();
        QTest::keyClicks(section->keyField(), QStringLiteral("x"));
        home.scheduler.advance(ApiKeyEditor::kCommitPauseMilliseconds);
        QVERIFY(!section->keyErrorLabel()->text().isEmpty());
        QCOMPARE(home.settings.saveCounter(), counted);
    }
};

BREVICANTO_TEST_MAIN(TestApiKeyWithoutKeyring)
#include "TestApiKeyWithoutKeyring.moc"
