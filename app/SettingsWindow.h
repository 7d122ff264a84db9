#pragma once

#include <QWidget>

class AppSettings;
class QCheckBox;
class QLabel;
class UpdateService;

// The settings window. For now it holds the about section (version, the
// update checks); the other settings screens come later and say so.
class SettingsWindow : public QWidget
{
    Q_OBJECT

public:
    SettingsWindow(AppSettings &settings, UpdateService &updates, QWidget *parent = nullptr);

    AppSettings &settings() const { return m_settings; }
    QCheckBox *automaticChecks() const { return m_automatic; }
    QString lastCheckText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    AppSettings &m_settings;
    UpdateService &m_updates;
    QCheckBox *m_automatic = nullptr;
    QLabel *m_lastCheck = nullptr;
};
