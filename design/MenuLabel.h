#pragma once

#include <QLabel>

#include "design/PLColorToken.h"

// A text in one of MenuFont's fonts and a colour token (repainted on a
// light/dark switch). Plain text only. One line cut with "…" when elided,
// else wrapping at word boundaries when word wrap is on.
class MenuLabel : public QLabel
{
    Q_OBJECT

public:
    MenuLabel(const QString &text, const QFont &font, PLColorToken color, QWidget *parent = nullptr);

    PLColorToken colorToken() const { return m_color; }
    void setColorToken(PLColorToken color);
    // Draws the colour at this opacity (0..1).
    void setTextOpacity(qreal opacity);
    QColor resolvedColor() const;

    bool isElided() const { return m_elided; }
    void setElided(bool elided);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void restyle();

    PLColorToken m_color;
    qreal m_opacity = 1.0;
    bool m_elided = false;
};
