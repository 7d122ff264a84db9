#pragma once

#include "design/PLButton.h"

// The shape shared by the rows of the smart-list block: 12 pt of padding left
// and right and 6 above and below, a 10 pt empty box, an 18 pt wide frame for
// the icon, then the title, 4 pt apart; a background of corner radius 6 in
// bgSelected while active, else bgHover under the pointer. The whole row
// takes clicks.
class SidebarNavRow : public PLButton
{
    Q_OBJECT

public:
    static constexpr qreal kPaddingH = 12;
    static constexpr qreal kPaddingV = 6;
    static constexpr qreal kBox = 10;
    static constexpr qreal kIconFrame = 18;
    static constexpr qreal kSpacing = 4;
    static constexpr qreal kRadius = 6;

    explicit SidebarNavRow(QWidget *parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    bool isHovering() const { return m_hovering; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // Draws the icon centred in `frame`, the title from `titleLeft`.
    virtual void paintContent(QPainter &painter, const QRectF &iconFrame, qreal titleLeft) = 0;
    virtual qreal contentHeight() const = 0;

    void paintButton(QPainter &painter) override;
    qreal cornerRadius() const override { return kRadius; }
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_active = false;
    bool m_hovering = false;
};
