/*
 * Paints a thin horizontal bar and, when a label is set, a right-aligned figure beside it. The
 * setters store what they are given and ask for a repaint; barRect() reserves room for the figure,
 * fillRect() scales that bar by the clamped value, and paintEvent() draws from both. Colours are
 * looked up while painting, so a repaint is enough after an appearance change.
 */
#include "onboarding/OnbProgressBar.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

#include "design/MenuFont.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLShape.h"

namespace {
constexpr qreal kBarHeight = 4;
constexpr int kOnbProgressBarSpacing = 10;
} // namespace

OnbProgressBar::OnbProgressBar(double value, std::optional<QString> label, QWidget *parent)
    : QWidget(parent), m_value(value), m_label(std::move(label))
{
    setFont(MenuFont::mono(11));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Progress"));
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

void OnbProgressBar::setValue(double value)
{
    m_value = value;
    update();
}

void OnbProgressBar::setLabel(std::optional<QString> label)
{
    m_label = std::move(label);
    updateGeometry();
    update();
}

double OnbProgressBar::clamped(double value)
{
    // NaN fails every comparison, so without its own test it would be returned unchanged and reach
    // the fill width.
    if (std::isnan(value) || value >= 1)
        return 1;
    return value < 0 ? 0 : value;
}

QSize OnbProgressBar::sizeHint() const
{
    return {200, std::max(int(kBarHeight), fontMetrics().height())};
}

QRectF OnbProgressBar::barRect() const
{
    qreal width = this->width();
    // With a widget 300 wide and a figure 30 wide, the bar gets 300 - (10 + 96) = 194; a figure
    // wider than 96 shortens it further.
    if (m_label)
        width -= kOnbProgressBarSpacing + std::max(kLabelMinimumWidth, fontMetrics().horizontalAdvance(*m_label));
    // A labelled widget narrower than 106 would give a negative width, hence the floor of 0.
    return {0, (height() - kBarHeight) / 2, std::max<qreal>(0, width), kBarHeight};
}

QRectF OnbProgressBar::fillRect() const
{
    QRectF bar = barRect();
    bar.setWidth(bar.width() * clamped(m_value));
    return bar;
}

void OnbProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(PLShape::continuousRoundedRect(barRect(), 2), PLColor::bgSunken());
    const QRectF fill = fillRect();
    if (fill.width() > 0)
        painter.fillPath(PLShape::continuousRoundedRect(fill, 2), PLColor::ink1());
    if (m_label) {
        painter.setPen(PLColor::ink3Text());
        const QRectF text(barRect().right() + kOnbProgressBarSpacing, 0, width() - barRect().right() - kOnbProgressBarSpacing, height());
        painter.drawText(text, Qt::AlignRight | Qt::AlignVCenter, *m_label);
    }
}
