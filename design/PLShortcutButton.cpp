/*
 * Sizes and paints a button holding a title, an optional shortcut hint and, in the dark style, a
 * record dot. sizeHint() rests on naturalWidth(), which adds up the same paddings, dot and gaps
 * that titleLeft() and hintArea() later use to place the content. A spacing changed in one of them
 * has to change in the others, or the content drifts off centre. Text is measured and drawn
 * through PLExactFont, so the widths used for layout match what paintButton() draws.
 */
#include "design/PLShortcutButton.h"

#include <QPainter>

#include <cmath>

#include "design/PLColor.h"
#include "design/PLExactFont.h"
#include "design/PLFont.h"
#include "design/PLShape.h"

namespace {

constexpr qreal kTitleSize = 13;
constexpr qreal kHintSize = 11;
constexpr qreal kDarkTracking = -0.13;
constexpr qreal kDarkSpacing = 8;
constexpr qreal kElevatedSpacing = 6;
constexpr qreal kHintLead = 2;
constexpr qreal kBorderWidth = 0.5;
constexpr qreal kPressedOpacity = 0.85;
constexpr qreal kDot = 8;
constexpr qreal kRingOpacity = 0.22;
constexpr qreal kRingWidth = 2.5;
constexpr qreal kRingScale = 1.45;
// The flexible space between the title and the hint of a button that fills its width.
constexpr qreal kMinimumFillGap = 6;

QFont hintFont()
{
    return PLFont::make(PLFontFamily::Mono, kHintSize, QFont::Medium);
}

} // namespace

PLShortcutButton::PLShortcutButton(Style style, const QString &title, const QString &hint, QWidget *parent)
    : PLButton(parent), m_style(style), m_hint(hint)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
}

void PLShortcutButton::setHint(const QString &hint)
{
    m_hint = hint;
    updateGeometry();
    update();
}

void PLShortcutButton::setPaddingH(qreal padding)
{
    m_paddingH = padding;
    updateGeometry();
    update();
}

void PLShortcutButton::setFillsWidth(bool fills)
{
    m_fillsWidth = fills;
    setSizePolicy(fills ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
}

QFont PLShortcutButton::titleFont() const
{
    QFont font = PLFont::make(PLFontFamily::Sans, kTitleSize, m_style == Dark ? QFont::DemiBold : QFont::Medium);
    if (m_style == Dark)
        font.setLetterSpacing(QFont::AbsoluteSpacing, kDarkTracking);
    return font;
}

// Both side paddings are included. A dark button with a 100 wide title, a 40 wide hint and padding
// 14 gives 28 + 100 + 16 for the dot + 10 before the hint + 40 = 194.
qreal PLShortcutButton::naturalWidth(qreal minimumGap) const
{
    const qreal spacing = m_style == Dark ? kDarkSpacing : kElevatedSpacing;
    qreal width = 2 * m_paddingH + PLExactFont(titleFont()).horizontalAdvance(text());
    if (m_style == Dark)
        width += kDot + spacing;
    if (!m_hint.isEmpty())
        width += std::max(spacing, minimumGap) + kHintLead + PLExactFont(hintFont()).horizontalAdvance(m_hint);
    return width;
}

QSize PLShortcutButton::sizeHint() const
{
    return {int(std::ceil(naturalWidth(m_fillsWidth ? kMinimumFillGap : 0))), int(kHeight)};
}

QSize PLShortcutButton::minimumSizeHint() const
{
    return sizeHint();
}

void PLShortcutButton::paintRecordDot(QPainter &painter, const QPointF &centre)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(PLColor::rec());
    painter.drawEllipse(centre, kDot / 2, kDot / 2);
    // The ring: the dot's outline scaled about its centre.
    painter.setBrush(Qt::NoBrush);
    // With these constants the ring has radius 5.8 and a pen of 3.625, so it runs from about 4 to
    // 7.6 around the centre and starts right at the dot's edge.
    painter.setPen(QPen(PLColor::withOpacity(PLColor::rec(), kRingOpacity), kRingWidth * kRingScale));
    painter.drawEllipse(centre, kDot / 2 * kRingScale, kDot / 2 * kRingScale);
    painter.restore();
}

void PLShortcutButton::paintButton(QPainter &painter)
{
    const QRectF bounds = rect();
    // Multiplied into the opacity already set, so a painter dimmed beforehand stays dimmed; the
    // background, dot and texts below all fade together.
    if (isDown())
        painter.setOpacity(painter.opacity() * kPressedOpacity);
    if (m_style == Dark) {
        painter.fillPath(PLShape::continuousRoundedRect(bounds, kRadius), PLColor::ink1());
    } else {
        PLShape::fillWithBorder(painter, bounds, kRadius, PLColor::bgElevated(), PLColor::line2(), kBorderWidth);
    }

    const QColor content = m_style == Dark ? PLColor::bgWindow() : PLColor::ink2();
    const PLExactFont title(titleFont());
    const qreal x = titleLeft();
    const qreal middle = bounds.center().y();
    if (m_style == Dark)
        paintRecordDot(painter, QPointF(x - kDarkSpacing - kDot / 2, middle));
    painter.setPen(content);
    // The text is positioned by its baseline: half the line height up from the middle is the top
    // of the line, and the ascent leads down from there.
    title.draw(painter, QPointF(x, middle - title.height() / 2 + title.ascent()), text());
    if (m_hint.isEmpty())
        return;
    const PLExactFont hint(hintFont());
    const QRectF area = hintArea();
    painter.setPen(PLColor::faintTextOn(m_style == Dark ? PLColorToken::ink1 : PLColorToken::bgElevated));
    hint.draw(painter, QPointF(area.left(), area.top() + hint.ascent()), m_hint);
}

qreal PLShortcutButton::titleLeft() const
{
    // Content centred as a whole; a button that fills its width puts the hint at its end.
    qreal x = m_fillsWidth ? m_paddingH : (width() - naturalWidth(0)) / 2 + m_paddingH;
    // At width 214 and natural width 194 the content starts at 10 + 14 = 24, where the dot sits,
    // and the title follows at 40.
    if (m_style == Dark)
        x += kDot + kDarkSpacing;
    return x;
}

QRectF PLShortcutButton::hintArea() const
{
    if (m_hint.isEmpty())
        return {};
    const PLExactFont hint(hintFont());
    const qreal spacing = m_style == Dark ? kDarkSpacing : kElevatedSpacing;
    const qreal hintWidth = hint.horizontalAdvance(m_hint);
    // Continuing that example, the hint starts at 40 + 100 + 10 = 150 and ends at 190, leaving the
    // same 24 on the right as on the left.
    const qreal left = m_fillsWidth ? width() - m_paddingH - hintWidth
                                    : titleLeft() + PLExactFont(titleFont()).horizontalAdvance(text()) + spacing + kHintLead;
    return {left, height() / 2.0 - hint.height() / 2, hintWidth, hint.height()};
}
