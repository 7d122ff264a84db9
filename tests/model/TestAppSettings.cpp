#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include "model/AppSettings.h"
#include "platform/DefaultsStore.h"
#include "support/TestMain.h"
#include "support/TestServices.h"

namespace {

// Stores a value under its own stored type (bool, integer, double, text, date).
void store(DefaultsStore &defaults, const QString &key, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        defaults.setBool(key, value.toBool());
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
        defaults.setInt(key, value.toLongLong());
        break;
    case QMetaType::Double:
        defaults.setDouble(key, value.toDouble());
        break;
    case QMetaType::QString:
        defaults.setString(key, value.toString());
        break;
    case QMetaType::QDateTime:
        defaults.setDate(key, value.toDateTime());
        break;
    default:
        QFAIL("unsupported stored type in the test table");
    }
}

QDateTime utc(int year, int month, int day, int hour = 12)
{
    return QDateTime(QDate(year, month, day), QTime(hour, 0), Qt::UTC);
}

} // namespace

// Settings over a temporary defaults file and a keyring service of their own
// in the test services' gnome-keyring.
class TestAppSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DefaultsStore> m_defaults;
    KeychainStore m_keychain{QString()};

    std::unique_ptr<AppSettings> start(const QProcessEnvironment &environment = QProcessEnvironment())
    {
        return std::make_unique<AppSettings>(*m_defaults, m_keychain, environment);
    }

private Q_SLOTS:
    void initTestCase() { REQUIRE_SECRET_SERVICE(); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_defaults = std::make_unique<DefaultsStore>(m_dir->filePath(QStringLiteral("defaults.json")));
        m_keychain = KeychainStore(QStringLiteral("app.brevicanto.Brevicanto.test-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    }

    void freshStartYieldsEveryDefault()
    {
        const auto settings = start();
        QCOMPARE(settings->transcriptionBackend(), TranscriptionBackend::whisper);
        QCOMPARE(settings->provider(), LLMProvider::appleFoundation);
        QCOMPARE(settings->openAIAPIKey(), QString());
        QCOMPARE(settings->anthropicAPIKey(), QString());
        QCOMPARE(settings->openAIModel(), QString());
        QCOMPARE(settings->anthropicModel(), QString());
        QCOMPARE(settings->ollamaBaseURL(), QStringLiteral("http://127.0.0.1:11434"));
        QCOMPARE(settings->ollamaModel(), QString());
        QCOMPARE(settings->diarizationEnabled(), true);
        QCOMPARE(settings->exportIncludeTranscript(), true);
        QCOMPARE(settings->saveCounter(), 0);
        QCOMPARE(settings->calendarIntegrationEnabled(), true);
        QCOMPARE(settings->calendarLeadMinutes(), 1);
        QCOMPARE(settings->calendarAttendeeThreshold(), 2);
        QCOMPARE(settings->calendarAutoStartOnPrompt(), false);
        QVERIFY(!settings->lastFeedbackPromptAt().isValid());
        QCOMPARE(settings->onboardingCompleted(), false);
        QCOMPARE(settings->analyticsOptIn(), false);
        QCOMPARE(settings->lifetimeMeetingsRecorded(), 0);
        QCOMPARE(settings->lifetimeMinutesRecorded(), 0);
        QCOMPARE(settings->lifetimeNotesGenerated(), 0);
        QVERIFY(!settings->lastTelemetryPingAt().isValid());
        QCOMPARE(settings->saveError(), QString());

        static const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        QVERIFY2(uuid.match(settings->installID()).hasMatch(), qPrintable(settings->installID()));
        // The new identifier is the only thing a fresh start writes.
        QCOMPARE(m_defaults->keys(), QStringList{QStringLiteral("privacy.installID")});
        QCOMPARE(m_defaults->stringValue(QStringLiteral("privacy.installID")), settings->installID());
        QCOMPARE(m_keychain.read(QStringLiteral("settings.openAIAPIKey")), std::nullopt);
        QCOMPARE(start()->installID(), settings->installID());
    }

    void storedValuesAreReadByTheirType_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("expected");

        const auto row = [](const char *tag, const char *key, QVariant stored, const char *property, QVariant expected) {
            QTest::newRow(tag) << QString::fromLatin1(key) << stored << QByteArray(property) << expected;
        };
        const QVariant whisper = QVariant::fromValue(TranscriptionBackend::whisper);
        const QVariant appleFoundation = QVariant::fromValue(LLMProvider::appleFoundation);
        const QVariant none = QVariant(QDateTime());

        row("backend parakeet", "settings.transcriptionBackend", u"parakeet"_qs, "transcriptionBackend",
            QVariant::fromValue(TranscriptionBackend::parakeet));
        row("backend in other case", "settings.transcriptionBackend", u"Parakeet"_qs, "transcriptionBackend", whisper);
        row("backend trailing space", "settings.transcriptionBackend", u"parakeet "_qs, "transcriptionBackend", whisper);
        row("backend not text", "settings.transcriptionBackend", true, "transcriptionBackend", whisper);
        row("provider anthropic", "settings.provider", u"anthropic"_qs, "provider", QVariant::fromValue(LLMProvider::anthropic));
        row("provider unknown", "settings.provider", u"OpenAI"_qs, "provider", appleFoundation);
        row("diarization off", "settings.diarizationEnabled", false, "diarizationEnabled", false);
        row("diarization as text", "settings.diarizationEnabled", u"false"_qs, "diarizationEnabled", true);
        row("export as integer", "settings.exportIncludeTranscript", 0, "exportIncludeTranscript", true);
        row("lead minutes", "settings.calendarLeadMinutes", 5, "calendarLeadMinutes", qint64(5));
        row("lead minutes as text", "settings.calendarLeadMinutes", u"5"_qs, "calendarLeadMinutes", qint64(1));
        row("threshold as double", "settings.calendarAttendeeThreshold", 5.0, "calendarAttendeeThreshold", qint64(2));
        row("auto start", "settings.calendarAutoStartOnPrompt", true, "calendarAutoStartOnPrompt", true);
        row("ollama address as number", "settings.ollamaBaseURL", 11434, "ollamaBaseURL", u"http://127.0.0.1:11434"_qs);
        row("ollama model", "settings.ollamaModel", u"llama3.2"_qs, "ollamaModel", u"llama3.2"_qs);
        row("feedback date", "beta.lastFeedbackPromptAt", utc(2025, 3, 5), "lastFeedbackPromptAt", QVariant(utc(2025, 3, 5)));
        row("ping date as text", "privacy.lastTelemetryPingAt", u"2025-03-05T12:00:00Z"_qs, "lastTelemetryPingAt", none);
        row("statistics on", "privacy.analyticsOptIn", true, "analyticsOptIn", true);
        row("counter", "privacy.lifetimeNotesGenerated", qint64(1) << 40, "lifetimeNotesGenerated", qint64(1) << 40);
        row("counter as text", "privacy.lifetimeMeetingsRecorded", u"3"_qs, "lifetimeMeetingsRecorded", qint64(0));
    }

    void storedValuesAreReadByTheirType()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QByteArray, property);
        QFETCH(QVariant, expected);
        store(*m_defaults, key, stored);
        const auto settings = start();
        QCOMPARE(settings->property(property.constData()), expected);
        QCOMPARE(settings->saveCounter(), 0);
    }

    void savedSettingsCountOnlyChanges_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("written"); // invalid: nothing written
        QTest::addColumn<int>("counted");

        QTest::newRow("same provider") << QByteArray("provider") << QVariant::fromValue(LLMProvider::appleFoundation)
                                       << u"settings.provider"_qs << QVariant() << 0;
        QTest::newRow("new provider") << QByteArray("provider") << QVariant::fromValue(LLMProvider::ollama)
                                      << u"settings.provider"_qs << QVariant(u"ollama"_qs) << 1;
        QTest::newRow("new backend") << QByteArray("transcriptionBackend") << QVariant::fromValue(TranscriptionBackend::parakeet)
                                     << u"settings.transcriptionBackend"_qs << QVariant(u"parakeet"_qs) << 1;
        QTest::newRow("same address") << QByteArray("ollamaBaseURL") << QVariant(u"http://127.0.0.1:11434"_qs)
                                      << u"settings.ollamaBaseURL"_qs << QVariant() << 0;
        QTest::newRow("model") << QByteArray("openAIModel") << QVariant(u"gpt-4o"_qs) << u"settings.openAIModel"_qs
                               << QVariant(u"gpt-4o"_qs) << 1;
        QTest::newRow("diarization off") << QByteArray("diarizationEnabled") << QVariant(false)
                                         << u"settings.diarizationEnabled"_qs << QVariant(false) << 1;
        QTest::newRow("statistics same") << QByteArray("analyticsOptIn") << QVariant(false) << u"privacy.analyticsOptIn"_qs
                                         << QVariant() << 0;
        QTest::newRow("same lead minutes") << QByteArray("calendarLeadMinutes") << QVariant(qint64(1))
                                           << u"settings.calendarLeadMinutes"_qs << QVariant(qint64(1)) << 0;
        QTest::newRow("onboarding done") << QByteArray("onboardingCompleted") << QVariant(true) << u"onboarding.completed"_qs
                                         << QVariant(true) << 0;
        QTest::newRow("meetings counter") << QByteArray("lifetimeMeetingsRecorded") << QVariant(qint64(4))
                                          << u"privacy.lifetimeMeetingsRecorded"_qs << QVariant(qint64(4)) << 0;
        QTest::newRow("feedback date") << QByteArray("lastFeedbackPromptAt") << QVariant(utc(2025, 1, 2))
                                       << u"beta.lastFeedbackPromptAt"_qs << QVariant(utc(2025, 1, 2)) << 0;
    }

    void savedSettingsCountOnlyChanges()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        QFETCH(QString, key);
        QFETCH(QVariant, written);
        QFETCH(int, counted);

        const auto settings = start();
        QSignalSpy counter(settings.get(), &AppSettings::saveCounterChanged);
        QVERIFY(settings->setProperty(property.constData(), value));
        QVERIFY(settings->setProperty(property.constData(), value)); // the second time changes nothing
        QCOMPARE(settings->property(property.constData()), value);
        QCOMPARE(settings->saveCounter(), counted);
        QCOMPARE(counter.count(), counted);

        if (!written.isValid()) {
            QVERIFY(!m_defaults->contains(key));
            return;
        }
        DefaultsStore reread(m_defaults->filePath());
        switch (written.typeId()) {
        case QMetaType::Bool:
            QCOMPARE(reread.boolValue(key), written.toBool());
            break;
        case QMetaType::LongLong:
            QCOMPARE(reread.int64Value(key), written.toLongLong());
            break;
        case QMetaType::QDateTime:
            QCOMPARE(reread.dateValue(key), written.toDateTime());
            break;
        default:
            QCOMPARE(reread.stringValue(key), written.toString());
        }
    }

    void aNoneDateRemovesItsKey()
    {
        auto settings = start();
        settings->setLastTelemetryPingAt(utc(2025, 6, 1));
        QCOMPARE(start()->lastTelemetryPingAt(), utc(2025, 6, 1));
        settings->setLastTelemetryPingAt(QDateTime());
        QVERIFY(!m_defaults->contains(QStringLiteral("privacy.lastTelemetryPingAt")));
        QCOMPARE(settings->saveCounter(), 0);
    }

    void apiKeysGoToTheKeyringOnly()
    {
        const QString account = QStringLiteral("settings.openAIAPIKey");
        auto settings = start();
        settings->setOpenAIAPIKey(QStringLiteral("sk-secret"));
        QCOMPARE(settings->saveCounter(), 1);
        QCOMPARE(m_keychain.read(account), std::optional<QString>(QStringLiteral("sk-secret")));
        QVERIFY(!m_defaults->contains(account));
        QFile file(m_defaults->filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("sk-secret"));

        QCOMPARE(start()->openAIAPIKey(), QStringLiteral("sk-secret"));

        settings->setOpenAIAPIKey(QString());
        QCOMPARE(settings->saveCounter(), 2);
        QCOMPARE(settings->saveError(), QString());
        QCOMPARE(m_keychain.read(account), std::nullopt);
        QCOMPARE(start()->openAIAPIKey(), QString());
    }

    void environmentKeyIsHeldInMemoryOnly()
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("ANTHROPIC_API_KEY"), QStringLiteral("sk-ant-env"));
        environment.insert(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-env"));
        m_keychain.save(QStringLiteral("sk-stored"), QStringLiteral("settings.openAIAPIKey"));

        const auto settings = start(environment);
        QCOMPARE(settings->anthropicAPIKey(), QStringLiteral("sk-ant-env"));
        QCOMPARE(settings->openAIAPIKey(), QStringLiteral("sk-stored")); // the keyring wins
        QCOMPARE(m_keychain.read(QStringLiteral("settings.anthropicAPIKey")), std::nullopt);
        QVERIFY(!m_defaults->contains(QStringLiteral("settings.anthropicAPIKey")));
        QCOMPARE(settings->saveCounter(), 0);
    }

    void legacyKeyMovesIntoTheKeyring()
    {
        const QString account = QStringLiteral("settings.openAIAPIKey");
        m_defaults->setString(account, QStringLiteral("sk-legacy"));
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-env"));

        QCOMPARE(start(environment)->openAIAPIKey(), QStringLiteral("sk-legacy"));
        QVERIFY(!m_defaults->contains(account));
        QCOMPARE(m_keychain.read(account), std::optional<QString>(QStringLiteral("sk-legacy")));
        QCOMPARE(start(environment)->openAIAPIKey(), QStringLiteral("sk-legacy"));
    }

    void onboardingTakesOverTheWelcomeFlag_data()
    {
        QTest::addColumn<QVariant>("completed"); // invalid: absent
        QTest::addColumn<QVariant>("welcomeSeen");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<bool>("legacyRemains");
        QTest::addColumn<QVariant>("completedAfter");

        QTest::newRow("legacy true moves") << QVariant() << QVariant(true) << true << false << QVariant(true);
        QTest::newRow("legacy false stays") << QVariant() << QVariant(false) << false << true << QVariant();
        QTest::newRow("present flag wins") << QVariant(false) << QVariant(true) << false << true << QVariant(false);
        QTest::newRow("flag of another type") << QVariant(u"yes"_qs) << QVariant(true) << true << false << QVariant(true);
        QTest::newRow("neither") << QVariant() << QVariant() << false << false << QVariant();
    }

    void onboardingTakesOverTheWelcomeFlag()
    {
        QFETCH(QVariant, completed);
        QFETCH(QVariant, welcomeSeen);
        QFETCH(bool, expected);
        QFETCH(bool, legacyRemains);
        QFETCH(QVariant, completedAfter);
        const QString key = QStringLiteral("onboarding.completed");
        const QString legacy = QStringLiteral("beta.hasSeenBetaWelcome");
        if (completed.isValid())
            store(*m_defaults, key, completed);
        if (welcomeSeen.isValid())
            store(*m_defaults, legacy, welcomeSeen);

        QCOMPARE(start()->onboardingCompleted(), expected);
        QCOMPARE(m_defaults->contains(legacy), legacyRemains);
        QCOMPARE(m_defaults->boolValue(key), completedAfter.isValid() ? std::optional<bool>(completedAfter.toBool()) : std::nullopt);
    }

    void emptyInstallIDIsReplacedAndWritten()
    {
        m_defaults->setString(QStringLiteral("privacy.installID"), QString());
        const QString id = start()->installID();
        QCOMPARE(id.size(), 36);
        QCOMPARE(m_defaults->stringValue(QStringLiteral("privacy.installID")), id);
    }

    void activeKeyAndModelFollowTheProvider_data()
    {
        QTest::addColumn<LLMProvider>("provider");
        QTest::addColumn<QString>("openAIModel");
        QTest::addColumn<std::optional<QString>>("key");
        QTest::addColumn<std::optional<QString>>("model");
        const std::optional<QString> none;
        QTest::newRow("on-device") << LLMProvider::appleFoundation << u"gpt"_qs << none << none;
        QTest::newRow("ollama") << LLMProvider::ollama << u"gpt"_qs << none << std::optional(u"llama3"_qs);
        QTest::newRow("openAI") << LLMProvider::openAI << u"gpt"_qs << std::optional(u"sk-o"_qs) << std::optional(u"gpt"_qs);
        QTest::newRow("openAI without model") << LLMProvider::openAI << QString() << std::optional(u"sk-o"_qs) << none;
        QTest::newRow("anthropic without key") << LLMProvider::anthropic << u"gpt"_qs << none << std::optional(u"claude"_qs);
    }

    void activeKeyAndModelFollowTheProvider()
    {
        QFETCH(LLMProvider, provider);
        QFETCH(QString, openAIModel);
        QFETCH(std::optional<QString>, key);
        QFETCH(std::optional<QString>, model);
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-o"));
        const auto settings = start(environment);
        settings->setProvider(provider);
        settings->setOpenAIModel(openAIModel);
        settings->setOllamaModel(QStringLiteral("llama3"));
        settings->setAnthropicModel(QStringLiteral("claude"));
        QCOMPARE(settings->activeAPIKey(), key);
        QCOMPARE(settings->activeModel(), model);
    }

    void versionAndBuildAreNeverEmpty()
    {
        static const QRegularExpression version(QStringLiteral("^\\d+\\.\\d+(\\.\\d+)?$"));
        QVERIFY2(version.match(AppSettings::currentAppVersion()).hasMatch(), qPrintable(AppSettings::currentAppVersion()));
        static const QRegularExpression build(QStringLiteral("^\\d+$"));
        QVERIFY2(build.match(AppSettings::currentAppBuild()).hasMatch(), qPrintable(AppSettings::currentAppBuild()));
    }

    void choicesMatchTheirRawStringsExactly()
    {
        QCOMPARE(allLLMProviders(), (QList<LLMProvider>{LLMProvider::appleFoundation, LLMProvider::ollama,
                                                        LLMProvider::openAI, LLMProvider::anthropic}));
        for (LLMProvider provider : allLLMProviders())
            QCOMPARE(llmProviderFromRawValue(rawValue(provider)), provider);
        QCOMPARE(rawValue(LLMProvider::openAI), QStringLiteral("openAI"));
        QCOMPARE(llmProviderFromRawValue(QStringLiteral("openai")), std::nullopt);
        QCOMPARE(allTranscriptionBackends(), (QList<TranscriptionBackend>{TranscriptionBackend::whisper, TranscriptionBackend::parakeet}));
        QCOMPARE(transcriptionBackendFromRawValue(QStringLiteral("whisper")), TranscriptionBackend::whisper);
        QCOMPARE(transcriptionBackendFromRawValue(QString()), std::nullopt);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestAppSettings)
#include "TestAppSettings.moc"
