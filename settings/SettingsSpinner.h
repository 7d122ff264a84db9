#pragma once

#include <QWidget>

// A small indeterminate spinner: an arc that turns while it is shown (and
// stands still when animations are off, for tests and screenshots).
class SettingsSpinner : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsSpinner(int side = 16, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    int m_side;
    int m_angle = 0;
    int m_timer = 0;
};
