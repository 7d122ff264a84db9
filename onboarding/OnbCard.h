#pragma once

#include <functional>

#include "design/MenuButton.h"

class QVBoxLayout;

// A selectable card of a step: its content stacked (spacing 6, padding 14) on
// an elevated plate, outlined in ink when selected. With a tap action the
// whole card is one button (click, Space or Return); without one it takes no
// clicks and no focus.
class OnbCard : public MenuButton
{
    Q_OBJECT

public:
    OnbCard(bool selected, std::function<void()> onTap, QWidget *parent = nullptr);

    // The card's content goes here.
    QVBoxLayout *contentLayout() const { return m_layout; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isTappable() const { return bool(m_onTap); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_selected;
    std::function<void()> m_onTap;
    QVBoxLayout *m_layout;
};
