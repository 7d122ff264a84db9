#pragma once

#include <QWidget>

#include "settings/SettingsViewState.h"

class ApiKeyEditor;
class BusyButton;
class ModelListBlock;
class ModelPicker;
class PLTextLabel;
class QLineEdit;
class SettingsLabel;

// The cloud notes engine's key and model, below the engine cards while
// OpenAI or Claude is chosen: the masked key field (stored when editing
// finishes or typing pauses; never shown back in clear), and once it holds a
// key, "Fetch available models", the count, the fetch error and the picker.
class CloudCredentialsSection : public QWidget
{
    Q_OBJECT

public:
    CloudCredentialsSection(SettingsViewState &state, ApiKeyEditor &keyEditor, QWidget *parent = nullptr);

    // The engine shown, from the chosen provider.
    SettingsViewState::ModelSource source() const { return m_source; }
    void setSource(SettingsViewState::ModelSource source);

    QLineEdit *keyField() const { return m_keyField; }
    QWidget *modelBlock() const;
    BusyButton *fetchButton() const;
    ModelPicker *picker() const;
    QWidget *pickerRow() const;
    SettingsLabel *countLabel() const;
    SettingsLabel *errorLabel() const;
    SettingsLabel *keyErrorLabel() const { return m_keyError; }

    static QString caption(SettingsViewState::ModelSource source);
    static QString keyCaption(SettingsViewState::ModelSource source);
    static QString engineName(SettingsViewState::ModelSource source);

private:
    void refresh();
    void fetch();
    void chooseModel(const QString &id);

    SettingsViewState &m_state;
    ApiKeyEditor &m_keyEditor;
    SettingsViewState::ModelSource m_source = SettingsViewState::ModelSource::openAI;
    PLTextLabel *m_caption;
    QLineEdit *m_keyField;
    SettingsLabel *m_keyCaption;
    SettingsLabel *m_keyError;
    ModelListBlock *m_models;
};
