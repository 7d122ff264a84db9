#pragma once

#include "design/PLButton.h"

// The feedback prompt's two actions, 34 high with 16 of padding each side:
// "Maybe later" (ink2 on bgElevated with a hairline border) and the send
// button (bgWindow on ink1; drawn at reduced opacity while disabled).
class FeedbackActionButton : public PLButton
{
    Q_OBJECT

public:
    enum Kind { Secondary, Primary };

    static constexpr int kHeight = 34;
    static constexpr qreal kPaddingH = 16;
    static constexpr qreal kRadius = 8;
    static constexpr qreal kBorderWidth = 0.5;
    static constexpr qreal kTextSize = 13;

    FeedbackActionButton(Kind kind, const QString &text, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    QSize sizeHint() const override;

protected:
    void paintButton(QPainter &painter) override;
    qreal cornerRadius() const override { return kRadius; }

private:
    QFont labelFont() const;

    Kind m_kind;
};
