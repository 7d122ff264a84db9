#pragma once

#include <QWidget>

#include "design/PLColorToken.h"

// A short upper-case tag beside a title ("BETA", "RECOMMENDED"): the text in
// eyebrowSm type and the given colour (its text token for rec, ok, warn and
// info, deep enough for 4.5:1), 8 x 3 pt of padding, on the colour itself at
// 12 % opacity, corner radius 4.
//
//     auto *pill = new PLPill(tr("Beta"), PLColorToken::warn);
class PLPill : public QWidget
{
    Q_OBJECT

public:
    PLPill(const QString &text, PLColorToken color, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    PLColorToken color() const { return m_color; }
    void setColor(PLColorToken color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr qreal kPaddingH = 8;
    static constexpr qreal kPaddingV = 3;
    static constexpr qreal kRadius = 4;
    static constexpr qreal kTintOpacity = 0.12;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    PLColorToken m_color;
};
