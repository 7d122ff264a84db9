#pragma once

#include <QAbstractButton>

// Base of the tray panel's and the onboarding's own buttons: the whole
// rectangle takes the click, Return and Enter click like Space, and the
// pointer over it (hover) or keyboard focus reached with Tab are tracked so
// the button can show them; changes switch at once, without a fade.
class MenuButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit MenuButton(QWidget *parent = nullptr);

    bool isHovering() const { return m_hovering; }
    bool hasKeyboardFocus() const { return m_keyboardFocus; }

protected:
    // Called after the hover or keyboard-focus state changed.
    virtual void highlightChanged() {}
    // The row highlight: bgHover in a rounded rectangle that stops `inset`
    // points short of the left and right edges.
    void paintRowHighlight(QPainter &painter, qreal inset, qreal radius) const;
    // An accent ring inside the outline, for keyboard focus on filled buttons.
    void paintFocusRing(QPainter &painter, qreal radius) const;

    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    void setStates(bool hovering, bool keyboardFocus);

    bool m_hovering = false;
    bool m_keyboardFocus = false;
};
