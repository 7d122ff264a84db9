#include "onboarding/OnbCard.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "design/PLAccessible.h"
#include "design/PLColor.h"
#include "design/PLShape.h"

namespace {
constexpr qreal kOnbCardRadius = 8;
}

OnbCard::OnbCard(bool selected, std::function<void()> onTap, QWidget *parent)
    : MenuButton(parent), m_selected(selected), m_onTap(std::move(onTap)), m_layout(new QVBoxLayout(this))
{
    // One extra point below for the card's shadow.
    m_layout->setContentsMargins(14, 14, 14, 15);
    m_layout->setSpacing(6);
    m_layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (m_onTap) {
        connect(this, &QAbstractButton::clicked, this, [this] { m_onTap(); });
        // A card that is tapped is one of the page's choices.
        PLAccessible::setRole(this, QAccessible::RadioButton);
        PLAccessible::setChecked(this, selected);
    } else {
        setFocusPolicy(Qt::NoFocus);
    }
}

void OnbCard::setSelected(bool selected)
{
    m_selected = selected;
    PLAccessible::setChecked(this, selected);
    update();
}

void OnbCard::mousePressEvent(QMouseEvent *event)
{
    if (m_onTap)
        MenuButton::mousePressEvent(event);
    else
        event->ignore();
}

void OnbCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_onTap)
        MenuButton::mouseReleaseEvent(event);
    else
        event->ignore();
}

void OnbCard::keyPressEvent(QKeyEvent *event)
{
    if (m_onTap)
        MenuButton::keyPressEvent(event);
    else
        QWidget::keyPressEvent(event);
}

void OnbCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0, 0, 0, -1);
    painter.fillPath(PLShape::continuousRoundedRect(area.translated(0, 1), kOnbCardRadius), QColor(0, 0, 0, 10));
    if (m_selected)
        PLShape::fillWithBorder(painter, area, kOnbCardRadius, PLColor::bgElevated(), PLColor::ink1(), 1.5);
    else
        PLShape::fillWithBorder(painter, area, kOnbCardRadius, PLColor::bgElevated(), PLColor::line1(), 0.5);
    paintFocusRing(painter, kOnbCardRadius);
}
