/*
 * Tracks a busy flag that switches the button between its normal painting and an empty frame with
 * a centred spinner child on top.
 */
#include "settings/BusyButton.h"

#include "design/PLColor.h"
#include "design/PLShape.h"
#include "settings/SettingsSpinner.h"

BusyButton::BusyButton(const QString &text, QWidget *parent)
    : PLSecondaryButton(text, parent), m_spinner(new SettingsSpinner(12, this))
{
    setAccessibleName(text);
    m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spinner->hide();
}

void BusyButton::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    // Leaving the busy state enables the button, even if it was disabled before.
    setEnabled(!busy);
    m_spinner->setVisible(busy);
    update();
}

void BusyButton::paintButton(QPainter &painter)
{
    if (!m_busy) {
        PLSecondaryButton::paintButton(painter);
        return;
    }
    // The frame without the title: the spinner stands in for it.
    PLShape::fillWithBorder(painter, QRectF(rect()), kRadius, PLColor::bgElevated(), PLColor::line2(), kBorderWidth);
}

void BusyButton::resizeEvent(QResizeEvent *event)
{
    PLSecondaryButton::resizeEvent(event);
    // In a button 100 wide, a spinner 12 wide stands at x = 44.
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}
