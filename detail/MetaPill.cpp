/*
 * Draws a pill from a mark and a text, with the mark's width taken from one helper so that
 * measuring and painting agree on where the text starts. Clicks, and Return or Enter on a pill
 * with a menu, end in one slot that opens the menu if there is one. The focus handlers record how
 * focus arrived, and painting reads that to decide on the ring. Colours are looked up at each
 * paint, so an appearance change needs only a repaint.
 */
#include "detail/MetaPill.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

#include "design/PLAccessible.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLExactFont.h"
#include "design/PLFont.h"
#include "design/PLShape.h"
#include "design/PLSymbol.h"
#include "detail/MetaPillBackground.h"

#include <cmath>

namespace {

QFont pillFont()
{
    return PLFont::make(PLFontFamily::Sans, MetaPill::kTextSize, QFont::Normal);
}

} // namespace

MetaPill::MetaPill(const Mark &mark, const QString &text, QWidget *parent) : QAbstractButton(parent), m_mark(mark)
{
    setText(text);
    setAccessibleName(text);
    // Reached by Tab, so that what it says is read out; a pill with a menu
    // opens it with Return, Enter or Space.
    setFocusPolicy(Qt::StrongFocus);
    PLAccessible::setRole(this, QAccessible::StaticText);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &MetaPill::openMenu);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

void MetaPill::setMenu(QMenu *menu)
{
    // The QPointer goes null when the menu is deleted elsewhere, and openMenu then does nothing.
    // Passing null gives the pill its label role back.
    m_menu = menu;
    PLAccessible::setRole(this, menu ? QAccessible::ButtonMenu : QAccessible::StaticText);
}

void MetaPill::openMenu()
{
    if (m_menu)
        m_menu->popup(mapToGlobal(QPoint(0, height() + 2)));
}

void MetaPill::keyPressEvent(QKeyEvent *event)
{
    // QAbstractButton handles Space but not these two keys. click() emits clicked, so they reach
    // openMenu the same way as the mouse.
    if (m_menu && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void MetaPill::focusInEvent(QFocusEvent *event)
{
    // Other reasons, such as a mouse click, leave the ring off.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason
        || event->reason() == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
}

void MetaPill::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

qreal MetaPill::markWidth() const
{
    // The dot wins over a symbol, in the order paintEvent uses, and takes 6 + 6 = 12. Without a
    // mark the width is 0, so the text starts right at the padding.
    if (m_mark.dotColorIndex)
        return kDot + kSymbolSpacing;
    if (!m_mark.symbol.isEmpty())
        return PLSymbol::boxSide(m_mark.symbolSize) + kSymbolSpacing;
    return 0;
}

QSize MetaPill::sizeHint() const
{
    const PLExactFont font(pillFont());
    const QMarginsF pad = MetaPillBackground::kPadding;
    const qreal width = pad.left() + markWidth() + font.horizontalAdvance(text()) + pad.right();
    const qreal content = std::max(font.height(), m_mark.symbol.isEmpty() ? 0 : PLSymbol::boxSide(m_mark.symbolSize));
    // Rounded up so that no fraction of the text is cut: a dot and a text 50.3 wide need 10 + 12 +
    // 50.3 + 12 = 84.3, so 85.
    return {int(std::ceil(width)), int(std::ceil(pad.top() + content + pad.bottom()))};
}

void MetaPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    MetaPillBackground::paint(painter, bounds);
    if (hasFocus() && m_keyboardFocus) {
        QPen ring(PLColor::accent(), 1.5);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        // Inset by half the pen's width of 1.5, so that the whole stroke falls inside the widget.
        const QRectF inset = bounds.adjusted(0.75, 0.75, -0.75, -0.75);
        painter.drawPath(PLShape::continuousRoundedRect(inset, inset.height() / 2));
    }

    const QColor ink = PLColor::ink2();
    qreal x = MetaPillBackground::kPadding.left();
    const qreal midY = bounds.height() / 2;
    if (m_mark.dotColorIndex) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(PLColor::speakerColor(*m_mark.dotColorIndex));
        painter.drawEllipse(QRectF(x, midY - kDot / 2, kDot, kDot));
    } else if (!m_mark.symbol.isEmpty()) {
        const qreal side = PLSymbol::boxSide(m_mark.symbolSize);
        PLSymbol::paint(&painter, QRectF(x, midY - side / 2, side, side), m_mark.symbol, m_mark.symbolSize, ink);
    }
    x += markWidth();
    const PLExactFont font(pillFont());
    painter.setPen(ink);
    // Half the line height up from the middle is the top of the line; the ascent down from there
    // is the baseline.
    font.draw(painter, QPointF(x, midY - font.height() / 2 + font.ascent()), text());
}
