#pragma once

#include <QWidget>

class AppSettings;
class PLTextLabel;
class SettingsLinkButton;
class SettingsToggle;
class UsagePreviewBox;

// The Privacy page: what leaves this computer (true for the engines chosen
// now), the opt-in for anonymous usage statistics, the exact values the
// daily event would carry, and the privacy policy.
class PrivacyTab : public QWidget
{
    Q_OBJECT

public:
    explicit PrivacyTab(AppSettings &settings, QWidget *parent = nullptr);

    PLTextLabel *summary() const { return m_summary; }
    SettingsToggle *statisticsSwitch() const { return m_switch; }
    UsagePreviewBox *preview() const { return m_preview; }
    SettingsLinkButton *policyLink() const { return m_policy; }

    static QString policyAddress();

private:
    void refresh();

    AppSettings &m_settings;
    PLTextLabel *m_summary;
    SettingsToggle *m_switch;
    UsagePreviewBox *m_preview;
    SettingsLinkButton *m_policy;
};
