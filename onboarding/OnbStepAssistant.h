#pragma once

#include <QWidget>

class ClaudeDesktopConnector;
class MenuLabel;
class MenuSymbol;
class OnbBody;
class OnbPrimaryButton;
class OnboardingState;

// The optional assistant step, shown only while Claude Desktop is installed:
// what the extension does, whether Claude Desktop and the extension bundle
// were found, and "Add to Claude", which hands the bundle to Claude Desktop.
// It never holds the flow up and writes no setting; the shared connector
// does the work and keeps its last error (the settings page shows it too).
class OnbStepAssistant : public QWidget
{
    Q_OBJECT

public:
    OnbStepAssistant(OnboardingState &state, ClaudeDesktopConnector &connector, QWidget *parent = nullptr);

    // The status lines' texts for what was found.
    static QString appLine(bool found);
    static QString bundleLine(bool found);
    // The connector's last error as this page words it.
    static QString errorText(const QString &connectorError);

    OnbBody *body() const { return m_body; }
    MenuLabel *appText() const { return m_appText; }
    MenuLabel *bundleText() const { return m_bundleText; }
    MenuSymbol *appMark() const { return m_appMark; }
    MenuSymbol *bundleMark() const { return m_bundleMark; }
    OnbPrimaryButton *addButton() const { return m_add; }
    MenuLabel *errorLine() const { return m_error; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void follow();

    ClaudeDesktopConnector &m_connector;
    OnbBody *m_body = nullptr;
    MenuSymbol *m_appMark = nullptr;
    MenuLabel *m_appText = nullptr;
    MenuSymbol *m_bundleMark = nullptr;
    MenuLabel *m_bundleText = nullptr;
    OnbPrimaryButton *m_add = nullptr;
    OnbPrimaryButton *m_next = nullptr;
    MenuLabel *m_error = nullptr;
};
