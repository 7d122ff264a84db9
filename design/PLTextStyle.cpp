/*
 * Keeps the design values of the text styles in one constant table and looks them up by enum
 * value. Row order is the only link between a style and its values, so adding or moving an
 * enumerator needs the same change in the table and, for a new one, a higher kPLTextStyleCount. A
 * missing row would still compile and read as zeros.
 */
#include "design/PLTextStyle.h"

#include <algorithm>
#include <array>

namespace {

constexpr QFont::Weight Regular = QFont::Normal;
constexpr QFont::Weight Medium = QFont::Medium;
constexpr QFont::Weight Semibold = QFont::DemiBold;
constexpr QFont::Weight Bold = QFont::Bold;
constexpr PLFontFamily Sans = PLFontFamily::Sans;
constexpr PLFontFamily Serif = PLFontFamily::Serif;
constexpr PLFontFamily Mono = PLFontFamily::Mono;

// In PLTextStyle order.
constexpr std::array<PLTextStyleMetrics, kPLTextStyleCount> kMetrics = {{
    {Sans, 32, Semibold, 36.8, -0.384},   // heroDisplay
    {Sans, 22, Semibold, 26.4, -0.22},    // pageTitle
    {Sans, 18, Semibold, 28.8, -0.18},    // sectionHeading
    {Serif, 15.5, Regular, 24, 0.08},     // briefLead
    {Serif, 16, Regular, 25.6, 0.08},     // bodyText
    {Serif, 16, Regular, 23.2, 0.08},     // bodyTight
    {Sans, 11, Semibold, 17.6, 0.88},     // eyebrow
    {Sans, 12, Semibold, 19.2, 0.72},     // eyebrowMd
    {Sans, 10, Semibold, 15, 0.8},        // eyebrowSm
    {Sans, 10, Bold, 16, 1.0},            // badge
    {Sans, 12.5, Medium, 18.75, 0},       // sidebarItem
    {Sans, 12.5, Semibold, 18.75, -0.125}, // sidebarItemBold
    {Sans, 10.5, Semibold, 15.75, 0},     // sidebarStatus
    {Sans, 12, Regular, 19.2, 0.08},      // topicChip
    {Sans, 11, Semibold, 16.5, -0.11},    // speakerLabel
    {Mono, 11, Regular, 17.6, 0.08},      // monoMeta
    {Sans, 12.5, Regular, 18.75, 0},      // uiDefault
    {Sans, 11, Regular, 16.5, 0},         // uiSmall
    {Mono, 10.5, Regular, 15.75, 0},      // caption
}};

} // namespace

qreal PLTextStyleMetrics::lineSpacing() const
{
    // sectionHeading gives 28.8 - 1.2 x 18 = 7.2; heroDisplay would give 36.8 - 38.4 = -1.6 and so
    // returns 0.
    return std::max<qreal>(0.0, lineHeight - 1.2 * size);
}

PLTextStyleMetrics PLTextStyleMetrics::of(PLTextStyle style)
{
    // The enum value is the index and is not range-checked.
    return kMetrics[static_cast<std::size_t>(style)];
}
