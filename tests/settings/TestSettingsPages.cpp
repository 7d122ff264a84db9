#include "design/PLSwitch.h"
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "SettingsFixture.h"
#include "design/PLTextLabel.h"
#include "design/SettingsLinkButton.h"
#include "design/SettingsWidgets.h"
#include "integrations/ClaudeDesktopConnector.h"
#include "integrations/TelemetryService.h"
#include "integrations/UpdateService.h"
#include "model/DurableJSON.h"
#include "model/MarkdownExport.h"
#include "model/MeetingStore.h"
#include "platform/BuildInfo.h"
#include "settings/AboutTab.h"
#include "settings/AssistantTab.h"
#include "settings/ExportTab.h"
#include "settings/PrivacyTab.h"
#include "settings/SettingsFilledButton.h"
#include "settings/SettingsToggle.h"
#include "settings/UsagePreview.h"
#include "settings/UsagePreviewBox.h"
#include "state/AppState.h"
#include "support/FakeOpener.h"
#include "support/SampleMeetings.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {

const QString kPagesKeyring = u"app.brevicanto.test.settings-pages"_s;

QString valueOf(const QList<UsagePreview::Row> &rows, const QString &label)
{
    for (const auto &row : rows)
        if (row.label == label)
            return row.value;
    return u"(missing)"_s;
}

} // namespace

// The Export, Privacy, About and Assistant pages over a private home.
class TestSettingsPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exportWritesEveryMeetingIntoTheChosenFolder()
    {
        SettingsFixture home(kPagesKeyring);
        QList<Meeting> meetings = SampleMeetings::library(3, 2);
        meetings[1].title = meetings[2].title; // same title, same day below: the name gets the id
        meetings[1].startedAt = meetings[2].startedAt;
        QVERIFY(QDir().mkpath(MeetingStore::baseDirectory()));
        QVERIFY(DurableJSON::save(meetings, MeetingStore::filePath(MeetingStore::kMeetingsFileName)));
        AppState state(home.settings, home.defaults);
        QCOMPARE(state.meetings().size(), 3);

        ExportTab tab(home.settings, &state);
        QVERIFY(tab.exportButton()->isEnabled());
        QCOMPARE(tab.statusLine()->text(), u"Writes one Markdown file per meeting (3) into a folder you choose."_s);

        // Cancelling writes nothing.
        QTemporaryDir folder;
        tab.setFolderChooser([](QWidget *) { return QString(); });
        tab.exportButton()->click();
        QVERIFY(QDir(folder.path()).isEmpty());

        // A file already there is never replaced.
        const QString taken = folder.filePath(MarkdownExport::markdownFileName(meetings[0]));
        QFile existing(taken);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("mine");
        existing.close();

        tab.transcriptSwitch()->box()->click();
        QCOMPARE(home.settings.exportIncludeTranscript(), false);
        tab.setFolderChooser([&](QWidget *) { return folder.path(); });
        QSignalSpy exported(&tab, &ExportTab::exportFinished);
        tab.exportButton()->click();
        QVERIFY(!tab.exportButton()->isEnabled()); // until the files are written
        QVERIFY(exported.wait(30000));
        QVERIFY(tab.exportButton()->isEnabled());
        const QStringList files = QDir(folder.path()).entryList({u"*.md"_s}, QDir::Files);
        QCOMPARE(files.size(), 4);
        QFile kept(taken);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("mine"));
        QVERIFY(std::any_of(files.begin(), files.end(), [&](const QString &name) {
            return name.contains(meetings[2].id.toString(QUuid::WithoutBraces).toUpper().left(8));
        }));
        for (const QString &name : files) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains("## Transcript"), qPrintable(name));
        }
        QVERIFY(!tab.failureLine()->isVisibleTo(&tab));
    }

    void exportOfAnEmptyLibraryIsDisabled()
    {
        SettingsFixture home(kPagesKeyring);
        AppState state(home.settings, home.defaults);
        ExportTab tab(home.settings, &state);
        QVERIFY(!tab.exportButton()->isEnabled());
        QCOMPARE(tab.statusLine()->text(), u"No meetings to export yet."_s);
    }

    void exportIntoAnUnwritableFolderSaysSo()
    {
        SettingsFixture home(kPagesKeyring);
        QVERIFY(QDir().mkpath(MeetingStore::baseDirectory()));
        QVERIFY(DurableJSON::save(SampleMeetings::library(1, 1), MeetingStore::filePath(MeetingStore::kMeetingsFileName)));
        AppState state(home.settings, home.defaults);
        ExportTab tab(home.settings, &state);
        tab.show();
        // A folder inside a plain file cannot exist, whoever runs the test.
        QFile blocker(home.dir.filePath(u"blocker"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        tab.setFolderChooser([&](QWidget *) { return home.dir.filePath(u"blocker/inside"_s); });
        QSignalSpy exported(&tab, &ExportTab::exportFinished);
        tab.exportButton()->click();
        QVERIFY(exported.wait(30000));
        QVERIFY(tab.failureLine()->isVisibleTo(&tab));
        QVERIFY(tab.failureLine()->text().startsWith(u"1 meeting could not be written: "_s));
    }

    void previewListsEveryFieldTheEventCarries()
    {
        SettingsFixture home(kPagesKeyring);
        home.settings.setTranscriptionBackend(TranscriptionBackend::parakeet);
        home.settings.setProvider(LLMProvider::ollama);
        home.settings.setLifetimeMeetingsRecorded(4);
        home.settings.setLifetimeMinutesRecorded(95);
        PrivacyTab tab(home.settings);
        const QList<UsagePreview::Row> rows = tab.preview()->rows();
        QCOMPARE(valueOf(rows, u"Random install ID"_s), home.settings.installID());
        QVERIFY(!home.settings.installID().isEmpty());
        QCOMPARE(valueOf(rows, u"Meetings recorded"_s), u"4"_s);
        QCOMPARE(valueOf(rows, u"Minutes recorded"_s), u"95"_s);
        QCOMPARE(valueOf(rows, u"Notes generated"_s), u"0"_s);
        QCOMPARE(valueOf(rows, u"Engine"_s), u"Parakeet V3 \u00b7 Ollama"_s);
        QCOMPARE(valueOf(rows, u"Speaker identification"_s), u"yes"_s);
        QCOMPARE(valueOf(rows, u"App / Linux"_s), BuildInfo::appVersion() + u" \u2014 "_s + BuildInfo::buildTag()
                                                      + u" \u00b7 Linux "_s + BuildInfo::osMajorVersion());
        // No field of the event is missing from the preview: every value sent
        // appears in a row (the engines' keys as the engines' names, above).
        const QJsonObject event = QJsonDocument::fromJson(TelemetryService::usageEventBody(home.settings)).object();
        QStringList shown;
        for (const auto &row : rows)
            shown.append(row.value);
        for (auto it = event.begin(); it != event.end(); ++it) {
            if (it.key() == u"transcriptionBackend"_s || it.key() == u"llmProvider"_s)
                continue;
            const QString value = it->isBool() ? (it->toBool() ? u"yes"_s : u"no"_s)
                : it->isDouble()              ? QString::number(qint64(it->toDouble()))
                                              : it->toString();
            QVERIFY2(shown.join(u'|').contains(value), qPrintable(it.key()));
        }

        home.settings.setDiarizationEnabled(false);
        QCOMPARE(valueOf(tab.preview()->rows(), u"Speaker identification"_s), u"no"_s);
    }

    // The statistics table names the engines as the Intelligence tab shows
    // them, not by the keys the event stores.
    void previewNamesTheEngines_data()
    {
        QTest::addColumn<TranscriptionBackend>("backend");
        QTest::addColumn<LLMProvider>("provider");
        QTest::addColumn<QString>("row");
        QTest::newRow("whisper, on-device") << TranscriptionBackend::whisper << LLMProvider::appleFoundation
                                            << u"Whisper \u00b7 On-device model"_s;
        QTest::newRow("parakeet, anthropic") << TranscriptionBackend::parakeet << LLMProvider::anthropic
                                             << u"Parakeet V3 \u00b7 Claude"_s;
        QTest::newRow("whisper, openai") << TranscriptionBackend::whisper << LLMProvider::openAI
                                         << u"Whisper \u00b7 OpenAI"_s;
    }

    void previewNamesTheEngines()
    {
        QFETCH(TranscriptionBackend, backend);
        QFETCH(LLMProvider, provider);
        QFETCH(QString, row);
        SettingsFixture home(kPagesKeyring);
        home.settings.setTranscriptionBackend(backend);
        home.settings.setProvider(provider);
        PrivacyTab tab(home.settings);
        QCOMPARE(valueOf(tab.preview()->rows(), u"Engine"_s), row);
    }

    void privacySummaryNamesWhereTranscriptsGo_data()
    {
        QTest::addColumn<LLMProvider>("provider");
        QTest::addColumn<QString>("ollama");
        QTest::addColumn<QString>("says");
        QTest::newRow("on-device") << LLMProvider::appleFoundation << QString() << u"never leave this computer"_s;
        QTest::newRow("local ollama") << LLMProvider::ollama << u"http://127.0.0.1:11434"_s
                                      << u"never leave this computer"_s;
        QTest::newRow("remote ollama") << LLMProvider::ollama << u"https://gpu.example.org"_s
                                       << u"sent to the Ollama server at https://gpu.example.org"_s;
        QTest::newRow("openai") << LLMProvider::openAI << QString() << u"transcripts are sent to OpenAI"_s;
        QTest::newRow("anthropic") << LLMProvider::anthropic << QString() << u"transcripts are sent to Anthropic"_s;
    }

    void privacySummaryNamesWhereTranscriptsGo()
    {
        QFETCH(LLMProvider, provider);
        QFETCH(QString, ollama);
        QFETCH(QString, says);
        SettingsFixture home(kPagesKeyring);
        PrivacyTab tab(home.settings);
        if (!ollama.isEmpty())
            home.settings.setOllamaBaseURL(ollama);
        home.settings.setProvider(provider);
        QVERIFY2(tab.summary()->text().contains(says), qPrintable(tab.summary()->text()));
    }

    void statisticsSwitchCountsEachChange()
    {
        SettingsFixture home(kPagesKeyring);
        PrivacyTab tab(home.settings);
        QVERIFY(!tab.statisticsSwitch()->isChecked());
        tab.statisticsSwitch()->box()->click();
        tab.statisticsSwitch()->box()->click();
        QCOMPARE(home.settings.analyticsOptIn(), false);
        QCOMPARE(home.settings.saveCounter(), 2);
        QCOMPARE(home.defaults.boolValue(u"privacy.analyticsOptIn"_s), std::optional<bool>(false));
    }

    void aboutShowsVersionUpdatesAndLinks()
    {
        SettingsFixture home(kPagesKeyring);
        FakeOpener opener;
        UpdateService updates(home.defaults, home.server.url(u"/feed.json"_s), QVersionNumber(0, 1));
        home.server.respond("GET", "/feed.json", 200, "{\"version\":\"0.1\",\"downloadUrl\":\"https://brevicanto.app/d\"}");
        AboutTab tab(updates);
        tab.show();
        QCOMPARE(tab.lastCheckText(), QString()); // never checked: "Check Now" alone
        QCOMPARE(AboutTab::versionText(), AppSettings::currentAppVersion() + u" ("_s + AppSettings::currentAppBuild() + u")"_s);

        tab.automaticChecks()->click();
        QCOMPARE(updates.automaticallyChecks(), tab.automaticChecks()->isChecked());
        const bool now = updates.automaticallyChecks();
        AboutTab reopened(updates);
        QCOMPARE(reopened.automaticChecks()->isChecked(), now);

        tab.checkNow()->click();
        QVERIFY(QTest::qWaitFor([&] { return updates.lastCheckDate().has_value(); }, 20'000));
        QVERIFY(tab.lastCheckText().startsWith(u"Last checked "_s));

        tab.feedbackLink()->click();
        QVERIFY(opener.waitForOpened(1));
        tab.websiteLink()->click();
        QVERIFY(opener.waitForOpened(2));
        QCOMPARE(opener.opened().at(0), u"mailto:"_s + BuildInfo::kSupportEmail + u"?subject=Brevicanto%20"_s
                                            + BuildInfo::buildTag() + u"%20feedback"_s);
        QCOMPARE(opener.opened().at(1), BuildInfo::kWebsite);
    }

    void assistantFollowsTheConnector()
    {
        SettingsFixture home(kPagesKeyring);
        QTemporaryDir resources;
        ClaudeDesktopConnector connector(home.defaults, {resources.path()});
        AssistantTab tab(connector, home.defaults);
        tab.show();
        QVERIFY(!tab.addButton()->isEnabled());
        QVERIFY(tab.bundleDetail()->text().startsWith(u"Not available in this build."_s));
        QVERIFY(!tab.errorRow()->isVisibleTo(&tab));

        // Choosing a bundle shows its path at once.
        const QString bundle = resources.filePath(u"chosen/brevicanto.mcpb"_s);
        QVERIFY(QDir().mkpath(resources.filePath(u"chosen"_s)));
        QFile file(bundle);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("zip");
        file.close();
        tab.setFileChooser([&](QWidget *) { return bundle; });
        tab.chooseButton()->click();
        QCOMPARE(tab.bundleDetail()->text(), bundle);
        QCOMPARE(home.defaults.stringValue(connector.bundleOverrideKey()), std::optional<QString>(bundle));
        // Claude Desktop is absent here: no open button, a way to get it, no install.
        if (!connector.claudeInstalled()) {
            QVERIFY(!tab.openButton()->isVisibleTo(&tab));
            QVERIFY(tab.getClaudeButton()->isVisibleTo(&tab));
            QVERIFY(!tab.addButton()->isEnabled());
        }

        // A cancelled chooser changes nothing.
        tab.setFileChooser([](QWidget *) { return QString(); });
        tab.chooseButton()->click();
        QCOMPARE(tab.bundleDetail()->text(), bundle);

        // An installation error shows in the error row.
        QFile::remove(bundle);
        connector.refresh();
        connector.install();
        QVERIFY(tab.errorRow()->isVisibleTo(&tab));
        QCOMPARE(tab.errorText()->text(), connector.lastErrorOrEmpty());
    }
};

BREVICANTO_TEST_MAIN(TestSettingsPages)
#include "TestSettingsPages.moc"
