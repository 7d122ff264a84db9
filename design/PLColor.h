#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <array>
#include <optional>

#include "design/PLAppearance.h"
#include "design/PLColorToken.h"

// The design system's colours. Every screen takes its colours from here:
//
//     painter.setPen(PLColor::ink3());                 // current scheme
//     painter.fillRect(r, PLColor::speakerColor(folder.colorIndex));
//     QColor c = PLColor::get(PLColorToken::rec, PLAppearance::Scheme::Dark);
//
// Each token has a light and a dark value; the accessors resolve against the
// scheme of PLAppearance::instance() at the moment of the call, so paint code
// should call them while painting rather than cache the QColor. Widgets that
// store a colour store a PLColorToken instead.
class PLColor
{
public:
    // The token's value in the current scheme / in the given scheme.
    static QColor get(PLColorToken token);
    static QColor get(PLColorToken token, PLAppearance::Scheme scheme);
    // The asset name of a token ("bgApp", "plLine1", "spk4", ...).
    static QString assetName(PLColorToken token);
    // Draws `token` in `color` in either scheme until called with nullopt,
    // then PLAppearance::recolor() repaints: how the screen renderer tells
    // which pixels a token paints.
    static void setStandIn(PLColorToken token, std::optional<QColor> color);

    // The six speaker colours in palette order: spk1 ... spk6.
    static const std::array<PLColorToken, 6> &speakerPaletteTokens();
    static QList<QColor> speakerPalette();
    // Position in the palette that a speaker's or folder's colorIndex selects:
    // the index modulo 6, negative indexes wrapping (-1 gives 5, spk6).
    static int paletteIndex(int colorIndex);
    static PLColorToken speakerToken(int colorIndex);
    static QColor speakerColor(int colorIndex);

    // The colour of a label or mark drawn on a shape filled with `fill`:
    // white, but for ink1, which turns light in the dark scheme where white
    // would vanish into it; there the window's colour.
    static QColor inkOn(PLColorToken fill);
    // Faint text (a shortcut hint) on a shape filled with `fill`: ink4Text,
    // the quietest grey text that reads 4.5:1. On ink1, which stands near the
    // other scheme's window colour, it is the other scheme's ink4Text: 5.8:1
    // on the light scheme's ink1, 5.2:1 on the dark one's.
    static QColor faintTextOn(PLColorToken fill);

    // The red under a white label (the destructive buttons "End & process"
    // and "Stop & process", the setup's "Start your first meeting"): rec
    // itself is too light for a 4.5:1 label in either scheme (2.9:1 on the
    // dark scheme's rec, 3.9:1 on the light one's), so a filled control takes
    // a deeper red of the same hue, 4.9:1 in both.
    static QColor recFill();

    static QColor bgApp() { return get(PLColorToken::bgApp); }
    static QColor bgWindow() { return get(PLColorToken::bgWindow); }
    static QColor bgSidebar() { return get(PLColorToken::bgSidebar); }
    static QColor bgSunken() { return get(PLColorToken::bgSunken); }
    static QColor bgElevated() { return get(PLColorToken::bgElevated); }
    static QColor bgSelected() { return get(PLColorToken::bgSelected); }
    static QColor bgHover() { return get(PLColorToken::bgHover); }
    static QColor ink1() { return get(PLColorToken::ink1); }
    static QColor ink2() { return get(PLColorToken::ink2); }
    // The faint inks of symbols, rings and lines; text in them takes their
    // Text shades, which read 4.5:1 on every surface grey text sits on.
    static QColor ink3() { return get(PLColorToken::ink3); }
    static QColor ink3Text() { return get(PLColorToken::ink3Text); }
    static QColor ink4() { return get(PLColorToken::ink4); }
    static QColor ink4Text() { return get(PLColorToken::ink4Text); }
    static QColor line1() { return get(PLColorToken::line1); }
    static QColor line2() { return get(PLColorToken::line2); }
    static QColor accent() { return get(PLColorToken::accent); }
    static QColor accentSoft() { return get(PLColorToken::accentSoft); }
    // The recording red of dots, halos, tints and fills (3:1 is enough for
    // them); text in red takes recText, which reads 4.5:1 on every surface.
    static QColor rec() { return get(PLColorToken::rec); }
    static QColor recText() { return get(PLColorToken::recText); }
    // Green, amber and blue likewise: the hue for marks, tints and fills, its
    // Text token for words, 4.5:1 on every surface they sit on.
    static QColor ok() { return get(PLColorToken::ok); }
    static QColor okText() { return get(PLColorToken::okText); }
    static QColor okSoft() { return get(PLColorToken::okSoft); }
    static QColor warn() { return get(PLColorToken::warn); }
    static QColor warnText() { return get(PLColorToken::warnText); }
    static QColor info() { return get(PLColorToken::info); }
    static QColor infoText() { return get(PLColorToken::infoText); }
    // The token of text in `hue`'s colour: its Text token for ink3, ink4, rec,
    // ok, warn and info, the hue itself for the rest (ink1, ink2, accent,
    // speakers).
    static PLColorToken textToken(PLColorToken hue);
    static QColor spk1() { return get(PLColorToken::spk1); }
    static QColor spk2() { return get(PLColorToken::spk2); }
    static QColor spk3() { return get(PLColorToken::spk3); }
    static QColor spk4() { return get(PLColorToken::spk4); }
    static QColor spk5() { return get(PLColorToken::spk5); }
    static QColor spk6() { return get(PLColorToken::spk6); }

    // `color` at the given opacity (0..1), for tints such as a pill's 12 % fill.
    static QColor withOpacity(QColor color, qreal opacity);
};
