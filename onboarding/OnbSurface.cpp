/*
 * Paints a rounded panel from its stored Look, and builds the boxed note on top of such a panel.
 * The Look holds colour tokens that are resolved at each paint, so a change of appearance needs no
 * more than the repaint connected in the constructor.
 */
#include "onboarding/OnbSurface.h"

#include <QHBoxLayout>
#include <QPainter>

#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "design/MenuSymbol.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLShape.h"

OnbSurface::OnbSurface(Look look, QWidget *parent) : QWidget(parent), m_look(look)
{
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

void OnbSurface::setBorder(PLColorToken border, qreal width)
{
    m_look.border = border;
    m_look.borderWidth = width;
    update();
}

void OnbSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF area(rect());
    if (m_look.shadow) {
        // The shadow takes the last point of the widget, under the card.
        area.adjust(0, 0, 0, -1);
        // Painted before the card, as the same shape one point lower. In a widget 41 high the card
        // covers 0 to 40 and the shadow 1 to 41, so only a rim shows below. Alpha 10 of 255 is
        // about 4 %.
        painter.fillPath(PLShape::continuousRoundedRect(area.translated(0, 1), m_look.radius), QColor(0, 0, 0, 10));
    }
    PLShape::fillWithBorder(painter, area, m_look.radius, PLColor::get(m_look.fill), PLColor::get(m_look.border),
                            m_look.borderWidth);
}

OnbSurface *OnbSurface::note(Look look, const Note &note, QWidget *parent)
{
    auto *box = new OnbSurface(look, parent);
    auto *row = new QHBoxLayout(box);
    // Any negative value means "same as `margin`"; 0 is a real setting and removes the space above
    // and below.
    const int vertical = note.verticalMargin < 0 ? note.margin : note.verticalMargin;
    row->setContentsMargins(note.margin, vertical, note.margin, vertical);
    row->setSpacing(note.spacing);
    row->addWidget(new MenuSymbol(note.symbol, note.symbolSize, PLColorToken::ink3,
                                  QSize(note.symbolBox, note.symbolBox), box),
                   0, Qt::AlignTop);
    auto *text = new MenuLabel(note.text, MenuFont::system(11), PLColorToken::ink3Text, box);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    box->setAccessibleName(note.text);
    return box;
}
