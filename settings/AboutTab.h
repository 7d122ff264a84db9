#pragma once

#include <QWidget>

class LocaleDateFormatter;
class PLSwitch;
class SettingsToggle;
class SettingsLabel;
class SettingsLinkButton;
class UpdateService;

// The About page: what the program does, its version and build, the update
// checks (automatic checks, "Check Now", when it last checked) and the
// website and feedback links.
class AboutTab : public QWidget
{
    Q_OBJECT

public:
    explicit AboutTab(UpdateService &updates, QWidget *parent = nullptr);

    PLSwitch *automaticChecks() const;
    SettingsLinkButton *checkNow() const { return m_checkNow; }
    SettingsLinkButton *websiteLink() const { return m_website; }
    SettingsLinkButton *feedbackLink() const { return m_feedback; }
    // "Last checked <date>", or empty before the first check.
    QString lastCheckText() const;

    static QString versionText();
    static QString feedbackMailto();
    // The settings window's shared date style: medium date, no time.
    static const LocaleDateFormatter &settingsDateFormatter();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    UpdateService &m_updates;
    SettingsToggle *m_automatic;
    SettingsLinkButton *m_checkNow;
    SettingsLabel *m_lastCheck;
    SettingsLinkButton *m_website;
    SettingsLinkButton *m_feedback;
};
