/*
 * Paints one line of text in a fixed-size widget: setText stores it and asks for a repaint, and
 * also for a new layout when the character count changes.
 */
#include "detail/PlaybackTimeLabel.h"

#include <QPainter>

#include <cmath>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLExactFont.h"
#include "design/PLFont.h"

PlaybackTimeLabel::PlaybackTimeLabel(QFont::Weight weight, PLColorToken color, int minimumWidth, QWidget *parent)
    : QWidget(parent)
    , m_font(PLFont::make(PLFontFamily::Mono, kTextSize, weight))
    , m_color(color)
    , m_minimumWidth(minimumWidth)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

void PlaybackTimeLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    // True for a shorter text too. From "9:59" to "10:00" the count goes from 4 to 5 and the
    // layout is told; "10:00" to "10:01" is equally wide in a monospaced font and needs only the
    // repaint.
    const bool longer = text.size() != m_text.size();
    m_text = text;
    setAccessibleName(text);
    if (longer)
        updateGeometry();
    update();
}

QSize PlaybackTimeLabel::sizeHint() const
{
    const PLExactFont font(m_font);
    return {std::max(m_minimumWidth, int(std::ceil(font.horizontalAdvance(m_text)))), int(std::ceil(font.height()))};
}

void PlaybackTimeLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(PLColor::get(m_color));
    const PLExactFont font(m_font);
    font.draw(painter, {0, (height() - font.height()) / 2 + font.ascent()}, m_text);
}
