#pragma once

#include <QWidget>

class QCheckBox;
class SettingsLabel;

// A switch of the settings pages: a check box titled in the UI font
// (12.5 pt, ink1) with a smaller line of explanation under its title.
class SettingsToggle : public QWidget
{
    Q_OBJECT

public:
    SettingsToggle(const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    QCheckBox *box() const { return m_box; }
    SettingsLabel *subtitle() const { return m_subtitle; }
    bool isChecked() const;
    // Shows a value without reporting it as the user's choice.
    void setValue(bool checked);

Q_SIGNALS:
    // The user turned it on or off.
    void toggled(bool checked);

private:
    QCheckBox *m_box;
    SettingsLabel *m_subtitle;
};
