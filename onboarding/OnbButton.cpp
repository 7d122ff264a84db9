#include "onboarding/OnbButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

#include "design/MenuFont.h"
#include "design/PLColor.h"
#include "design/PLShape.h"
#include "design/PLSymbol.h"

namespace {
constexpr qreal kRadius = 8;
constexpr qreal kSpacing = 6;
constexpr qreal kIconSize = 12;
constexpr qreal kTrailingIconSize = 11;
} // namespace

OnbButton::OnbButton(Kind kind, const QString &title, std::function<void()> action, QWidget *parent)
    : MenuButton(parent), m_kind(kind)
{
    setText(title);
    setAccessibleName(title);
    setFont(titleFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

QFont OnbButton::titleFont() const
{
    return MenuFont::system(13, m_kind == Kind::primary ? QFont::DemiBold : QFont::Medium);
}

void OnbButton::setIcons(const QString &icon, const QString &trailingIcon)
{
    m_icon = icon;
    m_trailingIcon = trailingIcon;
    updateGeometry();
}

qreal OnbButton::contentWidth() const
{
    qreal width = QFontMetricsF(font()).horizontalAdvance(text());
    if (!m_icon.isEmpty())
        width += PLSymbol::boxSide(kIconSize) + kSpacing;
    if (!m_trailingIcon.isEmpty())
        width += PLSymbol::boxSide(kTrailingIconSize) + kSpacing;
    return width;
}

QSize OnbButton::sizeHint() const
{
    const qreal padding = m_kind == Kind::ghost ? 12 : 14;
    return {qCeil(contentWidth() + 2 * padding), kHeight};
}

QColor OnbButton::fillColor() const
{
    switch (m_kind) {
    case Kind::primary: {
        // The white label would read under 4.5:1 on rec ("Start your first
        // meeting"): a red fill under a label is the deeper recFill.
        const QColor fill = m_tint == PLColorToken::rec ? PLColor::recFill() : PLColor::get(m_tint);
        return PLColor::withOpacity(fill, isEnabled() ? 1.0 : 0.4);
    }
    case Kind::secondary:
        return PLColor::bgElevated();
    case Kind::ghost:
        break;
    }
    return Qt::transparent;
}

void OnbButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    if (m_kind == Kind::primary)
        painter.fillPath(PLShape::continuousRoundedRect(area, kRadius), fillColor());
    else if (m_kind == Kind::secondary)
        PLShape::fillWithBorder(painter, area, kRadius, fillColor(), PLColor::line2(), 0.5);

    const QColor ink = m_kind == Kind::primary ? PLColor::inkOn(m_tint) : PLColor::ink2();
    qreal x = (area.width() - contentWidth()) / 2;
    const auto symbol = [&](const QString &name, qreal size) {
        const qreal side = PLSymbol::boxSide(size);
        PLSymbol::paint(&painter, QRectF(x, (area.height() - side) / 2, side, side), name, size, ink);
        x += side + kSpacing;
    };
    if (!m_icon.isEmpty())
        symbol(m_icon, kIconSize);
    painter.setFont(font());
    painter.setPen(ink);
    const qreal titleWidth = QFontMetricsF(font()).horizontalAdvance(text());
    painter.drawText(QRectF(x, 0, titleWidth + 1, area.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    x += titleWidth + kSpacing;
    if (!m_trailingIcon.isEmpty())
        symbol(m_trailingIcon, kTrailingIconSize);
    paintFocusRing(painter, kRadius);
}
