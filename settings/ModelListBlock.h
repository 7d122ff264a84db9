#pragma once

#include <QWidget>

#include <optional>

#include "notes_engines/LLMModelInfo.h"

class BusyButton;
class ModelPicker;
class SettingsLabel;

// What the cloud and Ollama sections share under their address or key: the
// fetch button (a spinner while any fetch runs) with the model count, the
// fetch error line, and the grouped "Model" picker once models were listed.
class ModelListBlock : public QWidget
{
    Q_OBJECT

public:
    ModelListBlock(const QString &fetchTitle, const QString &engineName, QWidget *parent = nullptr);

    void setEngineName(const QString &engineName) { m_engineName = engineName; }
    // `chosenForYou`: the model chosen on the person's behalf when the list
    // arrived (empty when none was); while it is still the selected one, a
    // line under the picker says so.
    void showModels(const QList<LLMModelInfo> &models, const QString &selectedId, bool loading,
                    const std::optional<QString> &error, const QString &chosenForYou = QString());
    static QString chosenForYouText(const QString &id);

    BusyButton *fetchButton() const { return m_fetch; }
    SettingsLabel *countLabel() const { return m_count; }
    SettingsLabel *errorLabel() const { return m_error; }
    ModelPicker *picker() const { return m_picker; }
    QWidget *pickerRow() const { return m_pickerRow; }
    SettingsLabel *chosenLabel() const { return m_chosen; }

Q_SIGNALS:
    void fetchRequested();
    void modelChosen(const QString &id);

private:
    QString m_engineName;
    BusyButton *m_fetch;
    SettingsLabel *m_count;
    SettingsLabel *m_error;
    ModelPicker *m_picker;
    QWidget *m_pickerRow;
    SettingsLabel *m_chosen;
};
