#pragma once

#include <QWidget>

#include <functional>

class ClaudeDesktopConnector;
class DefaultsStore;
class QAbstractButton;
class SettingsFilledButton;
class SettingsLabel;

// The Assistant page: hands the program's read-only library extension to
// Claude Desktop. Shows whether Claude Desktop and the extension bundle were
// found (with a way to get or choose each), the add and open buttons and the
// last installation error. Detection and hand-over belong to the connector.
class AssistantTab : public QWidget
{
    Q_OBJECT

public:
    // Asks for the bundle file; an empty string means cancelled.
    using FileChooser = std::function<QString(QWidget *parent)>;

    AssistantTab(ClaudeDesktopConnector &connector, DefaultsStore &defaults, QWidget *parent = nullptr);

    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

    SettingsFilledButton *addButton() const { return m_add; }
    QAbstractButton *openButton() const { return m_open; }
    QAbstractButton *getClaudeButton() const { return m_getClaude; }
    QAbstractButton *chooseButton() const { return m_choose; }
    SettingsLabel *claudeDetail() const { return m_claudeDetail; }
    SettingsLabel *bundleDetail() const { return m_bundleDetail; }
    QWidget *errorRow() const { return m_errorRow; }
    SettingsLabel *errorText() const { return m_errorText; }

    static QString downloadPage();
    void chooseExtensionFile();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    ClaudeDesktopConnector &m_connector;
    DefaultsStore &m_defaults;
    FileChooser m_chooseFile;
    QWidget *m_claudeMark;
    SettingsLabel *m_claudeDetail;
    QAbstractButton *m_getClaude;
    QWidget *m_bundleMark;
    SettingsLabel *m_bundleDetail;
    QAbstractButton *m_choose;
    SettingsFilledButton *m_add;
    QAbstractButton *m_open;
    QWidget *m_errorRow;
    SettingsLabel *m_errorText;
};
