/*
 * Lays out the recording page in two blocks, the speaker switch and the list of model downloads,
 * separated by a divider. The switch and the diarization setting are tied in both directions: a
 * toggle writes the setting, and a change of the setting from elsewhere moves the switch. The
 * download rows work through the shared download manager instead and do not depend on the switch.
 */
#include "settings/RecordingTab.h"

#include <QVBoxLayout>

#include "design/ModelDownloadTexts.h"
#include "design/SettingsWidgets.h"
#include "model/AppSettings.h"
#include "settings/ModelDownloadRow.h"
#include "settings/SettingsToggle.h"

RecordingTab::RecordingTab(AppSettings &settings, ModelDownloadManager &downloads, QWidget *parent)
    : QWidget(parent), m_settings(settings)
{
    auto *page = SettingsPage::column(24);
    setLayout(page);
    page->addWidget(SettingsPage::header(QStringLiteral("Recording")));

    auto *speakers = SettingsPage::section(this, QStringLiteral("SPEAKER IDENTIFICATION"));
    // The size in the hint comes from ModelDownloadTexts for the same diarization model that has a
    // row below, so it is not written out here.
    m_speakers = new SettingsToggle(QStringLiteral("Identify individual speakers"),
                                    QStringLiteral("Downloads %1 of models on first use. Adds ~20 seconds per hour.")
                                        .arg(ModelDownloadTexts::size(DownloadableModel::diarization)),
                                    this);
    speakers->addWidget(m_speakers);
    page->addLayout(speakers);
    page->addWidget(new SettingsDivider(Qt::Horizontal, this));

    auto *models = SettingsPage::section(this, QStringLiteral("ON-DEVICE MODELS"));
    models->addWidget(SettingsPage::wrapping(
        QStringLiteral("Models download automatically on first use. Pre-download here to avoid delays."), 12,
        PLColorToken::ink3Text, this));
    auto *rows = SettingsPage::column(8);
    // This order is both the order on screen and the index order of rows(), so callers that pick a
    // row by index depend on it.
    for (DownloadableModel model : {DownloadableModel::whisper, DownloadableModel::parakeet, DownloadableModel::diarization}) {
        auto *row = new ModelDownloadRow(model, downloads, this);
        rows->addWidget(row);
        m_rows.append(row);
    }
    models->addLayout(rows);
    page->addLayout(models);

    // Only the setting changes: nothing is downloaded or removed here.
    connect(m_speakers, &SettingsToggle::toggled, &m_settings, &AppSettings::setDiarizationEnabled);
    connect(&m_settings, &AppSettings::diarizationEnabledChanged, this,
            [this] { m_speakers->setValue(m_settings.diarizationEnabled()); });
    // The change signal does not report the value already stored, so the switch is set once by
    // hand.
    m_speakers->setValue(m_settings.diarizationEnabled());
}
