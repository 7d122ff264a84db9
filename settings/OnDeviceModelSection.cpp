/*
 * Builds the on-device engine's settings block from top to bottom: a section heading, a wrapped
 * description, and a download row for the language model.
 */
#include "settings/OnDeviceModelSection.h"

#include <QVBoxLayout>

#include "design/SettingsWidgets.h"
#include "settings/ModelDownloadRow.h"

OnDeviceModelSection::OnDeviceModelSection(ModelDownloadManager &downloads, QWidget *parent) : QWidget(parent)
{
    auto *layout = SettingsPage::section(this, QStringLiteral("ON-DEVICE MODEL"));
    setLayout(layout);
    layout->addWidget(SettingsPage::wrapping(
        QStringLiteral("Notes are written on this computer by Phi-3.5 Mini Instruct (3.8 B parameters, 4-bit) "
                       "running on llama.cpp. Nothing leaves your device. Needs a processor with AVX2 and 8 GB of "
                       "memory; the model downloads on first use."),
        12, PLColorToken::ink3Text, this));
    // The row gets the shared download manager by reference, so the manager has to outlive this
    // section.
    m_row = new ModelDownloadRow(DownloadableModel::languageModel, downloads, this);
    layout->addWidget(m_row);
}
