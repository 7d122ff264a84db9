/*
 * Lets the user edit the Ollama address, list the server's models and pick one. Edits and picks go
 * straight into AppSettings and fetches are started through SettingsViewState; the change signals
 * of both lead to refresh(), which brings the widgets in line with the stored state. The widgets
 * therefore hold no state of their own that has to be saved.
 */
#include "settings/OllamaServerSection.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "design/SettingsWidgets.h"
#include "model/AppSettings.h"
#include "notes_engines/OllamaProvider.h"
#include "settings/ModelListBlock.h"

using Source = SettingsViewState::ModelSource;

namespace {

QWidget *makeMemoryGuide()
{
    auto *guide = SettingsPage::column(2);
    guide->addWidget(new SettingsLabel(QStringLiteral("Pick by your computer's memory:"), 11, QFont::Medium,
                                       PLColorToken::ink3Text));
    // These are narrow strings with a bullet and dashes outside ASCII, so they are decoded as
    // UTF-8 before display.
    for (const char *line : {
             "\u2022 16 GB \u2014 llama3.1:8b or mistral:7b. ~5 GB resident, fast, reliable JSON.",
             "\u2022 24\u201336 GB \u2014 qwen2.5:14b. Strongest at structured action items, ~9 GB resident.",
             "\u2022 48 GB \u2014 qwen3.6:27b or mistral-small:24b. Sharper output, ~17 GB resident.",
             "\u2022 64 GB+ \u2014 qwen3.6:35b-a3b or llama4:70b. Best quality. Needs the headroom.",
         })
        guide->addWidget(SettingsPage::wrapping(QString::fromUtf8(line), 11, PLColorToken::ink4Text));
    guide->addSpacing(2);
    guide->addWidget(SettingsPage::wrapping(
        QStringLiteral("Note: bigger doesn't always mean better. A model that pages to disk will freeze your "
                       "computer \u2014 pick a size that fits with room to spare for other apps."),
        11, PLColorToken::ink4Text));
    return SettingsPage::wrap(guide);
}

} // namespace

OllamaServerSection::OllamaServerSection(SettingsViewState &state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    auto *layout = SettingsPage::section(this, QStringLiteral("OLLAMA SERVER"));
    setLayout(layout);

    auto *addressGroup = SettingsPage::column(8);
    addressGroup->addWidget(new SettingsLabel(tr("Server URL"), 12, QFont::Medium, PLColorToken::ink2, this));
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("ollamaAddress"));
    m_address->setAccessibleName(tr("Server URL"));
    // The placeholder is visible only while the field is empty; it is a hint and is not written to
    // the settings here.
    m_address->setPlaceholderText(defaultAddress());
    m_address->setFont(PLFont::make(PLFontFamily::Mono, 11, QFont::Normal));
    m_address->setText(m_state.settings().ollamaBaseURL());
    addressGroup->addWidget(m_address);
    addressGroup->addWidget(SettingsPage::wrapping(
        QStringLiteral("Default is the local Ollama install on this computer. Install from ollama.com, then run "
                       "`ollama pull llama3.1` (or qwen2.5, mistral, etc.) to add models."),
        11, PLColorToken::ink4Text, this));
    m_unencrypted = SettingsPage::wrapping(unencryptedWarningText(), 11, PLColorToken::warnText, this);
    m_unencrypted->setObjectName(QStringLiteral("unencryptedWarning"));
    addressGroup->addWidget(m_unencrypted);
    layout->addLayout(addressGroup);

    m_models = new ModelListBlock(tr("Detect installed models"), QStringLiteral("Ollama"), this);
    layout->addWidget(m_models);
    m_guide = makeMemoryGuide();
    m_guide->setContentsMargins(0, 2, 0, 0);
    layout->addWidget(m_guide);

    AppSettings &settings = m_state.settings();
    // textEdited fires for typing but not for setText(), so refresh() can update the field without
    // writing back to the settings. Each edit is stored at once, so the address is already in the
    // settings when Return starts a fetch.
    connect(m_address, &QLineEdit::textEdited, &settings, &AppSettings::setOllamaBaseURL);
    // Return asks the server even while a fetch runs; only the button waits.
    connect(m_address, &QLineEdit::returnPressed, this, [this] { m_state.startModelFetch(Source::ollama); });
    connect(m_models, &ModelListBlock::fetchRequested, this, [this] { m_state.startModelFetch(Source::ollama); });
    connect(m_models, &ModelListBlock::modelChosen, &settings, &AppSettings::setOllamaModel);
    // One slot serves all five signals because refresh() rereads everything. It writes no setting,
    // and filling the picker emits no modelChosen, so these connections cannot form a loop.
    connect(&settings, &AppSettings::ollamaBaseURLChanged, this, &OllamaServerSection::refresh);
    connect(&settings, &AppSettings::ollamaModelChanged, this, &OllamaServerSection::refresh);
    connect(&m_state, &SettingsViewState::modelsChanged, this, &OllamaServerSection::refresh);
    connect(&m_state, &SettingsViewState::loadingModelsChanged, this, &OllamaServerSection::refresh);
    connect(&m_state, &SettingsViewState::modelsErrorChanged, this, &OllamaServerSection::refresh);
    // The signals report only later changes, so the first state has to be shown here.
    refresh();
}

// The model widgets belong to the shared block, so these accessors pass its pointers on.
BusyButton *OllamaServerSection::detectButton() const { return m_models->fetchButton(); }
ModelPicker *OllamaServerSection::picker() const { return m_models->picker(); }
QWidget *OllamaServerSection::pickerRow() const { return m_models->pickerRow(); }
SettingsLabel *OllamaServerSection::countLabel() const { return m_models->countLabel(); }
SettingsLabel *OllamaServerSection::errorLabel() const { return m_models->errorLabel(); }

QString OllamaServerSection::defaultAddress()
{
    return QStringLiteral("http://127.0.0.1:11434");
}

QString OllamaServerSection::unencryptedWarningText()
{
    return QStringLiteral("This address is not encrypted: meeting transcripts sent to it travel over the network "
                          "in clear. Use https for a server on another machine.");
}

void OllamaServerSection::refresh()
{
    const AppSettings &settings = m_state.settings();
    // setText() moves the cursor to the end and clears the undo history. A digit typed in the
    // middle of the address is stored and leads back here; since the texts then match, the cursor
    // stays where the user is typing.
    if (m_address->text() != settings.ollamaBaseURL())
        m_address->setText(settings.ollamaBaseURL());
    // Judged from the stored address, so the warning appears or goes while the user types, before
    // any fetch.
    m_unencrypted->setVisible(OllamaProvider::isUnencryptedRemote(settings.ollamaBaseURL()));
    const QList<LLMModelInfo> &models = m_state.models(Source::ollama);
    // The list, error and chosen id are those of the Ollama source, but loadingModels() takes no
    // source, so a fetch for another engine also makes this button busy.
    m_models->showModels(models, settings.ollamaModel(), m_state.loadingModels(), m_state.modelsError(Source::ollama),
                         m_state.chosenForYou(Source::ollama));
    // The memory advice appears with the picker, once there are models to choose from.
    m_guide->setVisible(!models.isEmpty());
}
