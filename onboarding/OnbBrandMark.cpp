#include "onboarding/OnbBrandMark.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLFont.h"
#include "design/PLShape.h"

OnbBrandMark::OnbBrandMark(QWidget *parent) : QWidget(parent)
{
    setFixedSize(kSide, kSide);
    setAccessibleName(QStringLiteral("Brevicanto"));
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 20));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    setGraphicsEffect(shadow);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

void OnbBrandMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(PLShape::continuousRoundedRect(QRectF(rect()), 20), PLColor::ink1());
    // The serif of the design system stands in where Times New Roman is not installed.
    QFont font(QStringLiteral("Times New Roman"));
    if (!QFontInfo(font).exactMatch())
        font = PLFont::make(PLFontFamily::Serif, 64, QFont::Black);
    font.setPixelSize(64);
    font.setWeight(QFont::Black);
    painter.setFont(font);
    painter.setPen(PLColor::bgWindow());
    painter.drawText(QRectF(rect()).translated(0, 6), Qt::AlignCenter, QStringLiteral("\u201c"));
}
