#pragma once

#include <QWidget>

class PLSwitch;
class SettingsLabel;

// A switch of the settings pages: its title in the UI font (12.5 pt, ink1)
// with a smaller line of explanation under it, and the design system's
// switch at the row's trailing edge.
class SettingsToggle : public QWidget
{
    Q_OBJECT

public:
    // An empty subtitle shows no second line.
    SettingsToggle(const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    PLSwitch *box() const { return m_box; }
    SettingsLabel *title() const { return m_title; }
    SettingsLabel *subtitle() const { return m_subtitle; }
    bool isChecked() const;
    // Shows a value without reporting it as the user's choice.
    void setValue(bool checked);

Q_SIGNALS:
    // The user turned it on or off.
    void toggled(bool checked);

protected:
    // The title and its explanation flip the switch too, as a check box's text does.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    PLSwitch *m_box;
    SettingsLabel *m_title;
    SettingsLabel *m_subtitle;
};
