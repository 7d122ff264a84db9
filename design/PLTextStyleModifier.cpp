/*
 * Turns a style's design values into a font and, measured against a real font, into the leading
 * that wrapped lines need.
 */
#include "design/PLTextStyleModifier.h"

#include "design/PLExactFont.h"
#include <QWidget>
#include <algorithm>

#include "design/PLTextLabel.h"

QFont PLTextStyleModifier::font() const
{
    return font(PLFont::installed());
}

QFont PLTextStyleModifier::font(const PLFont::Families &families) const
{
    const PLTextStyleMetrics m = metrics();
    QFont f = PLFont::make(m.family, m.size, m.weight, families);
    // Absolute spacing adds the tracking as a length; percentage spacing would scale each
    // character's advance instead.
    f.setLetterSpacing(QFont::AbsoluteSpacing, m.tracking);
    return f;
}

qreal PLTextStyleModifier::leading(const QFont &font) const
{
    return std::max<qreal>(0.0, metrics().lineHeight - PLExactFont(font).lineSpacing());
}

void PLTextStyleModifier::apply(QWidget *widget) const
{
    if (auto *label = qobject_cast<PLTextLabel *>(widget)) {
        label->setTextStyle(m_style);
        return;
    }
    widget->setFont(font());
}
