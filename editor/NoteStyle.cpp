/*
 * Builds the paragraph and character formats of the notes and reads kind, level, emphasis and AI
 * authorship back out of them. paragraphFormat() stores the kind and level as properties on the
 * block format, where kindOf() and levelOf() find them again; the AI flag and the heading marker
 * flag travel on character formats in the same way. The font part of the body, heading and marker
 * formats is built once and kept in function-local statics, while the colour is put on a copy at
 * each call, so that a change of scheme shows in the formats built after it.
 */
#include "editor/NoteStyle.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextOption>

#include "design/PLColor.h"
#include "design/PLFont.h"

namespace {

constexpr qreal kBodySize = 16;
constexpr qreal kListTextIndent = 18; // marker plus its tab
constexpr qreal kListLevelStep = 22;

// The spacing is an absolute amount per character and does not grow with the font, so body, h1 and
// h2 each pass a value of their own.
QFont withKern(QFont font, qreal kern)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, kern);
    return font;
}

QTextCharFormat fontFormat(const QFont &font)
{
    QTextCharFormat format;
    // Stores the whole font, defaults included. isBold() depends on this, since it counts a weight
    // only when the format holds one explicitly.
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    return format;
}

QTextCharFormat coloured(QTextCharFormat format, const QColor &color)
{
    format.setForeground(color);
    return format;
}

// Marker fonts and offsets cost a metrics look-up: built once per process.
struct MarkerFormats {
    // For level 1. `other` serves level 0 and levels 2 and deeper, for numbered markers as well as
    // bullets.
    QTextCharFormat levelOne;
    QTextCharFormat other;
};

// The offset is given in the font's own units and turned into a percentage: an offset of 1.5 on a
// font 15 high would give 10. A positive value raises the marker above the baseline.
QTextCharFormat markerAt(qreal size, qreal offset)
{
    const QFont font = NoteStyle::serifFace(size, QFont::Normal);
    QTextCharFormat format = fontFormat(font);
    // Qt's baseline offset is a percentage of the font's height.
    format.setBaselineOffset(100.0 * offset / QFontMetricsF(font).height());
    return format;
}

const MarkerFormats &markerFormats()
{
    // Built on the first call and not at program start, because font metrics need a running
    // QGuiApplication.
    static const MarkerFormats formats{markerAt(11, 1.5), markerAt(10, 2)};
    return formats;
}

} // namespace

int NoteStyle::clampLevel(int level)
{
    // -1 becomes 0 and 12 becomes 8.
    return std::clamp(level, 0, kMaxIndentLevel);
}

QString NoteStyle::bulletGlyph(int level)
{
    if (level <= 0)
        return QStringLiteral("●");
    if (level == 1)
        return QStringLiteral("○");
    return QStringLiteral("■");
}

QString NoteStyle::listMarker(NoteBlockKind kind, int level)
{
    switch (kind) {
    case NoteBlockKind::bullet:
        return bulletGlyph(level) + QLatin1Char('\t');
    case NoteBlockKind::numbered:
        return numberedMarker();
    default:
        return {};
    }
}

QString NoteStyle::headingMarker(NoteBlockKind kind)
{
    if (kind == NoteBlockKind::h1)
        return QStringLiteral("# ");
    if (kind == NoteBlockKind::h2)
        return QStringLiteral("## ");
    return {};
}

bool NoteStyle::startsWithBulletMarker(QStringView text)
{
    static const QString glyphs = QStringLiteral("●○■•◦▪");
    // The length test has to come first, as it guards both index accesses. Each glyph is a single
    // QChar, which is why markerLength() can answer 2 for whichever of them matched.
    return text.size() >= 2 && glyphs.contains(text[0]) && text[1] == QLatin1Char('\t');
}

// The marker has to fit the kind asked for: text starting with "1." and a tab gives 3 for
// numbered, but 0 for bullet or body.
int NoteStyle::markerLength(NoteBlockKind kind, QStringView text)
{
    if (kind == NoteBlockKind::bullet && startsWithBulletMarker(text))
        return 2;
    if (kind == NoteBlockKind::numbered && text.startsWith(numberedMarker()))
        return 3;
    return 0;
}

QFont NoteStyle::serifFace(qreal size, QFont::Weight weight)
{
    return PLFont::make(PLFontFamily::Serif, size, weight);
}

QFont NoteStyle::sansFace(qreal size, QFont::Weight weight)
{
    return PLFont::make(PLFontFamily::Sans, size, weight);
}

QFont NoteStyle::emphasisFont(bool italic, bool sans, qreal size, QFont::Weight weight)
{
    QFont font = sans ? sansFace(size, weight) : serifFace(size, weight);
    font.setItalic(italic);
    return font;
}

bool NoteStyle::isSansFont(const QFont &font)
{
    // The family name is looked up once; only the family decides, not size or weight.
    static const QString sans = sansFace(kBodySize, QFont::Normal).family();
    return font.family().compare(sans, Qt::CaseInsensitive) == 0;
}

QFont NoteStyle::bodyFont()
{
    return serifFace(kBodySize, QFont::Normal);
}

QTextBlockFormat NoteStyle::paragraphFormat(NoteBlockKind kind, int level)
{
    // Clamped before use, so that the margin computed below and the stored level agree.
    level = clampLevel(level);
    QTextBlockFormat format;
    switch (kind) {
    case NoteBlockKind::body:
        format.setBottomMargin(2);
        format.setLineHeight(135, QTextBlockFormat::ProportionalHeight);
        break;
    case NoteBlockKind::h1:
        format.setTopMargin(28);
        format.setBottomMargin(12);
        format.setLineHeight(115, QTextBlockFormat::ProportionalHeight);
        break;
    case NoteBlockKind::h2:
        format.setTopMargin(24);
        format.setBottomMargin(10);
        format.setLineHeight(120, QTextBlockFormat::ProportionalHeight);
        break;
    case NoteBlockKind::bullet:
    case NoteBlockKind::numbered: {
        // Wrapped lines and the text after the marker's tab share one edge,
        // kListTextIndent right of where the marker starts.
        const qreal textEdge = kListTextIndent + kListLevelStep * level;
        format.setBottomMargin(2);
        format.setLineHeight(135, QTextBlockFormat::ProportionalHeight);
        // At level 2 the left margin is 18 + 22 * 2 = 62. The first line starts 18 to the left of
        // it, at 44, and the tab stop 18 further on brings the text back to 62, where wrapped
        // lines begin.
        format.setLeftMargin(textEdge);
        format.setTextIndent(-kListTextIndent);
        // Tab positions count from where the first line starts.
        format.setTabPositions({QTextOption::Tab(kListTextIndent, QTextOption::LeftTab)});
        break;
    }
    }
    // The kind is stored as a string and the level as an int. kindOf() and levelOf() check for
    // exactly these types and fall back to body and 0 otherwise, so both sides must change
    // together.
    format.setProperty(BlockKindProperty, toRawString(kind));
    format.setProperty(IndentLevelProperty, level);
    return format;
}

QTextCharFormat NoteStyle::bodyFormat()
{
    static const QTextCharFormat format = fontFormat(withKern(bodyFont(), 0.08));
    return coloured(format, textColor());
}

QTextCharFormat NoteStyle::headingFormat(NoteBlockKind kind)
{
    static const QTextCharFormat h1 = fontFormat(withKern(sansFace(22, QFont::Bold), -0.22));
    static const QTextCharFormat h2 = fontFormat(withKern(sansFace(18, QFont::DemiBold), -0.18));
    if (kind == NoteBlockKind::h1)
        return coloured(h1, textColor());
    if (kind == NoteBlockKind::h2)
        return coloured(h2, textColor());
    return bodyFormat();
}

QTextCharFormat NoteStyle::markerFormat(int level)
{
    const MarkerFormats &formats = markerFormats();
    return coloured(level == 1 ? formats.levelOne : formats.other, textColor());
}

QTextCharFormat NoteStyle::headingMarkerFormat()
{
    static const QTextCharFormat base = [] {
        QTextCharFormat format = fontFormat(sansFace(kBodySize, QFont::Normal));
        // Lets colorFor() and isWordsFace() recognise these characters later.
        format.setProperty(HeadingMarkerProperty, true);
        return format;
    }();
    return coloured(base, headingMarkerColor());
}

QTextCharFormat NoteStyle::emphasised(const QTextCharFormat &base, bool bold, bool italic)
{
    if (!bold && !italic)
        return base;
    const QFont baseFont = base.font();
    // Starting from a copy keeps what is not part of the font, such as the colour and the AI flag.
    QTextCharFormat format = base;
    QFont font = emphasisFont(italic, isSansFont(baseFont), kBodySize, bold ? QFont::Bold : QFont::Normal);
    // The face is chosen at body size and then resized, so emphasis on a base of another size
    // keeps that size. The letter spacing has to be carried over too, because setFont() below
    // overwrites all font properties.
    font.setPointSizeF(baseFont.pointSizeF());
    font.setLetterSpacing(QFont::AbsoluteSpacing, baseFont.letterSpacing());
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    return format;
}

QTextCharFormat NoteStyle::typingFormat(NoteBlockKind kind)
{
    return isHeadingKind(kind) ? headingFormat(kind) : bodyFormat();
}

// Takes only weight and slant from the caret. Its size, colour and AI flag stay behind, so text
// typed beside a marker or inside generated words comes out as ordinary body text.
QTextCharFormat NoteStyle::typingFormat(NoteBlockKind kind, const QTextCharFormat &caret)
{
    QTextCharFormat format = typingFormat(kind);
    if (isHeadingKind(kind))
        return format;
    if (isBold(caret))
        format.setFontWeight(QFont::Bold);
    if (caret.fontItalic())
        format.setFontItalic(true);
    return format;
}

NoteBlockKind NoteStyle::kindOf(const QTextBlockFormat &format)
{
    const QVariant value = format.property(BlockKindProperty);
    if (value.typeId() != QMetaType::QString)
        return NoteBlockKind::body;
    return noteBlockKindFromString(value.toString()).value_or(NoteBlockKind::body);
}

int NoteStyle::levelOf(const QTextBlockFormat &format)
{
    const QVariant value = format.property(IndentLevelProperty);
    if (value.typeId() != QMetaType::Int)
        return 0;
    // Clamped on reading as well, so callers can rely on 0 to kMaxIndentLevel whatever number the
    // format holds.
    return clampLevel(value.toInt());
}

NoteBlockKind NoteStyle::kindOf(const QTextBlock &block)
{
    return kindOf(block.blockFormat());
}

int NoteStyle::levelOf(const QTextBlock &block)
{
    return levelOf(block.blockFormat());
}

bool NoteStyle::isAIAuthored(const QTextCharFormat &format)
{
    const QVariant value = format.property(AIAuthoredProperty);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

bool NoteStyle::isBold(const QTextCharFormat &format)
{
    // DemiBold counts as bold, which makes an h2 heading's own face bold here. Callers that look
    // for emphasis put on words have to ask isWordsFace() too.
    return format.hasProperty(QTextFormat::FontWeight) && format.fontWeight() > QFont::Medium;
}

// The family test rules out headings and their markers, which are sans. List markers are serif
// like the words, so only their size, 11 or 10 against 16, tells them apart.
bool NoteStyle::isWordsFace(const QTextCharFormat &format)
{
    static const qreal bodySize = bodyFont().pointSizeF();
    const QFont font = format.font();
    return !isSansFont(font) && !format.boolProperty(HeadingMarkerProperty)
        && qFuzzyCompare(font.pointSizeF(), bodySize);
}

QTextCharFormat NoteStyle::firstCharFormat(const QTextBlock &block)
{
    const auto it = block.begin();
    // An empty paragraph has no fragment to ask.
    return it.atEnd() ? block.charFormat() : it.fragment().charFormat();
}

void NoteStyle::markAIAuthored(QTextCharFormat &format)
{
    format.setProperty(AIAuthoredProperty, true);
    format.setForeground(aiAuthoredColor());
}

QTextCharFormat NoteStyle::withAIAuthored(QTextCharFormat format, bool aiAuthored)
{
    if (aiAuthored)
        markAIAuthored(format);
    return format;
}

// The font is left alone, so bold and italic survive.
void NoteStyle::unmarkAIAuthored(QTextCharFormat &format)
{
    format.clearProperty(AIAuthoredProperty);
    // The whole paragraph, a heading's marker included, becomes ordinary text.
    format.clearProperty(HeadingMarkerProperty);
    format.setForeground(textColor());
}

QColor NoteStyle::textColor()
{
    return PLColor::ink1();
}

QColor NoteStyle::aiAuthoredColor()
{
    return PLColor::ink3Text();
}

QColor NoteStyle::headingMarkerColor()
{
    return PLColor::ink4Text();
}

// The AI flag is tested before the heading marker, matching withAIAuthored(), which paints over a
// heading marker's colour in generated headings.
QColor NoteStyle::colorFor(const QTextCharFormat &format)
{
    if (isAIAuthored(format))
        return aiAuthoredColor();
    if (format.boolProperty(HeadingMarkerProperty))
        return headingMarkerColor();
    return textColor();
}
