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
    void showModels(const QList<LLMModelInfo> &models, const QString &selectedId, bool loading,
              const std::optional<QString> &error);

    BusyButton *fetchButton() const { return m_fetch; }
    SettingsLabel *countLabel() const { return m_count; }
    SettingsLabel *errorLabel() const { return m_error; }
    ModelPicker *picker() const { return m_picker; }
    QWidget *pickerRow() const { return m_pickerRow; }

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
};
