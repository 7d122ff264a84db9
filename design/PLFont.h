#pragma once

#include <QFont>
#include <QStringList>
#include <optional>

// Which of the three type families a text style uses.
enum class PLFontFamily { Sans, Serif, Mono };

// The fonts behind the design system's text styles.
//
// Sizes are design points; 1 pt is one logical pixel on screen. A QFont keeps
// a fractional size (12.5) as requested but Qt draws it at whole pixels; the
// design system's own widgets draw through PLExactFont, which honours it. Sans is Inter when installed, else the
// desktop's UI font; serif is the first installed name of serifCandidates(),
// else the fontconfig "serif" family; mono is DejaVu Sans Mono when
// installed, else the desktop's fixed-width font. Each is followed by the
// build's symbol face and "Noto Color Emoji" when installed, so that emoji
// draw in colour and arrows stay text. Inter and DejaVu Sans Mono are the
// build's copies that leave their pictographs (❤, ☕) to the emoji font,
// when the build made them: Qt draws a character with the first face that
// has it, whatever follows it. Which families are installed is looked up,
// and the copies added, once per process.
class PLFont
{
public:
    // What the font look-up found; make() renders any such choice, so the
    // fallbacks can be exercised without uninstalling fonts.
    struct Families {
        bool interAvailable = false;
        std::optional<QString> serifFamily;
        std::optional<QString> monoFamily;
        std::optional<QString> emojiFamily;
        std::optional<QString> symbolsFamily;
        QString interFamily = QStringLiteral("Inter");
    };

    // The font of a family at a size (design points) and weight.
    static QFont make(PLFontFamily family, qreal size, QFont::Weight weight);
    static QFont make(PLFontFamily family, qreal size, QFont::Weight weight, const Families &families);

    // Found once, on first use, from the installed fonts.
    static const Families &installed();
    static bool interAvailable() { return installed().interAvailable; }
    static std::optional<QString> serifFamily() { return installed().serifFamily; }

    // The look-up itself, over a list of installed family names.
    static Families resolve(const QStringList &installedFamilies);
    static std::optional<QString> resolveSerifFamily(const QStringList &installedFamilies);
    static QStringList serifCandidates();

    // Point size to give QFont so that it renders `designPoints` logical pixels,
    // and back. Qt's engines round to whole pixels when they load a font:
    // PLExactFont draws the fractional sizes exactly.
    static qreal pointSizeFor(qreal designPoints);
    static qreal designSize(const QFont &font);
};
