/*
 * Paints a filled disc with the symbol for the current state; the flag is set from outside, and
 * nothing here flips it on a click.
 */
#include "detail/PlayPauseButton.h"

#include <QPainter>

#include "design/PLColor.h"
#include "design/PLSymbol.h"

PlayPauseButton::PlayPauseButton(QWidget *parent) : PLButton(parent)
{
    setFixedSize(sizeHint());
}

void PlayPauseButton::setShowsPause(bool pause)
{
    // Repeated calls with an unchanged state cost no repaint.
    if (pause == m_pause)
        return;
    m_pause = pause;
    update();
}

void PlayPauseButton::paintButton(QPainter &painter)
{
    const QRectF disc(0, 0, kDiameter, kDiameter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PLColor::ink1());
    painter.drawEllipse(disc);
    PLSymbol::paint(&painter, disc, m_pause ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), kSymbolSize,
                    PLColor::bgWindow());
}
