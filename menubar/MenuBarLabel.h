#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QString>

#include "state/RecordingState.h"

class QPainter;

// The tray icon: a small rounded square holding a serif quotation mark, with a
// red dot while recording, and a warning triangle while the recording state
// holds an error. The two drawn icons are made once per process (the idle one
// once per light/dark scheme, standing in for a tinted template image) and
// shared by every later display.
class MenuBarLabel {
public:
    static constexpr qreal kSide = 18;       // logical pixels
    static constexpr qreal kOutlineInset = 1;
    static constexpr qreal kCornerRadius = 4;
    static constexpr qreal kOutlineWidth = 1;
    static constexpr qreal kGlyphSize = 14;
    static constexpr qreal kGlyphDrop = 3;   // below the vertical centre
    static constexpr qreal kDotSide = 5;
    static constexpr qreal kDotInset = 0.5;  // from the right and bottom edges
    static inline const QString kGlyph = QStringLiteral("\u201C");
    static inline const QString kErrorSymbol = QStringLiteral("exclamationmark.triangle.fill");

    // Which image a state shows.
    enum class Image { Idle, Recording, Error };
    static Image imageFor(const RecordingState &state);

    // The icon for a state: the shared drawn icons, or the warning symbol.
    static QIcon iconFor(const RecordingState &state);
    static const QIcon &idleIcon();
    static const QIcon &recordingIcon();
    static QIcon errorIcon();

    // The colour the outline and glyph are drawn in: dark on a light panel,
    // light on a dark one (the design system's current scheme).
    static QColor labelColor();

    // Draws the icon into `rect` (the whole kSide x kSide square).
    static void drawIcon(QPainter &painter, const QRectF &rect, const QString &glyph, bool dot,
                         const QColor &label);
    // One rendering at the given device pixel ratio, transparent around the drawing.
    static QImage render(Image image, qreal devicePixelRatio = 1.0);

private:
    static QIcon makeIcon(Image image);
};
