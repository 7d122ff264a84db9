#pragma once

#include <QFont>
#include <QString>

class QPainter;
class QPointF;

// Measures and draws a font at its exact, possibly fractional, size.
//
// Qt's font engines load whole pixel sizes only: a QFont asked for 12.5 px
// renders and measures at 13. The design system's 12.5, 15.5 and 10.5 pt
// styles therefore shape text at a whole multiple of the size (25 px) and
// draw it scaled back (by 1/2), which renders the true 12.5 px outlines.
// Whole sizes are used as they are.
//
//     const PLExactFont text(PLTextStyleModifier(PLTextStyle::sidebarItem).font());
//     const qreal w = text.horizontalAdvance(title);
//     text.draw(painter, {x, y + text.ascent()}, title);
//
// Every length in and out is in logical pixels at the design size.
class PLExactFont
{
public:
    explicit PLExactFont(const QFont &font);

    // The design size in logical pixels (1 pt = 1 px).
    qreal size() const { return m_size; }
    // Factor the shaping font is enlarged by; the painter scales by its inverse.
    int factor() const { return m_factor; }
    // The enlarged font that text is shaped with (for QTextLayout users).
    const QFont &shapingFont() const { return m_shaping; }

    qreal ascent() const;
    qreal descent() const;
    qreal height() const;      // ascent + descent
    qreal lineSpacing() const; // the font's own distance between baselines
    qreal horizontalAdvance(const QString &text) const;
    QString elidedText(const QString &text, Qt::TextElideMode mode, qreal width) const;

    // Draws `text` with its baseline starting at `baseline`, in the painter's pen.
    void draw(QPainter &painter, const QPointF &baseline, const QString &text) const;

private:
    qreal m_size;
    int m_factor;
    QFont m_shaping;
};
