/*
 * Turns a recording state into a tray icon in two steps: imageFor() reduces the state to one of
 * three pictures, and makeIcon() renders a picture at several pixel ratios and packs the results
 * into one QIcon. Drawing uses logical units on a square of side kSide, which the image's device
 * pixel ratio scales to real pixels.
 */
#include "menubar/MenuBarLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLFont.h"
#include "design/PLShape.h"
#include "design/PLSymbol.h"

namespace {

// Tray hosts ask for 16..24 px icons, doubled on high-density screens.
constexpr qreal kRenderedRatios[] = {1.0, 2.0, 3.0};

QColor labelColorFor(PLAppearance::Scheme scheme)
{
    // Alpha 242 and 217 out of 255 leave the colour slightly see-through, about 95% and 85%
    // opaque.
    return scheme == PLAppearance::Scheme::Dark ? QColor(255, 255, 255, 242) : QColor(0, 0, 0, 217);
}

} // namespace

MenuBarLabel::Image MenuBarLabel::imageFor(const RecordingState &state)
{
    // Without a default branch, a compiler that checks enum switches can point out a newly added
    // kind. Waiting for permission and processing look the same as idle.
    switch (state.kind) {
    case RecordingState::Kind::error:
        return Image::Error;
    case RecordingState::Kind::recording:
        return Image::Recording;
    case RecordingState::Kind::idle:
    case RecordingState::Kind::requestingPermission:
    case RecordingState::Kind::processing:
        break;
    }
    return Image::Idle;
}

QIcon MenuBarLabel::iconFor(const RecordingState &state)
{
    switch (imageFor(state)) {
    case Image::Error:
        return errorIcon();
    case Image::Recording:
        return recordingIcon();
    case Image::Idle:
        break;
    }
    return idleIcon();
}

const QIcon &MenuBarLabel::idleIcon()
{
    // The template look: one drawing per scheme, each made once.
    static const QIcon light = makeIcon(Image::Idle);
    if (!PLAppearance::instance().isDark())
        return light;
    static const QIcon dark = makeIcon(Image::Idle);
    return dark;
}

const QIcon &MenuBarLabel::recordingIcon()
{
    static const QIcon icon = makeIcon(Image::Recording);
    return icon;
}

QIcon MenuBarLabel::errorIcon()
{
    // Rendered on each call, so it takes the label colour current at that moment.
    return makeIcon(Image::Error);
}

QColor MenuBarLabel::labelColor()
{
    return labelColorFor(PLAppearance::instance().scheme());
}

void MenuBarLabel::drawIcon(QPainter &painter, const QRectF &rect, const QString &glyph, bool dot, const QColor &label)
{
    // Paired with restore() at the end, so the pen, brush, font and hints set here do not leak
    // into the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // 1. Outline, stroked on its centre line like a path stroke on the inset rectangle.
    QPainterPath outline;
    // In an 18-unit square the path runs from 1 to 17, so the stroke of width 1 covers 0.5 to 1.5
    // at the near edge and is not cut off.
    outline.addRoundedRect(rect.adjusted(kOutlineInset, kOutlineInset, -kOutlineInset, -kOutlineInset),
                           kCornerRadius, kCornerRadius);
    painter.setPen(QPen(label, kOutlineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);

    // 2-3. The heavy serif glyph, centred horizontally, kGlyphDrop below the centre.
    const QFont font = PLFont::make(PLFontFamily::Serif, kGlyphSize, QFont::Black);
    const QFontMetricsF metrics(font);
    const QSizeF text(metrics.horizontalAdvance(glyph), metrics.height());
    const QPointF topLeft(rect.left() + (rect.width() - text.width()) * 0.5,
                          rect.top() + (rect.height() - text.height()) * 0.5 + kGlyphDrop);
    painter.setFont(font);
    painter.setPen(label);
    // Drawing text at a point places its baseline there, not its top, so the ascent is added.
    painter.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()), glyph);

    // 4. The recording dot in the bottom-right corner.
    if (dot) {
        painter.setPen(Qt::NoPen);
        // The light scheme's colour is used in both schemes, so the dot looks the same whenever
        // the icon was made.
        painter.setBrush(PLColor::get(PLColorToken::rec, PLAppearance::Scheme::Light));
        // In an 18-unit square the dot starts at 18 - 5 - 0.5 = 12.5 and ends at 17.5.
        painter.drawEllipse(QRectF(rect.right() - kDotSide - kDotInset, rect.bottom() - kDotSide - kDotInset,
                                   kDotSide, kDotSide));
    }
    painter.restore();
}

QImage MenuBarLabel::render(Image image, qreal devicePixelRatio)
{
    // At ratio 2 the image is 36 pixels wide, while the drawing code still works from 0 to 18.
    const int pixels = qRound(kSide * devicePixelRatio);
    QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is opened, because the painter takes its scaling from the image at
    // that point.
    out.setDevicePixelRatio(devicePixelRatio);
    // A new QImage has uninitialised pixels, so without this the area around the drawing would
    // hold leftovers.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    const QRectF rect(0, 0, kSide, kSide);
    switch (image) {
    case Image::Error:
        PLSymbol::paint(&painter, rect, kErrorSymbol, kGlyphSize, labelColor());
        break;
    case Image::Recording:
        drawIcon(painter, rect, kGlyph, true, labelColor());
        break;
    case Image::Idle:
        drawIcon(painter, rect, kGlyph, false, labelColor());
        break;
    }
    // Painting has to be finished before the image is handed back, as the painter would otherwise
    // still be active on it.
    painter.end();
    return out;
}

QIcon MenuBarLabel::makeIcon(Image image)
{
    QIcon icon;
    // Gives pixmaps of 18, 36 and 54 pixels, from which QIcon picks one to suit the size asked
    // for.
    for (const qreal ratio : kRenderedRatios)
        icon.addPixmap(QPixmap::fromImage(render(image, ratio)));
    return icon;
}
