/*
 * Sets up a MenuLabel with a monospaced font of size 11, its letters 0.22 pixels further apart.
 */
#include "onboarding/OnbMeta.h"

#include "design/MenuFont.h"

namespace {
QFont metaFont()
{
    QFont font = MenuFont::mono(11);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.22);
    return font;
}
} // namespace

OnbMeta::OnbMeta(const QString &text, QWidget *parent) : MenuLabel(text, metaFont(), PLColorToken::ink3Text, parent)
{
}
