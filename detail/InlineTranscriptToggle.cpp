/*
 * Draws a symbol whose colour, tooltip and accessible name follow one flag, which changes through
 * setPaneVisible and not by a click here.
 */
#include "detail/InlineTranscriptToggle.h"

#include <QPainter>

#include "design/PLColor.h"
#include "design/PLSymbol.h"

InlineTranscriptToggle::InlineTranscriptToggle(QWidget *parent) : PLButton(parent)
{
    setObjectName(QStringLiteral("inlineTranscriptToggle"));
    setFixedSize(kSide, kSide);
    // The flag starts as true, so without this the next call would return early and leave the
    // tooltip and accessible name unset.
    m_visible = false;
    setPaneVisible(true);
}

void InlineTranscriptToggle::setPaneVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    const QString text = visible ? tr("Hide transcript") : tr("Show transcript");
    setToolTip(text);
    setAccessibleName(text);
    update();
}

void InlineTranscriptToggle::paintButton(QPainter &painter)
{
    PLSymbol::paint(&painter, rect(), QStringLiteral("sidebar.right"), kSymbolSize,
                    m_visible ? PLColor::ink2() : PLColor::ink4());
}
