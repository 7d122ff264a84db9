/*
 * Keeps a label's colour in its palette and draws the shortened text itself when elided. Token,
 * opacity and appearance changes go through restyle(), which writes the resolved colour into
 * WindowText, where QLabel's own painting finds it. The elided branch of paintEvent() asks
 * resolvedColor() directly.
 */
#include "design/MenuLabel.h"

#include <QPainter>

#include "design/PLAppearance.h"
#include "design/PLColor.h"

MenuLabel::MenuLabel(const QString &text, const QFont &font, PLColorToken color, QWidget *parent)
    : QLabel(parent), m_color(color)
{
    setTextFormat(Qt::PlainText);
    // Inside a button a label would otherwise take the button's text role.
    setForegroundRole(QPalette::WindowText);
    setFont(font);
    setText(text);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, &MenuLabel::restyle);
    restyle();
}

void MenuLabel::setColorToken(PLColorToken color)
{
    m_color = color;
    restyle();
}

void MenuLabel::setTextOpacity(qreal opacity)
{
    m_opacity = opacity;
    restyle();
}

QColor MenuLabel::resolvedColor() const
{
    return PLColor::withOpacity(PLColor::get(m_color), m_opacity);
}

void MenuLabel::setElided(bool elided)
{
    // Elision works on a single line, so word wrap goes off with it; turning elision off does not
    // bring wrapping back. The minimum size changes too, which the layout learns through
    // updateGeometry().
    m_elided = elided;
    if (elided)
        setWordWrap(false);
    updateGeometry();
    update();
}

// An elided label asks for its whole text but gives way down to the "…".
QSize MenuLabel::minimumSizeHint() const
{
    if (!m_elided)
        return QLabel::minimumSizeHint();
    return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")), QLabel::minimumSizeHint().height()};
}

void MenuLabel::paintEvent(QPaintEvent *event)
{
    if (!m_elided) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(resolvedColor());
    const QRect area = contentsRect();
    // The cut is made for the current width at each paint, so text() keeps the whole string and a
    // wider label shows more of it.
    painter.drawText(area, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

void MenuLabel::restyle()
{
    // Starting from the current palette keeps its other roles as they are.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, resolvedColor());
    setPalette(palette);
    update();
}
