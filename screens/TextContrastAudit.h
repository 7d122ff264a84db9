#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>

class QWidget;

// Every grey text of a rendered screen, and every label on a coloured fill,
// measured on its picture. Grey text draws in ink3Text or ink4Text; the screen
// is grabbed again with those two tokens drawn in stand-in colours, and the
// pixels that changed are that text, wherever and however it is drawn (labels,
// painted rows, delegates, placeholders, documents). Each run of such pixels
// is measured on the first picture: the strongest contrast its pixels make
// with the colour most of the unchanged pixels around it have, the surface it
// sits on. Text drawn in the marks' own ink3 and ink4 is measured too: the
// screen is grabbed once more with those in stand-ins, and of what changed,
// the runs where the widgets draw text in them (as their painter hands text
// over) count; symbols, rings and lines, for which 3:1 is enough, do not.
// Labels on coloured fills are measured as well, whatever their ink: each text
// the painter hands over whose surface (the colour most of its box and the
// margin around it have) is a vivid colour, a filled button's or a badge's,
// not a grey or a tint. What sits under a dimming opacity effect or in a
// disabled widget is left out: an unavailable control is meant to read faint.
namespace TextContrastAudit {

inline constexpr double kMinimum = 4.5;

struct Finding {
    QRect area;         // in the picture
    QString token;      // "ink3Text", "ink4Text", "ink3", "ink4", or "label" on a coloured fill
    QString color;      // #rrggbb of its strongest pixel
    QString background; // #rrggbb of what it sits on
    double ratio = 0;
};

// The grey texts of `shown`, of which `picture` is a grab; `settle` lets
// the event loop run after the colours change.
QList<Finding> measure(QWidget &shown, const QImage &picture, const std::function<void()> &settle);

} // namespace TextContrastAudit
