/*
 * Forwards to PLFont::make() for the sans and mono families, adding absolute letter spacing when a
 * tracking is given.
 */
#include "design/MenuFont.h"

#include "design/PLFont.h"

QFont MenuFont::system(qreal size, QFont::Weight weight, qreal tracking)
{
    QFont font = PLFont::make(PLFontFamily::Sans, size, weight);
    if (tracking != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

QFont MenuFont::mono(qreal size, QFont::Weight weight)
{
    return PLFont::make(PLFontFamily::Mono, size, weight);
}
