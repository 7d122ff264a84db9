#pragma once

#include <QFont>

#include "design/PLTextStyle.h"

class QWidget;

// Gives content one of the text styles: its font (family, size, weight),
// its tracking and its line spacing.
//
//     label->setFont(PLTextStyleModifier(PLTextStyle::uiSmall).font());
//     PLTextStyleModifier(PLTextStyle::sidebarItem).apply(widget);
//
// Line spacing needs a text layout that honours it: PLTextLabel does, a
// plain QLabel takes the font and tracking only.
class PLTextStyleModifier
{
public:
    explicit PLTextStyleModifier(PLTextStyle style)
        : m_style(style)
    {
    }

    PLTextStyle style() const { return m_style; }
    PLTextStyleMetrics metrics() const { return PLTextStyleMetrics::of(m_style); }

    // The style's font with its tracking applied as letter spacing.
    QFont font() const;
    QFont font(const PLFont::Families &families) const;

    // Extra space between lines so that lines of `font` lie the style's line
    // height apart. The designed lineSpacing() assumes a font whose own line
    // height is 1.2 x size; this measures the real font instead, never below 0.
    qreal leading(const QFont &font) const;

    // Sets the font on any widget; a PLTextLabel takes the whole style.
    void apply(QWidget *widget) const;

private:
    PLTextStyle m_style;
};
