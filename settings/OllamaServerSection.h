#pragma once

#include <QWidget>

#include "settings/SettingsViewState.h"

class BusyButton;
class ModelListBlock;
class ModelPicker;
class QLineEdit;
class SettingsLabel;

// The local Ollama server below the engine cards while Ollama is chosen: its
// address (stored as typed; Return asks the server), a warning when the
// address would carry meetings unencrypted to another machine, "Detect
// installed models" with the count, the fetch error, then the picker and the
// fixed memory guide once the server listed models.
class OllamaServerSection : public QWidget
{
    Q_OBJECT

public:
    explicit OllamaServerSection(SettingsViewState &state, QWidget *parent = nullptr);

    QLineEdit *addressField() const { return m_address; }
    BusyButton *detectButton() const;
    ModelPicker *picker() const;
    QWidget *pickerRow() const;
    QWidget *memoryGuide() const { return m_guide; }
    SettingsLabel *countLabel() const;
    SettingsLabel *errorLabel() const;
    SettingsLabel *unencryptedWarning() const { return m_unencrypted; }

    static QString defaultAddress();
    static QString unencryptedWarningText();

private:
    void refresh();

    SettingsViewState &m_state;
    QLineEdit *m_address;
    SettingsLabel *m_unencrypted;
    ModelListBlock *m_models;
    QWidget *m_guide;
};
