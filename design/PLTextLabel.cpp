/*
 * Shows one text in a design style, on a single line or wrapped, and cuts it with an ellipsis
 * where it does not fit. layoutLines() is the shared core: heightForWidth() counts its lines and
 * paintEvent() draws them, so the height reserved and the text painted agree for a given width.
 * Setters that can change the size go through restyle(), which renews the font and geometry;
 * colour and alignment just repaint. Fonts are derived afresh from the style and the uppercase
 * flag by styledFont().
 */
#include "design/PLTextLabel.h"

#include <QPainter>
#include <QTextLayout>
#include <cmath>

#include "design/PLAccessible.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLExactFont.h"
#include "design/PLTextStyleModifier.h"

PLTextLabel::PLTextLabel(QWidget *parent)
    : PLTextLabel(QString(), PLTextStyle::uiDefault, PLColorToken::ink1, parent)
{
}

PLTextLabel::PLTextLabel(const QString &text, PLTextStyle style, PLColorToken color, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_style(style)
    , m_color(color)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Read out as a text, by what it says unless it was given a name.
    PLAccessible::setRole(this, QAccessible::StaticText);
    setAccessibleName(text);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
    restyle();
}

void PLTextLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    // Compared before m_text changes: a name that still equals the old text follows the new one,
    // while a name set by the owner is kept.
    if (accessibleName() == m_text)
        setAccessibleName(text);
    m_text = text;
    restyle();
}

void PLTextLabel::setTextStyle(PLTextStyle style)
{
    m_style = style;
    restyle();
}

void PLTextLabel::setColorToken(PLColorToken color)
{
    m_color = color;
    update();
}

void PLTextLabel::setColorOverride(std::optional<QColor> color)
{
    m_colorOverride = color;
    update();
}

QColor PLTextLabel::resolvedColor() const
{
    // The token is looked up at paint time, so a change of appearance needs no more than a
    // repaint; an override stays the same in every appearance.
    return m_colorOverride.value_or(PLColor::get(m_color));
}

void PLTextLabel::setUppercase(bool uppercase)
{
    m_uppercase = uppercase;
    restyle();
}

void PLTextLabel::setWordWrap(bool wrap)
{
    m_wordWrap = wrap;
    setSizePolicy(QSizePolicy::Preferred, wrap ? QSizePolicy::Minimum : QSizePolicy::Fixed);
    restyle();
}

void PLTextLabel::setMaximumLines(int lines)
{
    // Zero means no limit, and negative values are treated as zero. The limit takes effect in the
    // wrapping branch of layoutLines().
    m_maximumLines = std::max(0, lines);
    restyle();
}

void PLTextLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

QFont PLTextLabel::styledFont() const
{
    QFont f = PLTextStyleModifier(m_style).font();
    if (m_uppercase)
        f.setCapitalization(QFont::AllUppercase);
    return f;
}

qreal PLTextLabel::linePitch() const
{
    const QFont f = styledFont();
    return PLExactFont(f).lineSpacing() + PLTextStyleModifier(m_style).leading(f);
}

void PLTextLabel::restyle()
{
    setFont(styledFont());
    updateGeometry();
    update();
}

// The first line counts its bare height and each further one a full pitch, so no leading trails
// the last line: height 16 and pitch 20 give 56 for three lines.
qreal PLTextLabel::heightForLines(qsizetype lines) const
{
    const qreal single = PLExactFont(styledFont()).height();
    if (lines <= 1)
        return single;
    return single + static_cast<qreal>(lines - 1) * linePitch();
}

QList<PLTextLabel::Line> PLTextLabel::layoutLines(qreal width) const
{
    const PLExactFont exact(styledFont());
    if (!m_wordWrap) {
        const QString shown =
            exact.horizontalAdvance(m_text) > width ? exact.elidedText(m_text, Qt::ElideRight, width) : m_text;
        return {{shown, exact.horizontalAdvance(shown)}};
    }

    // Shaped at the exact font's enlarged size, so widths scale by its factor.
    const qreal factor = exact.factor();
    QTextLayout layout(m_text, exact.shapingFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<Line> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width * factor);
        // With a limit of 3 this is met on the third line, when two are stored. simplified() turns
        // line breaks in the remaining text into spaces, so it fits on one row, and the ellipsis
        // appears if that row is too long.
        if (m_maximumLines > 0 && lines.size() == m_maximumLines - 1) {
            // The last allowed line takes the rest of the text, cut to fit.
            const QString rest = m_text.mid(line.textStart()).simplified();
            const QString shown = exact.elidedText(rest, Qt::ElideRight, width);
            lines.append({shown, exact.horizontalAdvance(shown)});
            break;
        }
        // The space at a wrap point is dropped, or it would push centred and right-aligned lines
        // off their place.
        const QString text = m_text.mid(line.textStart(), line.textLength()).trimmed();
        lines.append({text, exact.horizontalAdvance(text)});
    }
    layout.endLayout();
    // Guarantees one entry, so an empty label still has the height of a line.
    if (lines.isEmpty())
        lines.append({QString(), 0});
    return lines;
}

QSize PLTextLabel::sizeHint() const
{
    const PLExactFont exact(styledFont());
    const int natural = static_cast<int>(std::ceil(exact.horizontalAdvance(m_text)));
    if (!m_wordWrap)
        return {natural, static_cast<int>(std::ceil(heightForLines(1)))};
    // Wrapping text prefers a readable measure; layouts give it its real width.
    const int measure = std::min(natural, static_cast<int>(std::ceil(exact.horizontalAdvance(QStringLiteral("x"))
                                                                     * kPreferredColumns)));
    // The height belongs to this preferred width; once a layout settles on another, it asks
    // heightForWidth() again.
    return {measure, heightForWidth(measure)};
}

// The zero width lets a layout squeeze the label below its text, which is then elided or wrapped.
QSize PLTextLabel::minimumSizeHint() const
{
    return {0, static_cast<int>(std::ceil(heightForLines(1)))};
}

bool PLTextLabel::hasHeightForWidth() const
{
    return m_wordWrap;
}

int PLTextLabel::heightForWidth(int width) const
{
    if (!m_wordWrap)
        return sizeHint().height();
    return static_cast<int>(std::ceil(heightForLines(layoutLines(width).size())));
}

void PLTextLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(resolvedColor());

    const PLExactFont exact(styledFont());
    const QList<Line> lines = layoutLines(width());
    const qreal blockHeight = heightForLines(lines.size());
    // Top is the default. A block of 30 in a height of 40 starts at 5 when centred and at 10 at
    // the bottom.
    qreal top = 0;
    if (m_alignment & Qt::AlignVCenter)
        top = (height() - blockHeight) / 2;
    else if (m_alignment & Qt::AlignBottom)
        top = height() - blockHeight;

    const qreal pitch = linePitch();
    // Text is drawn from its baseline, so the first line sits one ascent below the top and the
    // rest follow at the pitch heightForLines() counted with.
    qreal baseline = top + exact.ascent();
    for (const Line &line : lines) {
        qreal x = 0;
        if (m_alignment & Qt::AlignHCenter)
            x = (width() - line.width) / 2;
        else if (m_alignment & Qt::AlignRight)
            x = width() - line.width;
        exact.draw(painter, QPointF(x, baseline), line.text);
        baseline += pitch;
    }
}
