/*
 * Paints a capsule with a speaker's dot and name, sized to fit the name. The setter stores the
 * pair and asks for a new layout or just a repaint; the size hint and the painting then read the
 * same stored values and add up the same paddings, so a change to the horizontal layout has to be
 * made in both.
 */
#include "detail/NowPlayingSpeakerChip.h"

#include <QPainter>

#include <cmath>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLExactFont.h"
#include "design/PLFont.h"

namespace {

constexpr qreal kLeading = 6;
constexpr qreal kTrailing = 8;
constexpr qreal kVertical = 2;
constexpr qreal kBorder = 0.5;

QFont chipFont()
{
    return PLFont::make(PLFontFamily::Sans, NowPlayingSpeakerChip::kTextSize, QFont::DemiBold);
}

} // namespace

NowPlayingSpeakerChip::NowPlayingSpeakerChip(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("nowPlayingSpeaker"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Colours are looked up at each paint, so a repaint is all that a changed appearance needs.
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

void NowPlayingSpeakerChip::setSpeaker(const QString &name, PLColorToken color)
{
    if (name == m_name && color == m_color)
        return;
    // Compared before m_name is overwritten; only the name affects the width, so a new colour
    // alone skips the layout pass.
    const bool resized = name != m_name;
    m_name = name;
    m_color = color;
    setAccessibleName(tr("Now speaking: %1").arg(name));
    if (resized)
        updateGeometry();
    update();
}

QSize NowPlayingSpeakerChip::sizeHint() const
{
    const PLExactFont font(chipFont());
    // A name 40.3 wide gives 6 + 6 + 6 + 40.3 + 8 = 66.3, rounded up to 67.
    const qreal width = kLeading + kDot + kSpacing + font.horizontalAdvance(m_name) + kTrailing;
    const qreal height = std::max(kDot, font.height()) + 2 * kVertical;
    return {int(std::ceil(width)), int(std::ceil(height))};
}

void NowPlayingSpeakerChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = rect();
    const qreal radius = frame.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(PLColor::bgElevated());
    painter.drawRoundedRect(frame, radius, radius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(PLColor::line1(), kBorder));
    // The pen is centred on its path, so insetting by half its width (0.25) keeps the whole line
    // inside the widget.
    const QRectF edge = frame.adjusted(kBorder / 2, kBorder / 2, -kBorder / 2, -kBorder / 2);
    painter.drawRoundedRect(edge, edge.height() / 2, edge.height() / 2);

    painter.setPen(Qt::NoPen);
    painter.setBrush(PLColor::get(m_color));
    painter.drawEllipse(QRectF(kLeading, (frame.height() - kDot) / 2, kDot, kDot));

    const PLExactFont font(chipFont());
    painter.setPen(PLColor::ink1());
    const qreal x = kLeading + kDot + kSpacing;
    // When the layout gives less than the hint, the name is elided into what is left; the extra
    // 0.5 below keeps rounding from eliding a name that just fits.
    const qreal available = frame.width() - x - kTrailing;
    font.draw(painter, {x, (frame.height() - font.height()) / 2 + font.ascent()},
              font.elidedText(m_name, Qt::ElideRight, available + 0.5));
}
