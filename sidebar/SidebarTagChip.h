#pragma once

#include "design/PLButton.h"

// One tag of the library as a small capsule, "#" and the tag: accent on
// accentSoft when it is the chosen tag, else ink2 on bgSunken (bgHover under
// the pointer).
class SidebarTagChip : public PLButton
{
    Q_OBJECT

public:
    static constexpr qreal kPaddingH = 8;
    static constexpr qreal kPaddingV = 3;
    static constexpr qreal kFontSize = 11;

    SidebarTagChip(const QString &tag, bool isSelected, QWidget *parent = nullptr);

    QString tag() const { return m_tag; }
    bool isSelected() const { return m_selected; }
    bool isHovering() const { return m_hovering; }
    QColor background() const;

    QSize sizeHint() const override;

protected:
    qreal cornerRadius() const override { return height() / 2.0; }
    void paintButton(QPainter &painter) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QFont font() const;

    QString m_tag;
    bool m_selected;
    bool m_hovering = false;
};
