#pragma once

#include <QAbstractButton>

#include "design/PLTextStyle.h"

// Base of the design system's custom-painted buttons (PLSecondaryButton,
// PLFilledButton, PLFooterIconButton). It is a QAbstractButton, so clicked(),
// shortcuts, setCheckable(), tool tips and keyboard activation work as usual.
//
// Looks by state: a button is "pressed" while the mouse button is held on it
// (isDown()); the styles do not react to the pointer merely hovering. A
// disabled button draws at reduced opacity and takes no clicks. The whole
// rectangle takes clicks, also where nothing is drawn. Focus reached with the
// keyboard shows as an accent ring along the button's outline.
class PLButton : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr qreal kDisabledOpacity = 0.4;

    explicit PLButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    // Corner radius of the button's outline (for the focus ring).
    virtual qreal cornerRadius() const = 0;
    // Draws the button in its current state; opacity for disabled is already set.
    virtual void paintButton(QPainter &painter) = 0;

    // One line of text centred in `rect`.
    static void drawCenteredText(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
                                 const QColor &color);
    static QSizeF textSize(const QString &text, const QFont &font);

private:
    bool m_keyboardFocus = false;
};
