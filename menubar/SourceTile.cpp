/*
 * Shows one audio source as a bordered box with a symbol, a caption, a status dot and a detail
 * line. The tile holds the ok flag, and the dot is a small child widget that asks the tile for its
 * colour whenever it paints. The setters change the detail and the flag independently, so a caller
 * reporting a new status sets both.
 */
#include "menubar/SourceTile.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "design/MenuSymbol.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLShape.h"

namespace {

class StatusDot : public QWidget
{
public:
    // The dot keeps no status of its own, just a pointer back to the tile that is its parent.
    explicit StatusDot(SourceTile *tile) : QWidget(tile), m_tile(tile) { setFixedSize(SourceTile::kDot, SourceTile::kDot); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_tile->dotColor());
        painter.drawEllipse(QRectF(rect()));
    }

private:
    SourceTile *m_tile;
};

} // namespace

SourceTile::SourceTile(const QString &icon, const QString &label, const QString &sub, bool ok, QWidget *parent)
    : QWidget(parent)
    , m_ok(ok)
    , m_label(new MenuLabel(label, MenuFont::system(10, QFont::DemiBold, 0.4), PLColorToken::ink2, this))
    , m_sub(new MenuLabel(sub, MenuFont::mono(11), PLColorToken::ink3Text, this))
    , m_dot(new StatusDot(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A long caption wraps onto further lines, while the detail stays on one line and is
    // shortened.
    m_label->setWordWrap(true);
    m_sub->setElided(true);

    auto *top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(new MenuSymbol(icon, 11, PLColorToken::ink2, QSize(14, 14), this), 0, Qt::AlignVCenter);
    // The stretch gives the caption the spare width, which pushes the dot to the right edge.
    top->addWidget(m_label, 1, Qt::AlignVCenter);
    top->addWidget(m_dot, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(2);
    column->addLayout(top);
    column->addWidget(m_sub);
    // Both paint functions look their colours up afresh, so repainting is enough after an
    // appearance change.
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, [this] {
        update();
        m_dot->update();
    });
}

QString SourceTile::label() const
{
    return m_label->text();
}

QString SourceTile::sub() const
{
    return m_sub->text();
}

QColor SourceTile::dotColor() const
{
    return m_ok ? PLColor::ok() : PLColor::warn();
}

void SourceTile::setSub(const QString &sub)
{
    m_sub->setText(sub);
    // The label may cut the text short, so the tooltip carries all of it.
    m_sub->setToolTip(sub);
}

void SourceTile::setOk(bool ok)
{
    m_ok = ok;
    // The flag affects nothing but the dot's colour, so the rest of the tile is not repainted.
    m_dot->update();
}

void SourceTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PLShape::fillWithBorder(painter, QRectF(rect()), kRadius, PLColor::bgSunken(), PLColor::line1(), kOutline);
}
