/*
 * Paints a framed list of label and value rows by hand, without child widgets. setRows stores the
 * rows, rebuilds the spoken description from them and then asks for a new layout and a repaint.
 * sizeHint and paintEvent both count in rowHeight, kPadding and kSpacing, so a change to one of
 * them must be made in both or the rows no longer fit the frame.
 */
#include "settings/UsagePreviewBox.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLFont.h"
#include "design/PLShape.h"

namespace {

QFont labelFont()
{
    return PLFont::make(PLFontFamily::Sans, 12, QFont::Normal);
}

QFont valueFont()
{
    return PLFont::make(PLFontFamily::Mono, 11, QFont::Normal);
}

} // namespace

UsagePreviewBox::UsagePreviewBox(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(tr("What would be sent"));
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

void UsagePreviewBox::setRows(const QList<UsagePreview::Row> &rows)
{
    // Equal rows stop here, which spares a layout pass and a repaint when nothing changed.
    if (rows == m_rows)
        return;
    m_rows = rows;
    QStringList spoken;
    for (const auto &row : rows)
        spoken.append(row.label + QStringLiteral(": ") + row.value);
    setAccessibleDescription(spoken.join(QStringLiteral("; ")));
    updateGeometry();
    update();
}

int UsagePreviewBox::rowHeight() const
{
    // Rounded up to a whole pixel from the taller font, so neither label nor value is cut.
    return int(std::ceil(std::max(QFontMetricsF(labelFont()).height(), QFontMetricsF(valueFont()).height())));
}

QSize UsagePreviewBox::sizeHint() const
{
    const int rows = int(m_rows.size());
    // Three rows of height 15 give 24 + 45 + 8 = 77. Without rows the max holds the gap count at 0
    // instead of -1, leaving the padding of 24.
    return {400, 2 * kPadding + rows * rowHeight() + std::max(0, rows - 1) * kSpacing};
}

QSize UsagePreviewBox::minimumSizeHint() const
{
    return {200, sizeHint().height()};
}

void UsagePreviewBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PLShape::fillWithBorder(painter, QRectF(rect()), 8, PLColor::bgElevated(), PLColor::line1(), 0.5);
    const QFont label = labelFont();
    const QFont value = valueFont();
    const QFontMetricsF labelMetrics(label);
    const QFontMetricsF valueMetrics(value);
    const int height = rowHeight();
    qreal y = kPadding;
    for (const auto &row : m_rows) {
        const QRectF line(kPadding, y, width() - 2 * kPadding, height);
        painter.setFont(label);
        painter.setPen(PLColor::ink2());
        const qreal labelWidth = labelMetrics.horizontalAdvance(row.label);
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, row.label);
        painter.setFont(value);
        painter.setPen(PLColor::ink3Text());
        // The label is drawn whole and the value gets the rest: in a box 400 wide the line is 376,
        // so a label of 100 leaves 260. A label too long for the line makes this negative, hence
        // the clamp to 0 below.
        const qreal room = line.width() - labelWidth - kGap;
        painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter,
                         valueMetrics.elidedText(row.value, Qt::ElideMiddle, std::max<qreal>(0, room)));
        y += height + kSpacing;
    }
}
