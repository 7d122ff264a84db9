/*
 * Paints one sidebar row and tracks whether it is selected or under the pointer. A click does not
 * select the row by itself: it emits the usual button signals, and the owner has to call
 * setSelected() on the rows concerned. Selection and hover are separate flags that meet only in
 * painting, where selection wins. The accessible checked state is updated along with the
 * selection, so a screen reader hears the same state that is drawn.
 */
#include "settings/SettingsTabButton.h"

#include <QPainter>

#include "design/PLAccessible.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLExactFont.h"
#include "design/PLFont.h"
#include "design/PLShape.h"
#include "design/PLSymbol.h"

SettingsTabButton::SettingsTabButton(SettingsTab tab, QWidget *parent) : QAbstractButton(parent), m_tab(tab)
{
    setText(SettingsTabs::title(tab));
    setAccessibleName(SettingsTabs::title(tab));
    setFocusPolicy(Qt::TabFocus); // a click does not leave a focus ring behind
    PLAccessible::setRole(this, QAccessible::RadioButton);
    // Matches the initial m_selected; setSelected(false) on a new row returns early and would not
    // announce it.
    PLAccessible::setChecked(this, false);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

void SettingsTabButton::setSelected(bool selected)
{
    // An unchanged state causes neither a repaint nor an accessibility update, so the owner can
    // call this on every row.
    if (m_selected == selected)
        return;
    m_selected = selected;
    PLAccessible::setChecked(this, selected);
    update();
}

// The weight depends on the selection, so measuring and painting both have to ask for the font
// anew rather than keep a copy.
QFont SettingsTabButton::titleFont() const
{
    return PLFont::make(PLFontFamily::Sans, kTextSize, m_selected ? QFont::Medium : QFont::Normal);
}

QSize SettingsTabButton::sizeHint() const
{
    const PLExactFont font(titleFont());
    // The taller of text and symbol sets the height, with 8 pt above and below.
    const qreal height = 2 * kPaddingV + std::max(font.height(), PLSymbol::boxSide(kTextSize));
    return QSizeF(2 * kPaddingH + kSymbolFrame + kSpacing + font.horizontalAdvance(text()), height)
        .toSize();
}

void SettingsTabButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    // A selected row keeps its selected fill under the pointer; a row with neither flag leaves the
    // background bare.
    if (m_selected || m_hovering)
        painter.fillPath(PLShape::continuousRoundedRect(box, kRadius), m_selected ? PLColor::bgSelected()
                                                                                    : PLColor::bgHover());
    // The frame has a fixed width, so titles line up from row to row whatever the symbol's own
    // width.
    const QRectF symbol(kPaddingH, 0, kSymbolFrame, height());
    PLSymbol::paint(&painter, symbol, SettingsTabs::symbol(m_tab), kTextSize,
                    m_selected ? PLColor::ink1() : PLColor::ink3());
    const PLExactFont font(titleFont());
    painter.setPen(m_selected ? PLColor::ink1() : PLColor::ink2());
    const qreal x = symbol.right() + kSpacing;
    // The title gets what is left after the right margin. In a row 200 wide, x is 12 + 18 + 8 =
    // 38, which leaves 200 - 38 - 12 = 150. Only the drawn string is shortened; text() and the
    // accessible name stay whole.
    const QString title = font.elidedText(text(), Qt::ElideRight, width() - x - kPaddingH);
    font.draw(painter, {x, (height() - font.height()) / 2 + font.ascent()}, title);
    // The ring is inset for its 1.5 stroke so the widget's edge does not cut it.
    if (hasFocus()) {
        painter.setPen(QPen(PLColor::accent(), 1.5));
        painter.drawPath(PLShape::continuousRoundedRect(PLShape::insetForStroke(box, 1.5), kRadius));
    }
}

void SettingsTabButton::enterEvent(QEnterEvent *event)
{
    // The flag must be kept here because painting reads it, and the base class still gets the
    // event for its own handling.
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SettingsTabButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}
