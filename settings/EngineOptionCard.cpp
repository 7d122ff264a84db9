/*
 * Draws a selectable card by hand around ordinary labels and reports clicks through its button
 * base. Selection is not changed by a click: the owner calls setSelected, which updates the
 * accessible state and repaints. Hover is tracked by the enter and leave events, and paintEvent
 * derives the fill, border, mark and focus ring from these flags.
 */
#include "settings/EngineOptionCard.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "design/PLAccessible.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLPill.h"
#include "design/PLShape.h"
#include "design/SettingsWidgets.h"

EngineOptionCard::EngineOptionCard(const Content &content, QWidget *parent)
    : QAbstractButton(parent), m_content(content)
{
    setText(content.title);
    setAccessibleName(content.title);
    setAccessibleDescription(content.subtitle);
    // Focus comes by Tab and not by a click, so clicking a card does not bring up the focus ring.
    setFocusPolicy(Qt::TabFocus);
    PLAccessible::setRole(this, QAccessible::RadioButton);
    // Matches the initial m_selected; setSelected(false) on a new card returns early and would not
    // set it.
    PLAccessible::setChecked(this, false);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(8);
    titleRow->addWidget(new SettingsLabel(content.title, 13, QFont::Medium, PLColorToken::ink1, this));
    if (content.badge) {
        m_badge = new PLPill(*content.badge, content.badgeColor, this);
        titleRow->addWidget(m_badge);
    }
    titleRow->addStretch();

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addLayout(titleRow);
    texts->addWidget(new SettingsLabel(content.subtitle, 11, QFont::Normal, PLColorToken::ink3Text, this));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kInset, kInset, kInset, kInset);
    row->setSpacing(kSpacing);
    // Spacing is not added next to a spacer: the mark's room includes the gap after it.
    row->addSpacing(int(kMarkSize) + kSpacing);
    // The texts start 12 + 18 + 12 = 42 pixels from the left edge, clear of the mark that
    // paintEvent draws there.
    row->addLayout(texts, 1);

    // The labels only show; clicks and hover belong to the card.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Colours are looked up at paint time, so a repaint is enough to follow a change of
    // appearance. The overload is named because QWidget::update has several.
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

void EngineOptionCard::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    PLAccessible::setChecked(this, selected);
    update();
}

// Selection wins over hover, so a selected card keeps its fill under the pointer.
PLColorToken EngineOptionCard::backgroundToken() const
{
    if (m_selected)
        return PLColorToken::accentSoft;
    return m_hovering ? PLColorToken::bgHover : PLColorToken::bgElevated;
}

void EngineOptionCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    const QColor border = m_selected ? PLColor::withOpacity(PLColor::accent(), 0.3) : PLColor::line2();
    PLShape::fillWithBorder(painter, box, kRadius, PLColor::get(backgroundToken()), border, 1);

    // Centred vertically: on a card 60 pixels high the mark's top is at (60 - 18) / 2 = 21.
    const QRectF mark(kInset, (height() - kMarkSize) / 2, kMarkSize, kMarkSize);
    // The empty mark's ring in ink3 stands out 3:1 or more on every background
    // the card takes, in both schemes.
    painter.setPen(QPen(m_selected ? PLColor::accent() : PLColor::ink3(), kMarkLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(PLShape::insetForStroke(mark, kMarkLine));
    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(PLColor::accent());
        // (18 - 10) / 2 = 4 pixels off each side leaves the 10 pixel dot in the middle of the
        // ring.
        const qreal inset = (kMarkSize - kMarkDot) / 2;
        painter.drawEllipse(mark.adjusted(inset, inset, -inset, -inset));
    }
    // Painted last, so the ring lies over the card's own border.
    if (hasFocus()) {
        painter.setPen(QPen(PLColor::accent(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(PLShape::continuousRoundedRect(PLShape::insetForStroke(box, 1.5), kRadius));
    }
}

void EngineOptionCard::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void EngineOptionCard::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}
