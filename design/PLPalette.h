#pragma once

#include <QPalette>

#include "design/PLAppearance.h"

// Qt's own palette in the design's colours: what stock controls, dialogs,
// message boxes, menus, the menu bar and tooltips draw with. The design's
// own widgets paint with PLColor and need none of it.
namespace PLPalette {

QPalette make(PLAppearance::Scheme scheme);
// In the scheme PLAppearance::instance() shows now.
QPalette current();

// From now on the application palette follows PLAppearance::instance(), so
// every window, sheet, menu and tooltip takes the scheme's colours, also
// those made later. Call once the QApplication exists; calling again does
// nothing more.
void applyToApplication();

} // namespace PLPalette
