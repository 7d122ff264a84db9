/*
 * Paints a wide button with a dot and title at the left and the shortcut text at the right. The
 * size hint and the painting repeat the same fonts and gaps, so a change to one has to be made in
 * the other.
 */
#include "menubar/StartRecordingButton.h"

#include <QPainter>

#include "design/MenuFont.h"
#include "design/PLColor.h"
#include "design/PLShape.h"

StartRecordingButton::StartRecordingButton(QWidget *parent) : MenuButton(parent)
{
    setText(tr("Start recording"));
    // Taken from text(), so the title must be set first.
    setAccessibleName(text());
    setToolTip(kShortcutText);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
}

QSize StartRecordingButton::sizeHint() const
{
    const QFontMetrics title(MenuFont::system(13, QFont::DemiBold, -0.13));
    const QFontMetrics shortcut(MenuFont::mono(11, QFont::Medium));
    // Padding, dot and gaps add up to 28 + 8 + 8 + 6 = 50; a title 100 wide and a shortcut 40 wide
    // give a hint of 190.
    return {int(2 * kPaddingH + kDot + 8 + title.horizontalAdvance(text()) + 6 + shortcut.horizontalAdvance(kShortcutText)),
            kHeight};
}

void StartRecordingButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    // The pressed state shows as the same fill at 85% opacity.
    painter.fillPath(PLShape::continuousRoundedRect(area, kRadius),
                     isDown() ? PLColor::withOpacity(PLColor::ink1(), 0.85) : PLColor::ink1());
    paintFocusRing(painter, kRadius);
    const QColor label = PLColor::bgElevated();
    const qreal middle = area.center().y();
    qreal x = kPaddingH;
    painter.setPen(Qt::NoPen);
    painter.setBrush(PLColor::rec());
    // At the fixed height of 34 the middle is 17, so the dot spans 13 to 21 vertically and 14 to
    // 22 horizontally; the title then starts at 30.
    painter.drawEllipse(QRectF(x, middle - kDot / 2, kDot, kDot));
    x += kDot + 8;

    const QFont titleFont = MenuFont::system(13, QFont::DemiBold, -0.13);
    painter.setFont(titleFont);
    painter.setPen(label);
    painter.drawText(QRectF(x, 0, area.width() - x, area.height()), Qt::AlignLeft | Qt::AlignVCenter, text());

    const QFont shortcutFont = MenuFont::mono(11, QFont::Medium);
    painter.setFont(shortcutFont);
    painter.setPen(PLColor::faintTextOn(PLColorToken::ink1));
    // Right-aligned against the padding, so the shortcut keeps its place at the edge however wide
    // the button gets.
    painter.drawText(QRectF(0, 0, area.width() - kPaddingH, area.height()), Qt::AlignRight | Qt::AlignVCenter,
                     kShortcutText);
}
