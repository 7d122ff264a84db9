/*
 * Places items in wrapping rows, with the geometry worked out by one static function,
 * arrangeRows(), that touches no widget. heightForWidth(), sizeHint() and setGeometry() all feed
 * it the size hints of the items that are not empty, so the height announced for a width is the
 * height the rows then take. The layout owns the items in its list. A change to the list or the
 * spacing calls invalidate(), so that Qt asks for the sizes again.
 */
#include "design/FlowLayout.h"

#include <QWidget>
#include <cmath>

FlowLayout::FlowLayout(qreal spacing, QWidget *parent)
    : QLayout(parent)
    , m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // QLayout leaves its items to the subclass, so they are deleted here while the list still
    // exists. takeAt() returns nullptr once the list is empty, which ends the loop. Deleting a
    // widget's layout item leaves the widget alone.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::setFlowSpacing(qreal spacing)
{
    m_spacing = spacing;
    invalidate();
}

void FlowLayout::setSpacing(int spacing)
{
    setFlowSpacing(spacing);
}

int FlowLayout::spacing() const
{
    // Rounded for QLayout's integer interface: a spacing of 4.5 reads as 5 here, while
    // flowSpacing() and the arithmetic keep 4.5.
    return qRound(m_spacing);
}

FlowLayout::Arrangement FlowLayout::arrangeRows(std::optional<qreal> width, const QList<QSizeF> &sizes, qreal spacing)
{
    Arrangement result;
    result.positions.reserve(sizes.size());
    qreal x = 0;
    qreal y = 0;
    qreal rowHeight = 0;
    qreal widestRow = 0;
    for (const QSizeF &size : sizes) {
        // Both comparisons strict: an item ending exactly on the limit stays,
        // and the first item of a row never moves down.
        if (width && x > 0 && x + size.width() > *width) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        result.positions.append(QPointF(x, y));
        rowHeight = std::max(rowHeight, size.height());
        // Taken before the gap is added to x, so a row's width has no trailing spacing.
        widestRow = std::max(widestRow, x + size.width());
        x += size.width() + spacing;
    }
    result.size = QSizeF(width.value_or(widestRow), sizes.isEmpty() ? 0 : y + rowHeight);
    return result;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

int FlowLayout::count() const
{
    return static_cast<int>(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // Qt walks a layout by raising the index until it gets nullptr, so an index out of range has
    // to end that walk.
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    // Ownership passes to the caller with the returned item.
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

QList<QLayoutItem *> FlowLayout::visibleItems() const
{
    QList<QLayoutItem *> items;
    for (QLayoutItem *item : m_items) {
        // An item whose widget is hidden counts as empty; leaving it out gives it neither a place
        // nor a gap.
        if (!item->isEmpty())
            items.append(item);
    }
    return items;
}

QList<QSizeF> FlowLayout::visibleItemSizes() const
{
    QList<QSizeF> sizes;
    for (QLayoutItem *item : visibleItems())
        sizes.append(QSizeF(item->sizeHint()));
    return sizes;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // A width smaller than the margins would turn negative; it is held at 0.
    const qreal inner = std::max(0, width - m.left() - m.right());
    const Arrangement a = arrangeRows(inner, visibleItemSizes(), m_spacing);
    // Rounded up so the last row is not cut: two rows of 20 with spacing 4.5 make 44.5, hence 45.
    return static_cast<int>(std::ceil(a.size.height())) + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const
{
    // Unconstrained: everything on one row.
    const QMargins m = contentsMargins();
    const Arrangement a = arrangeRows(std::nullopt, visibleItemSizes(), m_spacing);
    return QSize(static_cast<int>(std::ceil(a.size.width())), static_cast<int>(std::ceil(a.size.height())))
        + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::minimumSize() const
{
    // Rows wrap down to any width; the height then comes from heightForWidth().
    const QMargins m = contentsMargins();
    return {m.left() + m.right(), m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const QList<QLayoutItem *> items = visibleItems();
    QList<QSizeF> sizes;
    for (QLayoutItem *item : items)
        sizes.append(QSizeF(item->sizeHint()));
    const Arrangement a = arrangeRows(inner.width(), sizes, m_spacing);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QPointF p = a.positions[i];
        // Rounding happens here, on the exact positions, so fractions don't add up along a row:
        // 20-wide items with spacing 4.5 sit at 0, 24.5 and 49, drawn at 0, 25 and 49.
        const QPoint topLeft(inner.left() + qRound(p.x()), inner.top() + qRound(p.y()));
        items[i]->setGeometry(QRect(topLeft, items[i]->sizeHint()));
    }
}
