#include "onboarding/OnbRadio.h"

#include <QPainter>

#include "design/PLAppearance.h"
#include "design/PLColor.h"

OnbRadio::OnbRadio(bool checked, QWidget *parent) : QWidget(parent), m_checked(checked)
{
    setFixedSize(14, 14);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

void OnbRadio::setChecked(bool checked)
{
    m_checked = checked;
    update();
}

void OnbRadio::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(PLColor::bgWindow());
    // Unchecked, the ring is ink3: a line colour would fade to 1.4:1 against
    // the card, below what a control's outline needs (3:1).
    painter.setPen(QPen(m_checked ? PLColor::ink1() : PLColor::ink3(), 1));
    painter.drawEllipse(QRectF(0.5, 0.5, 13, 13));
    if (m_checked) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(PLColor::ink1());
        painter.drawEllipse(QRectF(4, 4, 6, 6));
    }
}
