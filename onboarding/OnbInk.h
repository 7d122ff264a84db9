#pragma once

#include <QColor>

#include "app/design/PLColor.h"

// The colour of a text or mark drawn on a filled shape: white, as on the ink
// and record colours of the light scheme, unless the fill is light (ink in
// the dark scheme), where white would vanish; then the window's colour.
inline QColor onbInkOn(const QColor &fill)
{
    return fill.lightnessF() > 0.6 ? PLColor::bgWindow() : QColor(Qt::white);
}
