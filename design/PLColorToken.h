#pragma once

#include <QMetaType>
#include <QtGlobal>

// The named colours of the design system, in the order of the colour table
// (backgrounds, inks, lines, semantic colours, the six speaker colours).
// Widgets that keep a colour keep its token and resolve it when they paint,
// so a switch between light and dark repaints them in the new scheme.
enum class PLColorToken : quint8 {
    bgApp,
    bgWindow,
    bgSidebar,
    bgSunken,
    bgElevated,
    bgSelected,
    bgHover,
    ink1,
    ink2,
    ink3,
    ink3Text,
    ink4,
    ink4Text,
    line1,
    line2,
    accent,
    accentSoft,
    rec,
    recText,
    ok,
    okText,
    okSoft,
    warn,
    warnText,
    info,
    infoText,
    spk1,
    spk2,
    spk3,
    spk4,
    spk5,
    spk6,
};

inline constexpr int kPLColorTokenCount = 32;

// Tokens go in QVariants, test data columns among them.
Q_DECLARE_METATYPE(PLColorToken)
