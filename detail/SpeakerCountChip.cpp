/*
 * Shows a speaker count as a clickable capsule and turns menu choices into calls of the callback
 * given at construction. setMeeting stores the meeting's id, sets the label and enables the
 * entries; a later choice passes that stored id on, so setMeeting has to come first. A choice
 * leaves the shown count alone until setMeeting is called again. sizeHint and paintEvent add up
 * the same row of text and chevron and must be changed together.
 */
#include "detail/SpeakerCountChip.h"

#include <QMenu>
#include <QPainter>

#include <cmath>

#include "design/MenuFont.h"
#include "design/PLColor.h"
#include "design/PLExactFont.h"
#include "design/PLSymbol.h"

SpeakerCountChip::SpeakerCountChip(Adjust onAdjust, QWidget *parent)
    : QAbstractButton(parent), m_adjust(std::move(onAdjust))
{
    setObjectName(QStringLiteral("speakerCountChip"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_menu = new QMenu(this);
    const QColor tint = PLColor::ink2();
    m_more = m_menu->addAction(PLSymbol::icon(QStringLiteral("plus"), 12, tint), QString::fromUtf8(kMore), this,
                               [this] { adjust(SpeakerCountAdjustment::more); });
    m_fewer = m_menu->addAction(PLSymbol::icon(QStringLiteral("minus"), 12, tint), QString::fromUtf8(kFewer), this,
                                [this] { adjust(SpeakerCountAdjustment::fewer); });
    m_menu->addSeparator();
    m_reset = m_menu->addAction(PLSymbol::icon(QStringLiteral("arrow.counterclockwise"), 12, tint),
                                QString::fromUtf8(kReset), this, [this] { adjust(SpeakerCountAdjustment::reset); });
    // popup() returns at once, unlike exec(), and takes global coordinates: 2 px under the chip's
    // lower left corner.
    connect(this, &QAbstractButton::clicked, this, [this] { m_menu->popup(mapToGlobal(QPoint(0, height() + 2))); });
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

void SpeakerCountChip::setMeeting(const Meeting &meeting, int count)
{
    m_meetingId = meeting.id;
    m_count = count;
    setText(tr("%n speakers", nullptr, count));
    setAccessibleName(text());
    // A count of 3 enables the entry, 2 greys it out.
    m_fewer->setEnabled(count >= kFewestForFewer);
    m_reset->setEnabled(meeting.diarizationHint.has_value());
    // The label's width changes with the count, so the layout has to ask sizeHint again.
    updateGeometry();
    update();
}

void SpeakerCountChip::adjust(SpeakerCountAdjustment adjustment)
{
    // Calling an empty std::function would throw, so a chip without a callback ignores its menu.
    if (m_adjust)
        m_adjust(m_meetingId, adjustment);
}

QFont SpeakerCountChip::textFont()
{
    return MenuFont::system(kTextSize, QFont::Medium);
}

QSize SpeakerCountChip::sizeHint() const
{
    const PLExactFont font(textFont());
    // Padding 6, text, gap 3, chevron box, padding 6; the sum is rounded up below so that a
    // fraction does not cut the row short.
    const qreal width = kPaddingH + font.horizontalAdvance(text()) + kSpacing + PLSymbol::boxSide(kChevronSize) + kPaddingH;
    const qreal height = kPaddingV + std::max(font.height(), PLSymbol::boxSide(kChevronSize)) + kPaddingV;
    return {int(std::ceil(width)), int(std::ceil(height))};
}

void SpeakerCountChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    painter.setPen(Qt::NoPen);
    // The fill doubles from 0.12 to 0.24 while the chip is pressed.
    painter.setBrush(PLColor::withOpacity(PLColor::ink4(), isDown() ? 2 * kFillOpacity : kFillOpacity));
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const PLExactFont font(textFont());
    painter.setPen(PLColor::ink3Text());
    // Text is placed by its baseline: half the spare height plus the ascent. A box of 16 with a
    // font height of 12 and an ascent of 9 gives 2 + 9 = 11.
    const qreal baseline = (box.height() - font.height()) / 2 + font.ascent();
    font.draw(painter, {kPaddingH, baseline}, text());
    const qreal side = PLSymbol::boxSide(kChevronSize);
    const QRectF chevron(kPaddingH + font.horizontalAdvance(text()) + kSpacing, (box.height() - side) / 2, side, side);
    PLSymbol::paint(&painter, chevron, QStringLiteral("chevron.down"), kChevronSize, PLColor::ink3());
    if (hasFocus()) {
        painter.setPen(QPen(PLColor::accent(), 1.5));
        painter.setBrush(Qt::NoBrush);
        // Half of the 1.5 px pen falls outside its path, so an inset of 0.75 keeps the focus ring
        // inside the widget.
        painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), box.height() / 2, box.height() / 2);
    }
}
