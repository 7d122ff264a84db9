/*
 * Maps the design's colour tokens to Qt's palette roles and keeps the application and its tooltips
 * in the scheme shown. make builds the palette for a scheme; applyToApplication hands that
 * function to PLAppearance and refreshes the tooltips itself on each changed signal.
 */
#include "design/PLPalette.h"

#include <QToolTip>

#include "design/PLColor.h"

namespace PLPalette {

QPalette make(PLAppearance::Scheme scheme)
{
    // Looks colours up in the scheme passed in, not the one on screen, so a palette can be built
    // for a scheme that is not showing.
    const auto color = [scheme](PLColorToken token) { return PLColor::get(token, scheme); };
    QPalette palette;
    // Without a colour group, setColor sets the active, inactive and disabled colours together.
    // The disabled text colours must therefore be set after these lines, or they would be
    // overwritten.
    palette.setColor(QPalette::Window, color(PLColorToken::bgWindow));
    palette.setColor(QPalette::WindowText, color(PLColorToken::ink1));
    palette.setColor(QPalette::Base, color(PLColorToken::bgElevated));
    palette.setColor(QPalette::AlternateBase, color(PLColorToken::bgSunken));
    palette.setColor(QPalette::Text, color(PLColorToken::ink1));
    palette.setColor(QPalette::PlaceholderText, color(PLColorToken::ink4Text));
    palette.setColor(QPalette::Button, color(PLColorToken::bgElevated));
    palette.setColor(QPalette::ButtonText, color(PLColorToken::ink1));
    palette.setColor(QPalette::BrightText, color(PLColorToken::recText));
    palette.setColor(QPalette::Highlight, color(PLColorToken::accent));
    palette.setColor(QPalette::HighlightedText, color(PLColorToken::bgWindow));
    palette.setColor(QPalette::Link, color(PLColorToken::accent));
    palette.setColor(QPalette::LinkVisited, color(PLColorToken::accent));
    palette.setColor(QPalette::ToolTipBase, color(PLColorToken::bgElevated));
    palette.setColor(QPalette::ToolTipText, color(PLColorToken::ink1));
    palette.setColor(QPalette::Light, color(PLColorToken::bgElevated));
    palette.setColor(QPalette::Midlight, color(PLColorToken::line1));
    palette.setColor(QPalette::Mid, color(PLColorToken::line2));
    palette.setColor(QPalette::Dark, color(PLColorToken::line2));
    palette.setColor(QPalette::Shadow, color(PLColorToken::line2));
    // Disabled texts stay faint: an unavailable control is to read as one.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, color(PLColorToken::ink4));
    return palette;
}

// The result is a snapshot: a palette taken earlier does not change with the scheme, which is why
// the tooltip handler asks for a new one each time.
QPalette current()
{
    return make(PLAppearance::instance().scheme());
}

void applyToApplication()
{
    PLAppearance &appearance = PLAppearance::instance();
    appearance.setApplicationPalette(&make);
    // Tooltips keep a palette of their own, taken once from the first one.
    static const QMetaObject::Connection tooltips =
        QObject::connect(&appearance, &PLAppearance::changed, [] { QToolTip::setPalette(current()); });
    // The connection covers only later changes, so the present scheme is applied here. Being
    // static, it is made once however often this function runs.
    QToolTip::setPalette(current());
}

} // namespace PLPalette
