#pragma once

#include "design/PLButton.h"

// The secondary action: label in sidebarItem type and ink2, 14 x 7 pt of
// padding, on an elevated fill (bgHover while pressed) with a 1 pt line2
// border, corner radius 8.
//
//     auto *dismiss = new PLSecondaryButton(tr("Don't record"));
//     connect(dismiss, &QAbstractButton::clicked, this, &Prompt::dismiss);
class PLSecondaryButton : public PLButton
{
    Q_OBJECT

public:
    explicit PLSecondaryButton(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;

    static constexpr qreal kPaddingH = 14;
    static constexpr qreal kPaddingV = 7;
    static constexpr qreal kRadius = 8;
    static constexpr qreal kBorderWidth = 1;

protected:
    void paintButton(QPainter &painter) override;
    qreal cornerRadius() const override { return kRadius; }
};
