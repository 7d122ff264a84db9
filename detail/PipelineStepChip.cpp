/*
 * Paints one processing step as a tinted capsule, with a child spinner standing in for the painted
 * indicator while the step is active. Setting a step updates the spinner, accessible name, layout
 * and painting together. Text, font weight and colours are derived from the stored step whenever
 * they are needed, so the size hint and the painting agree as long as both use the same paddings
 * and font.
 */
#include "detail/PipelineStepChip.h"

#include <QPainter>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLExactFont.h"
#include "design/PLFont.h"
#include "design/PLShape.h"
#include "design/PLSymbol.h"
#include "design/Spinner.h"

#include <cmath>

namespace {

constexpr qreal kDot = 6;
constexpr qreal kDotOpacity = 0.4;
constexpr qreal kMarkSize = 9;
constexpr qreal kBorderWidth = 0.5;
// A mini spinner drawn at 0.7 of its size inside the 12 pt indicator box.
constexpr qreal kSpinnerRing = 7;

struct Look {
    QColor text;
    QColor fill;
    QColor border;
};

Look lookFor(PipelineStepState state)
{
    switch (state) {
    case PipelineStepState::active:
        return {PLColor::infoText(), PLColor::withOpacity(PLColor::info(), 0.12),
                PLColor::withOpacity(PLColor::info(), 0.25)};
    case PipelineStepState::done:
        return {PLColor::ink2(), PLColor::withOpacity(PLColor::ok(), 0.08), PLColor::withOpacity(PLColor::ok(), 0.20)};
    // Both states share the neutral look returned after the switch; only their indicators differ.
    case PipelineStepState::waiting:
    case PipelineStepState::skipped:
        break;
    }
    return {PLColor::ink4Text(), PLColor::bgElevated(), PLColor::line2()};
}

} // namespace

PipelineStepChip::PipelineStepChip(QWidget *parent) : QWidget(parent), m_spinner(new Spinner(kSpinnerRing, this))
{
    m_spinner->hide();
    // This repaints the chip with colours looked up afresh.
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

void PipelineStepChip::setStep(const PipelineStep &step)
{
    // An empty id means no step has been set yet, so the first call goes through even when the
    // step equals the default one.
    if (step == m_step && !m_step.id.isEmpty())
        return;
    m_step = step;
    m_spinner->setVisible(step.state == PipelineStepState::active);
    setAccessibleName(step.text());
    updateGeometry();
    // The new step may leave the size unchanged, and then no resize event would place the spinner.
    placeSpinner();
    update();
}

bool PipelineStepChip::showsSpinner() const
{
    // Asks for the spinner's own hidden flag, because isVisible() would also be false while a
    // parent is not shown.
    return !m_spinner->isHidden();
}

QFont PipelineStepChip::textFont() const
{
    // The weight depends on the state, so a step can change width on becoming active even if both
    // its labels read the same.
    return PLFont::make(PLFontFamily::Sans, kTextSize,
                        m_step.state == PipelineStepState::active ? QFont::DemiBold : QFont::Medium);
}

QSize PipelineStepChip::sizeHint() const
{
    const PLExactFont font(textFont());
    // A text 50.2 wide gives 8 + 12 + 5 + 50.2 + 8 = 83.2, rounded up to 84.
    const qreal width = kPaddingH + kIndicatorBox + kSpacing + font.horizontalAdvance(m_step.text()) + kPaddingH;
    const qreal height = kPaddingV + std::max(kIndicatorBox, font.height()) + kPaddingV;
    return {int(std::ceil(width)), int(std::ceil(height))};
}

void PipelineStepChip::resizeEvent(QResizeEvent *)
{
    placeSpinner();
}

void PipelineStepChip::placeSpinner()
{
    // The same box as in paintEvent, so the spinner sits where the other indicators are painted;
    // in a chip 24 high its top is at (24 - 12) / 2 = 6.
    const QRectF box(kPaddingH, (height() - kIndicatorBox) / 2, kIndicatorBox, kIndicatorBox);
    // Child widgets sit at whole pixels, so the centred position is rounded.
    m_spinner->move(QPointF(box.center() - QPointF(m_spinner->width(), m_spinner->height()) / 2).toPoint());
}

void PipelineStepChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Look look = lookFor(m_step.state);
    const QRectF bounds(rect());
    PLShape::fillWithBorder(painter, bounds, bounds.height() / 2, look.fill, look.border, kBorderWidth);

    const QRectF box(kPaddingH, (bounds.height() - kIndicatorBox) / 2, kIndicatorBox, kIndicatorBox);
    switch (m_step.state) {
    case PipelineStepState::waiting:
        painter.setPen(Qt::NoPen);
        painter.setBrush(PLColor::withOpacity(PLColor::ink4(), kDotOpacity));
        painter.drawEllipse(QRectF(box.center() - QPointF(kDot, kDot) / 2, QSizeF(kDot, kDot)));
        break;
    case PipelineStepState::done:
        PLSymbol::paint(&painter, box, QStringLiteral("checkmark"), kMarkSize, PLColor::ok());
        break;
    case PipelineStepState::skipped:
        PLSymbol::paint(&painter, box, QStringLiteral("minus"), kMarkSize, PLColor::ink4());
        break;
    case PipelineStepState::active:
        break; // the spinner child
    }

    const PLExactFont font(textFont());
    painter.setPen(look.text);
    const qreal x = box.right() + kSpacing;
    // Text is drawn from its baseline, hence the ascent added to the top of the vertically centred
    // line.
    const qreal baseline = (bounds.height() - font.height()) / 2 + font.ascent();
    font.draw(painter, QPointF(x, baseline), m_step.text());
}
