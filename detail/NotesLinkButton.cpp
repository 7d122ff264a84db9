/*
 * Draws a bare text label as a button, measuring and painting it with the same banner title font
 * so that the size hint matches what is drawn.
 */
#include "detail/NotesLinkButton.h"

#include <QPainter>

#include "design/PLColor.h"
#include "detail/NotesBanner.h"

#include <cmath>

NotesLinkButton::NotesLinkButton(const QString &text, QWidget *parent) : PLButton(parent)
{
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
}

QSize NotesLinkButton::sizeHint() const
{
    // Rounded up, because cutting 80.3 to 80 would leave the text short of room.
    const QSizeF size = textSize(text(), NotesBanner::titleFont());
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

void NotesLinkButton::paintButton(QPainter &painter)
{
    QColor color = PLColor::accent();
    if (isDown())
        color = PLColor::withOpacity(color, 0.7);
    drawCenteredText(painter, QRectF(rect()), text(), NotesBanner::titleFont(), color);
}
