/*
 * Paints one sidebar row, highlight, badge and label, from the Row it was given. That Row is fixed
 * at construction, so progress is shown by new row widgets, which the sidebar makes in rebuild().
 * The size hint and the painting share labelFont() and the constants above the class code, so a
 * change to one of these reaches both.
 */
#include "onboarding/OnbStepRow.h"

#include <QPainter>

#include "design/MenuFont.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLShape.h"
#include "design/PLSymbol.h"

namespace {
constexpr int kPadding = 6;
constexpr int kBadge = 18;
constexpr int kOnbStepRowSpacing = 10;
} // namespace

OnbStepRow::OnbStepRow(const OnbStepSidebar::Row &row, QWidget *parent) : QWidget(parent), m_row(row)
{
    // The painted text is invisible to a screen reader, so the progress is put into the accessible
    // name.
    const char *progress = row.state == OnbStepSidebar::RowState::done      ? "done"
                           : row.state == OnbStepSidebar::RowState::current ? "current"
                                                                            : "upcoming";
    // Gives for example "Step 2: Permissions, current". The label and the progress go in together,
    // so a percent sign in the label isn't taken for a placeholder.
    setAccessibleName(QStringLiteral("Step %1: %2, %3").arg(row.number).arg(row.label, QLatin1String(progress)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

QFont OnbStepRow::labelFont() const
{
    return MenuFont::system(13, m_row.state == OnbStepSidebar::RowState::current ? QFont::DemiBold : QFont::Normal);
}

QSize OnbStepRow::sizeHint() const
{
    // The 36 is the sidebar's left and right margins of 18, leaving 200 - 36 = 164. The taller of
    // badge and text sets the height: with a 16-point text it is 18 + 2 * 6 = 30.
    return {OnbStepSidebar::kWidth - 36, std::max(kBadge, QFontMetrics(labelFont()).height()) + 2 * kPadding};
}

void OnbStepRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    using RowState = OnbStepSidebar::RowState;
    if (m_row.state == RowState::current)
        painter.fillPath(PLShape::continuousRoundedRect(QRectF(rect()), 5), PLColor::bgSelected());

    const QRectF badge(kPadding, (height() - kBadge) / 2.0, kBadge, kBadge);
    QColor fill = Qt::transparent;
    QColor ink = Qt::white;
    QColor labelInk = PLColor::ink3Text();
    switch (m_row.state) {
    case RowState::done:
        fill = PLColor::ok();
        labelInk = PLColor::ink2();
        break;
    case RowState::current:
        fill = PLColor::ink1();
        ink = PLColor::inkOn(PLColorToken::ink1);
        labelInk = PLColor::ink1();
        break;
    case RowState::upcoming:
        ink = PLColor::ink3Text();
        break;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(badge);
    if (m_row.state == RowState::upcoming) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(PLColor::line2(), 0.5));
        // Inset by half the pen's width, so the whole 0.5-point ring lies inside the badge's
        // circle.
        painter.drawEllipse(badge.adjusted(0.25, 0.25, -0.25, -0.25));
    }
    if (m_row.state == RowState::done) {
        PLSymbol::paint(&painter, badge, QStringLiteral("checkmark"), 8, ink);
    } else {
        painter.setFont(MenuFont::mono(10, QFont::DemiBold));
        painter.setPen(ink);
        painter.drawText(badge, Qt::AlignCenter, QString::number(m_row.number));
    }

    painter.setFont(labelFont());
    painter.setPen(labelInk);
    // A QRectF's right() is its true edge, here 6 + 18 = 24, so the label starts at 34. In a row
    // 164 wide it has 164 - 34 - 6 = 124 points.
    const qreal x = badge.right() + kOnbStepRowSpacing;
    painter.drawText(QRectF(x, 0, width() - x - kPadding, height()), Qt::AlignLeft | Qt::AlignVCenter, m_row.label);
}
