/*
 * Shows one cloud engine's API key field and model list, and keeps both in step with state held
 * elsewhere. Keystrokes go from the field to the shared key editor, whose change signals come back
 * through refresh; a chosen model is written to the settings, whose change signals return the same
 * way. setSource picks the engine, and later refreshes, fetches and model writes follow that
 * choice.
 */
#include "settings/CloudCredentialsSection.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "design/PLTextLabel.h"
#include "design/SettingsWidgets.h"
#include "model/AppSettings.h"
#include "settings/ApiKeyEditor.h"
#include "settings/ModelListBlock.h"

using Source = SettingsViewState::ModelSource;

CloudCredentialsSection::CloudCredentialsSection(SettingsViewState &state, ApiKeyEditor &keyEditor, QWidget *parent)
    : QWidget(parent), m_state(state), m_keyEditor(keyEditor)
{
    // Built with the texts of the default source; setSource swaps them later.
    auto *layout = SettingsPage::section(this, caption(m_source));
    setLayout(layout);
    // setSource writes through this pointer, so the section layout must keep its caption, a
    // PLTextLabel, as the first item; another kind of widget there would make the cast yield null.
    m_caption = qobject_cast<PLTextLabel *>(layout->itemAt(0)->widget());

    auto *keyGroup = SettingsPage::column(8);
    keyGroup->addWidget(new SettingsLabel(tr("API key"), 12, QFont::Medium, PLColorToken::ink2, this));
    m_keyField = new QLineEdit(this);
    m_keyField->setObjectName(QStringLiteral("apiKey"));
    m_keyField->setAccessibleName(tr("API key"));
    // Masked, and the keyring's copy is never put back in clear.
    m_keyField->setEchoMode(QLineEdit::Password);
    m_keyField->setPlaceholderText(QStringLiteral("sk-\u2026"));
    QFont mono = PLFont::make(PLFontFamily::Mono, 11, QFont::Normal);
    m_keyField->setFont(mono);
    keyGroup->addWidget(m_keyField);
    m_keyCaption = new SettingsLabel(keyCaption(m_source), 11, QFont::Normal, PLColorToken::ink4Text, this);
    keyGroup->addWidget(m_keyCaption);
    m_keyError = SettingsPage::wrapping(QString(), 11, PLColorToken::recText, this);
    m_keyError->setObjectName(QStringLiteral("keyError"));
    keyGroup->addWidget(m_keyError);
    layout->addLayout(keyGroup);

    m_models = new ModelListBlock(tr("Fetch available models"), engineName(m_source), this);
    layout->addWidget(m_models);

    // textEdited fires for the user's typing but not for setText, so refresh can write the field
    // without feeding the editor its own text back.
    connect(m_keyField, &QLineEdit::textEdited, &m_keyEditor, &ApiKeyEditor::edit);
    // editingFinished comes on Return or loss of focus, so leaving the field commits the key.
    connect(m_keyField, &QLineEdit::editingFinished, &m_keyEditor, &ApiKeyEditor::commit);
    connect(&m_keyEditor, &ApiKeyEditor::textChanged, this, &CloudCredentialsSection::refresh);
    connect(&m_keyEditor, &ApiKeyEditor::errorChanged, this, &CloudCredentialsSection::refresh);
    connect(m_models, &ModelListBlock::fetchRequested, this, &CloudCredentialsSection::fetch);
    connect(m_models, &ModelListBlock::modelChosen, this, &CloudCredentialsSection::chooseModel);
    connect(&m_state, &SettingsViewState::modelsChanged, this, &CloudCredentialsSection::refresh);
    connect(&m_state, &SettingsViewState::loadingModelsChanged, this, &CloudCredentialsSection::refresh);
    connect(&m_state, &SettingsViewState::modelsErrorChanged, this, &CloudCredentialsSection::refresh);
    // Both model settings are watched whichever engine is shown; refresh reads only the one for
    // m_source, so a change to the other leaves the picked model as it was.
    connect(&m_state.settings(), &AppSettings::openAIModelChanged, this, &CloudCredentialsSection::refresh);
    connect(&m_state.settings(), &AppSettings::anthropicModelChanged, this, &CloudCredentialsSection::refresh);
    refresh();
}

QWidget *CloudCredentialsSection::modelBlock() const { return m_models; }
BusyButton *CloudCredentialsSection::fetchButton() const { return m_models->fetchButton(); }
ModelPicker *CloudCredentialsSection::picker() const { return m_models->picker(); }
QWidget *CloudCredentialsSection::pickerRow() const { return m_models->pickerRow(); }
SettingsLabel *CloudCredentialsSection::countLabel() const { return m_models->countLabel(); }
SettingsLabel *CloudCredentialsSection::errorLabel() const { return m_models->errorLabel(); }

// The source is stored before the key editor switches keys, so a refresh set off by setKey already
// reads the new engine's models. The refresh at the end brings the field and list up to date even
// if no signal came.
void CloudCredentialsSection::setSource(Source source)
{
    m_source = source;
    m_keyEditor.setKey(source == Source::anthropic ? ApiKeyEditor::Key::anthropic : ApiKeyEditor::Key::openAI);
    m_caption->setText(caption(source));
    m_keyCaption->setText(keyCaption(source));
    refresh();
}

QString CloudCredentialsSection::caption(Source source)
{
    return source == Source::anthropic ? QStringLiteral("ANTHROPIC CREDENTIALS") : QStringLiteral("OPENAI CREDENTIALS");
}

QString CloudCredentialsSection::keyCaption(Source source)
{
    return source == Source::anthropic
        ? QStringLiteral("Used only when Claude is selected. Stored in the system keyring.")
        : QStringLiteral("Used only when OpenAI is selected. Stored in the system keyring.");
}

QString CloudCredentialsSection::engineName(Source source)
{
    return source == Source::anthropic ? QStringLiteral("Anthropic") : QStringLiteral("OpenAI");
}

void CloudCredentialsSection::refresh()
{
    const QString key = m_keyEditor.text();
    // Only a differing text is set, so typing keeps the cursor where it is.
    if (m_keyField->text() != key)
        m_keyField->setText(key);
    m_keyError->setText(m_keyEditor.error());
    m_keyError->setVisible(!m_keyEditor.error().isEmpty());

    // The model block follows the editor's current text, so clearing the field hides it.
    m_models->setVisible(!key.isEmpty());
    const AppSettings &settings = m_state.settings();
    m_models->setEngineName(engineName(m_source));
    // The list, the error and the chosen-for-you mark are asked for per engine, but the loading
    // flag takes no source: a fetch in progress shows for whichever engine is on screen.
    m_models->showModels(m_state.models(m_source),
                         m_source == Source::anthropic ? settings.anthropicModel() : settings.openAIModel(),
                         m_state.loadingModels(), m_state.modelsError(m_source), m_state.chosenForYou(m_source));
}

void CloudCredentialsSection::fetch()
{
    // The key just typed is stored before the fetch reads it.
    m_keyEditor.commit();
    m_state.startModelFetch(m_source);
}

// Writes only the setting; the picker catches up when the setting's change signal leads back to
// refresh.
void CloudCredentialsSection::chooseModel(const QString &id)
{
    AppSettings &settings = m_state.settings();
    if (m_source == Source::anthropic)
        settings.setAnthropicModel(id);
    else
        settings.setOpenAIModel(id);
}
