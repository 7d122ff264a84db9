/*
 * Sets its text in upper case in a small, spaced mono font, and gives the chip base class a colour
 * set that depends on the tone.
 */
#include "onboarding/OnbTag.h"

#include "design/MenuFont.h"
#include "design/PLColor.h"

namespace {
QFont tagFont()
{
    QFont font = MenuFont::mono(9, QFont::DemiBold);
    // Adds 0.9 between letters, a tenth of the font size.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.9);
    return font;
}
} // namespace

OnbTag::OnbTag(const QString &text, Tone tone, QWidget *parent)
    : OnbChip(text.toUpper(), tagFont(), parent), m_tone(tone)
{
}

OnbChip::Colors OnbTag::colors() const
{
    switch (m_tone) {
    case Tone::strong:
        return {PLColor::inkOn(PLColorToken::ink1), PLColor::ink1(), Qt::transparent};
    case Tone::soft:
        return {PLColor::ink3Text(), PLColor::bgSunken(), PLColor::line1()};
    case Tone::ok:
        return {PLColor::okText(), PLColor::okSoft(), Qt::transparent};
    case Tone::warn:
        break;
    }
    // Serves `warn` and keeps a return on every path; the fill is the warn colour at 12 %.
    return {PLColor::warnText(), PLColor::withOpacity(PLColor::warn(), 0.12), Qt::transparent};
}
