#include "design/PLColor.h"

namespace {

struct TokenValue {
    const char *assetName;
    QRgb light;
    QRgb dark;
};

// The colour table of the design system, in PLColorToken order.
constexpr std::array<TokenValue, kPLColorTokenCount> kTokens = {{
    {"bgApp", 0xF3F2EE, 0x131312},
    {"bgWindow", 0xFBFAF7, 0x1A1A18},
    {"bgSidebar", 0xF0EEE9, 0x171715},
    {"bgSunken", 0xEEECE7, 0x121211},
    {"bgElevated", 0xFFFFFF, 0x242422},
    {"bgSelected", 0xE5E2DB, 0x2F2E2B},
    {"bgHover", 0xEBE8E2, 0x2A2927},
    {"ink1", 0x1C1B19, 0xEDEBE6},
    {"ink2", 0x4A4843, 0xC3C0B9},
    {"ink3", 0x77746D, 0x8F8C85},
    // Grey text. ink3 and ink4 stay for symbols, rings and lines, where 3:1
    // is enough; as text they read only 3.6:1 and 2.0:1 on a selected row
    // (2.3:1 for ink4 in the dark scheme). ink4Text is the least deepening of
    // ink4 whose text, as drawn, reads 4.5:1 wherever it sits: on a selected
    // row, and a lone thin digit (a search count) on the sidebar, whose
    // strokes never reach their full colour. ink3Text stands halfway between
    // it and ink2 on a selected row, so the three text greys keep their order.
    {"ink3Text", 0x57544F, 0xACAAA4},
    {"ink4", 0xA6A39B, 0x66645F},
    {"ink4Text", 0x646159, 0x97958F},
    {"plLine1", 0xE6E3DD, 0x2B2A28},
    {"plLine2", 0xD6D2CA, 0x3B3A37},
    {"plAccent", 0x3B5BDB, 0x7C93F2},
    {"plAccentSoft", 0xE7ECFC, 0x232B46},
    {"plRec", 0xE5484D, 0xFF6369},
    // Red text, 4.5:1 or more wherever red text sits. The light scheme's rec
    // reads 3.9:1 on white and 3.4:1 on the sidebar; this deeper red of the
    // same hue still reads 4.6:1 on the darkest of those surfaces, the REC
    // badge's rec tint over the footer. The dark scheme's rec already reads
    // 5.0:1 or more on the surfaces its text sits on.
    {"plRecText", 0xBB2A2E, 0xFF6369},
    // Green and amber marks (status dots, done checks, warning triangles)
    // stand out 3:1 from their darkest surface in the light scheme, a
    // selected row (the amber also on its own banner tint): the least
    // deepening of the earlier #2F9E5B and #D9822B that does (those read
    // 2.6:1 and 2.3:1 there, the amber 2.9:1 even on white).
    {"plOk", 0x2C9354, 0x4CC38A},
    // Green text ("Saved", "live", "Granted", "Ollama detected", the
    // RECOMMENDED badges). The light scheme's ok reads 3.0-3.9:1 on the
    // surfaces and tints it sits on; this deeper green of the same hue reads
    // 4.5:1 on the darkest of them, an ok pill on a hovered engine card. The
    // dark scheme's ok reads 5.6:1 or more there.
    {"plOkText", 0x216D3F, 0x4CC38A},
    {"plOkSoft", 0xE3F4E9, 0x1B3326},
    {"plWarn", 0xBB6E22, 0xF0A04B},
    // Amber text ("Checking for Ollama…", the unencrypted-address warning,
    // the Beta pill and warning tags). The light scheme's warn reads only
    // 3.0-3.9:1; this deeper amber reads 4.5:1 on its darkest surface, a
    // warn pill's tint over the window. The dark scheme's warn reads 5.8:1
    // or more.
    {"plWarnText", 0x995A1C, 0xF0A04B},
    {"plInfo", 0x2F7FD1, 0x5EA6F0},
    // Blue status text: the running step of the processing strip, whose chip
    // lays its info tint over the strip's. There info reads 3.0:1 in the light
    // scheme and 4.4:1 in the dark one; a deeper blue (light) and a slightly
    // lighter one (dark) of the same hue read 4.5:1.
    {"plInfoText", 0x2361A0, 0x64AAF0},
    {"spk1", 0x4C6EF5, 0x748FFC},
    {"spk2", 0xE8590C, 0xFF922B},
    {"spk3", 0x2B8A3E, 0x51CF66},
    {"spk4", 0xAE3EC9, 0xDA77F2},
    {"spk5", 0x1098AD, 0x3BC9DB},
    {"spk6", 0xD6336C, 0xF06595},
}};

const TokenValue &valueOf(PLColorToken token)
{
    return kTokens[static_cast<std::size_t>(token)];
}

std::array<std::optional<QColor>, kPLColorTokenCount> &standIns()
{
    static std::array<std::optional<QColor>, kPLColorTokenCount> colors;
    return colors;
}

} // namespace

QColor PLColor::get(PLColorToken token)
{
    return get(token, PLAppearance::instance().scheme());
}

QColor PLColor::get(PLColorToken token, PLAppearance::Scheme scheme)
{
    if (const std::optional<QColor> &standIn = standIns()[static_cast<std::size_t>(token)])
        return *standIn;
    const TokenValue &value = valueOf(token);
    return QColor::fromRgb(scheme == PLAppearance::Scheme::Dark ? value.dark : value.light);
}

PLColorToken PLColor::textToken(PLColorToken hue)
{
    switch (hue) {
    case PLColorToken::ink3:
        return PLColorToken::ink3Text;
    case PLColorToken::ink4:
        return PLColorToken::ink4Text;
    case PLColorToken::rec:
        return PLColorToken::recText;
    case PLColorToken::ok:
        return PLColorToken::okText;
    case PLColorToken::warn:
        return PLColorToken::warnText;
    case PLColorToken::info:
        return PLColorToken::infoText;
    default:
        return hue;
    }
}

void PLColor::setStandIn(PLColorToken token, std::optional<QColor> color)
{
    standIns()[static_cast<std::size_t>(token)] = color;
}

QString PLColor::assetName(PLColorToken token)
{
    return QString::fromLatin1(valueOf(token).assetName);
}

const std::array<PLColorToken, 6> &PLColor::speakerPaletteTokens()
{
    static constexpr std::array<PLColorToken, 6> palette = {
        PLColorToken::spk1, PLColorToken::spk2, PLColorToken::spk3,
        PLColorToken::spk4, PLColorToken::spk5, PLColorToken::spk6,
    };
    return palette;
}

QList<QColor> PLColor::speakerPalette()
{
    QList<QColor> colors;
    for (PLColorToken token : speakerPaletteTokens())
        colors.append(get(token));
    return colors;
}

int PLColor::paletteIndex(int colorIndex)
{
    const int size = static_cast<int>(speakerPaletteTokens().size());
    return ((colorIndex % size) + size) % size;
}

PLColorToken PLColor::speakerToken(int colorIndex)
{
    return speakerPaletteTokens()[static_cast<std::size_t>(paletteIndex(colorIndex))];
}

QColor PLColor::speakerColor(int colorIndex)
{
    return get(speakerToken(colorIndex));
}

QColor PLColor::withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

QColor PLColor::recFill()
{
    return QColor(0xD1, 0x34, 0x38);
}

QColor PLColor::inkOn(PLColorToken fill)
{
    if (fill == PLColorToken::ink1 && PLAppearance::instance().isDark())
        return bgWindow();
    return QColor(Qt::white);
}

QColor PLColor::faintTextOn(PLColorToken fill)
{
    if (fill != PLColorToken::ink1)
        return ink4Text();
    const bool dark = PLAppearance::instance().isDark();
    return get(PLColorToken::ink4Text, dark ? PLAppearance::Scheme::Light : PLAppearance::Scheme::Dark);
}
