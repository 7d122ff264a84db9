#pragma once

#include <QFont>

#include "design/PLFont.h"

// The closed set of text styles. Take one with PLTextStyleModifier (or a
// PLTextLabel); the eyebrow caption look is PLEyebrowStyle.
enum class PLTextStyle {
    heroDisplay,
    pageTitle,
    sectionHeading,
    briefLead,
    bodyText,
    bodyTight,
    eyebrow,
    eyebrowMd,
    eyebrowSm,
    badge,
    sidebarItem,
    sidebarItemBold,
    sidebarStatus,
    topicChip,
    speakerLabel,
    monoMeta,
    uiDefault,
    uiSmall,
    caption,
};

inline constexpr int kPLTextStyleCount = 19;

// A style's design values, all lengths in design points (1 pt = 1 logical px).
struct PLTextStyleMetrics {
    PLFontFamily family;
    qreal size;
    QFont::Weight weight;
    qreal lineHeight; // target distance from one line to the next
    qreal tracking;   // extra space between characters; negative tightens

    // Extra leading for a font whose own line height is 1.2 x size:
    // lineHeight - 1.2 x size, never below 0.
    qreal lineSpacing() const;

    static PLTextStyleMetrics of(PLTextStyle style);
};
