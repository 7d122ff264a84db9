#include "sidebar/SmartListNavRow.h"

#include <QPainter>

#include <algorithm>

#include "design/PLColor.h"
#include "design/PLExactFont.h"
#include "design/PLFont.h"
#include "design/PLSymbol.h"
#include "design/PLTextStyleModifier.h"
#include "sidebar/SmartListCounts.h"

namespace {
constexpr qreal kSmartListNavRowSymbolSize = 12;
constexpr qreal kSmartListNavRowCountSize = 11;

QFont countFont()
{
    return PLFont::make(PLFontFamily::Sans, kSmartListNavRowCountSize, QFont::Medium);
}
} // namespace

SmartListNavRow::SmartListNavRow(SmartListID list, QWidget *parent) : SidebarNavRow(parent), m_list(list)
{
    setText(smartListTitle(list));
    setAccessibleName(smartListTitle(list));
}

void SmartListNavRow::setCount(qsizetype count)
{
    if (count == m_count)
        return;
    m_count = count;
    setAccessibleDescription(countText());
    update();
}

QString SmartListNavRow::countText() const
{
    return SmartListCounts::text(m_count);
}

qreal SmartListNavRow::contentHeight() const
{
    return std::max({PLExactFont(PLTextStyleModifier(PLTextStyle::sidebarItemBold).font()).height(),
                     PLSymbol::boxSide(kSmartListNavRowSymbolSize), PLExactFont(countFont()).height()});
}

void SmartListNavRow::paintContent(QPainter &painter, const QRectF &iconFrame, qreal titleLeft)
{
    const bool active = isActive();
    const qreal side = PLSymbol::boxSide(kSmartListNavRowSymbolSize);
    PLSymbol::paint(&painter, QRectF(iconFrame.center().x() - side / 2, iconFrame.center().y() - side / 2, side, side),
                    smartListSymbol(m_list), kSmartListNavRowSymbolSize, active ? PLColor::ink1() : PLColor::ink3());

    const qreal middle = iconFrame.center().y();
    const PLExactFont count(countFont());
    const QString number = countText();
    const qreal countWidth = number.isEmpty() ? 0 : count.horizontalAdvance(number);
    const qreal right = width() - kPaddingH;
    if (!number.isEmpty()) {
        painter.setPen(active ? PLColor::ink2() : PLColor::ink4Text());
        count.draw(painter, QPointF(right - countWidth, middle - count.height() / 2 + count.ascent()), number);
    }
    const PLExactFont title(
        PLTextStyleModifier(active ? PLTextStyle::sidebarItemBold : PLTextStyle::sidebarItem).font());
    const qreal room = right - titleLeft - (countWidth > 0 ? countWidth + kSpacing : 0);
    painter.setPen(PLColor::ink1());
    title.draw(painter, QPointF(titleLeft, middle - title.height() / 2 + title.ascent()),
               title.elidedText(text(), Qt::ElideRight, room));
}
