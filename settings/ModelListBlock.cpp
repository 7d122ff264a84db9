/*
 * Lays out the fetch button, count, error line and model picker, and refills them from what its
 * owner passes to showModels(). It neither fetches nor stores a choice: clicks and picks leave as
 * fetchRequested and modelChosen, and the display follows when the owner calls showModels() again.
 */
#include "settings/ModelListBlock.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "design/SettingsWidgets.h"
#include "settings/BusyButton.h"
#include "settings/ModelPicker.h"

ModelListBlock::ModelListBlock(const QString &fetchTitle, const QString &engineName, QWidget *parent)
    : QWidget(parent), m_engineName(engineName)
{
    auto *block = SettingsPage::column(12);
    setLayout(block);
    auto *fetchRow = new QHBoxLayout;
    fetchRow->setContentsMargins(0, 0, 0, 0);
    m_fetch = new BusyButton(fetchTitle, this);
    m_fetch->setObjectName(QStringLiteral("fetchModels"));
    fetchRow->addWidget(m_fetch);
    fetchRow->addStretch();
    m_count = new SettingsLabel(QString(), 11, QFont::Normal, PLColorToken::ink4Text, this);
    m_count->setObjectName(QStringLiteral("modelCount"));
    fetchRow->addWidget(m_count);
    block->addLayout(fetchRow);
    m_error = SettingsPage::wrapping(QString(), 11, PLColorToken::recText, this);
    m_error->setObjectName(QStringLiteral("modelsError"));
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    block->addWidget(m_error);
    m_picker = new ModelPicker(this);
    m_pickerRow = SettingsPage::pickerRow(tr("Model"), m_picker);
    block->addWidget(m_pickerRow);
    m_chosen = SettingsPage::wrapping(QString(), 11, PLColorToken::ink3Text, this);
    m_chosen->setObjectName(QStringLiteral("chosenForYou"));
    m_chosen->setVisible(false);
    block->addWidget(m_chosen);

    connect(m_fetch, &QAbstractButton::clicked, this, &ModelListBlock::fetchRequested);
    connect(m_picker, &ModelPicker::modelChosen, this, &ModelListBlock::modelChosen);
}

void ModelListBlock::showModels(const QList<LLMModelInfo> &models, const QString &selectedId, bool loading,
                                const std::optional<QString> &error, const QString &chosenForYou)
{
    m_fetch->setBusy(loading);
    m_count->setText(tr("%n models", nullptr, int(models.size())));
    m_count->setVisible(!models.isEmpty());
    m_error->setText(error.value_or(QString()));
    // Visibility depends on whether an error is present, not on its text, so no error both clears
    // and hides the line.
    m_error->setVisible(error.has_value());
    m_picker->setEntries(ModelRecommendations::pickerEntries(models, m_engineName));
    // Applied separately because setEntries() returns early for an unchanged list, while the
    // selected id may still have changed.
    m_picker->setSelectedId(selectedId);
    m_pickerRow->setVisible(!models.isEmpty());
    // The note needs a model chosen for the user that is still selected in a non-empty list. The
    // first test matters because two empty ids would compare equal; if "a" was chosen and "b" is
    // now selected, the note disappears.
    const bool chosen = !chosenForYou.isEmpty() && chosenForYou == selectedId && !models.isEmpty();
    m_chosen->setText(chosen ? chosenForYouText(chosenForYou) : QString());
    m_chosen->setVisible(chosen);
}

QString ModelListBlock::chosenForYouText(const QString &id)
{
    return tr("%1 was chosen for you, as no model was selected. Pick another above any time.").arg(id);
}
