#include "design/PLSwitch.h"
#include <QFile>
#include <QProgressBar>
#include <QtTest>

#include "SettingsFixture.h"
#include "design/ModelDownloadTexts.h"
#include "design/SettingsWidgets.h"
#include "settings/ModelDownloadRow.h"
#include "settings/RecordingTab.h"
#include "settings/SettingsToggle.h"
#include "speech/ModelLocations.h"
#include "support/ModelHubServer.h"
#include "support/TestMain.h"

using DownloadKind = ModelDownloadStatus::Kind;

namespace {

const QString kKeyring = QStringLiteral("app.brevicanto.test.recording-tab");

QByteArray payload(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 31 + (i >> 7));
    return bytes;
}

// The row's control of the given name, once the row shows it.
QAbstractButton *button(ModelDownloadRow *row, const char *name)
{
    return row->control() ? row->control()->findChild<QAbstractButton *>(QLatin1String(name)) : nullptr;
}

bool waitFor(ModelDownloadRow *row, DownloadKind kind)
{
    return QTest::qWaitFor([&] { return row->status().kind() == kind; }, 20'000);
}

} // namespace

// The Recording page over the real download manager fetching from a model
// hub on 127.0.0.1.
class TestRecordingTab : public QObject
{
    Q_OBJECT

    std::unique_ptr<SettingsFixture> m_home;
    std::unique_ptr<ModelHubServer> m_hub;
    std::unique_ptr<RecordingTab> m_tab;
    HubFile m_whisper;

    ModelDownloadRow *whisperRow() const { return m_tab->rows().at(0); }

    void serveWhisper(ModelHubServer::File file = {})
    {
        file.content = payload(400'000);
        m_hub->addFile(m_whisper.repository(), m_whisper.fileName, file);
    }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<SettingsFixture>(kKeyring);
        m_hub = std::make_unique<ModelHubServer>();
        m_home->downloads.setHubEndpoint(m_hub->url());
        m_whisper = ModelLocations::filesOf(DownloadableModel::whisper).constFirst();
        m_tab = std::make_unique<RecordingTab>(m_home->settings, m_home->downloads);
        m_tab->show();
    }

    void cleanup()
    {
        m_tab.reset();
        m_hub.reset();
        m_home.reset();
    }

    void rowsComeInAFixedOrderAndStartChecking()
    {
        QStringList titles;
        for (ModelDownloadRow *row : m_tab->rows()) {
            titles.append(row->accessibleName());
            QCOMPARE(row->status().kind(), DownloadKind::checking);
            QVERIFY(!button(row, "download")); // a spinner while checking
        }
        QCOMPARE(titles, (QStringList{"Whisper Large V3 Turbo", "Parakeet V3 (TDT 0.6B)",
                                      "Speaker identification (pyannote)"}));
        m_home->downloads.refreshAll();
        for (ModelDownloadRow *row : m_tab->rows()) {
            QVERIFY(waitFor(row, DownloadKind::notDownloaded));
            QVERIFY(button(row, "download"));
        }
    }

    void downloadShowsProgressThenTheDoneControls()
    {
        serveWhisper({.throttleMs = 5});
        m_home->downloads.refreshAll();
        QVERIFY(waitFor(whisperRow(), DownloadKind::notDownloaded));
        QTest::mouseClick(button(whisperRow(), "download"), Qt::LeftButton);
        QCOMPARE(whisperRow()->status().kind(), DownloadKind::downloading);
        auto *progress = whisperRow()->findChild<QProgressBar *>(QStringLiteral("progress"));
        auto *line = whisperRow()->findChild<SettingsLabel *>(QStringLiteral("progressText"));
        QVERIFY(progress->isVisibleTo(whisperRow()) && line->isVisibleTo(whisperRow()));
        QCOMPARE(line->text(), QStringLiteral("Preparing..."));
        QVERIFY(button(whisperRow(), "cancel"));
        QVERIFY(QTest::qWaitFor([&] { return line->text().endsWith(QLatin1Char('%')); }, 20'000));

        QVERIFY(waitFor(whisperRow(), DownloadKind::downloaded));
        QVERIFY(!progress->isVisibleTo(whisperRow()));
        QAbstractButton *again = button(whisperRow(), "redownload");
        QVERIFY(again);
        QCOMPARE(again->toolTip(), ModelDownloadTexts::kRedownloadTip);

        // Re-download removes the model first, then starts over at once.
        QTest::mouseClick(again, Qt::LeftButton);
        QCOMPARE(whisperRow()->status(), ModelDownloadStatus::downloading(0.0));
        QVERIFY(!QFile::exists(ModelLocations::whisperModelPath()));
        QCOMPARE(line->text(), QStringLiteral("Preparing..."));
        QVERIFY(waitFor(whisperRow(), DownloadKind::downloaded));
        QCOMPARE(m_hub->fileRequestCount(m_whisper.fileName), 2);
    }

    void cancelReturnsToDownload()
    {
        serveWhisper({.throttleMs = 50});
        m_home->downloads.download(DownloadableModel::whisper);
        QVERIFY(waitFor(whisperRow(), DownloadKind::downloading));
        QTest::mouseClick(button(whisperRow(), "cancel"), Qt::LeftButton);
        QCOMPARE(whisperRow()->status().kind(), DownloadKind::notDownloaded);
        QVERIFY(button(whisperRow(), "download"));
        QVERIFY(!whisperRow()->findChild<QProgressBar *>(QStringLiteral("progress"))->isVisibleTo(whisperRow()));
    }

    void aFailedDownloadOffersReDownload()
    {
        serveWhisper({.failStatus = 500});
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Download failed for Whisper")));
        m_home->downloads.download(DownloadableModel::whisper);
        QVERIFY(waitFor(whisperRow(), DownloadKind::error));
        const QString why = m_home->downloads.status(DownloadableModel::whisper).errorDescription();
        QVERIFY(!why.isEmpty());
        auto *warning = whisperRow()->control()->findChild<QWidget *>(QStringLiteral("warning"));
        QCOMPARE(warning->toolTip(), why);

        m_hub->updateFile(m_whisper.repository(), m_whisper.fileName, {});
        QTest::mouseClick(button(whisperRow(), "redownload"), Qt::LeftButton);
        QCOMPARE(whisperRow()->status(), ModelDownloadStatus::downloading(0.0));
        QVERIFY(waitFor(whisperRow(), DownloadKind::downloaded));
    }

    void progressText_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << QStringLiteral("Preparing...");
        QTest::newRow("below zero") << -0.5 << QStringLiteral("Preparing...");
        QTest::newRow("tiny") << 0.004 << QStringLiteral("0%");
        QTest::newRow("truncated") << 0.4567 << QStringLiteral("45%");
        QTest::newRow("almost") << 0.999 << QStringLiteral("99%");
        QTest::newRow("whole") << 1.0 << QStringLiteral("100%");
    }

    void progressText()
    {
        QFETCH(double, progress);
        QFETCH(QString, text);
        QCOMPARE(ModelDownloadTexts::progressText(progress), text);
        // The row shows the same text for a status the manager publishes.
        m_home->downloads.setStatus(DownloadableModel::parakeet, ModelDownloadStatus::downloading(progress));
        QCOMPARE(m_tab->rows().at(1)->findChild<SettingsLabel *>(QStringLiteral("progressText"))->text(), text);
    }

    void speakerSwitchOnlyWritesTheSetting()
    {
        SettingsToggle *speakers = m_tab->speakerSwitch();
        QVERIFY(speakers->isChecked());
        speakers->box()->click();
        QCOMPARE(m_home->settings.diarizationEnabled(), false);
        QCOMPARE(m_home->settings.saveCounter(), 1);
        speakers->box()->click();
        QCOMPARE(m_home->settings.diarizationEnabled(), true);
        QTest::qWait(200);
        QVERIFY(m_hub->requests().isEmpty()); // nothing downloaded, nothing removed
        QCOMPARE(m_tab->rows().at(2)->status().kind(), DownloadKind::checking);
    }
};

BREVICANTO_TEST_MAIN(TestRecordingTab)
#include "TestRecordingTab.moc"
