#pragma once

#include "design/PLSecondaryButton.h"

class SettingsSpinner;

// A secondary button that, while busy, is disabled and shows a small spinner
// in place of its title (keeping its width).
class BusyButton : public PLSecondaryButton
{
    Q_OBJECT

public:
    explicit BusyButton(const QString &text, QWidget *parent = nullptr);

    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);

protected:
    void paintButton(QPainter &painter) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    SettingsSpinner *m_spinner;
    bool m_busy = false;
};
