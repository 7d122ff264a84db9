/*
 * Measures and paints the entries of the meeting list page: header, group captions, meeting rows
 * and the empty state. sizeHint() and paint() both switch on the entry's kind, and each height
 * method adds up the same fonts, gaps and wrapped lines that the matching paint method steps
 * through, so a change to one has to be made in the other. Both sides share the measured fonts,
 * contentColumn() for the horizontal position, wrap() for line breaks and spaceBelow() for the gap
 * after an entry. That gap belongs to the item's height but not to the area that is highlighted or
 * hit.
 */
#include "detail/MeetingListDelegate.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "design/PLColor.h"
#include "design/PLEyebrowStyle.h"
#include "design/PLFont.h"
#include "design/PLShape.h"
#include "design/PLSymbol.h"
#include "design/PLTextStyleModifier.h"
#include "detail/MeetingListModel.h"
#include "detail/MeetingRowText.h"
#include "state/LibraryCalendar.h"

using Kind = MeetingListContent::Entry::Kind;

namespace {

// Header.
constexpr qreal kHeaderSpacing = 14;
constexpr qreal kHeaderBelow = 28;
constexpr qreal kCountSymbolSize = 11;
constexpr qreal kCountSize = 12;
constexpr qreal kCountSpacing = 6;
// Captions.
constexpr qreal kCaptionAbove = 4;
constexpr qreal kCaptionBelow = 10;
constexpr qreal kCaptionSpacing = 8;
constexpr qreal kHairline = 0.5;
// Rows.
constexpr qreal kRowPaddingV = 14;
constexpr qreal kRowPaddingH = 8;
constexpr qreal kRowSpacing = 6;
constexpr qreal kRowRadius = 6;
constexpr qreal kHoverOpacity = 0.5;
constexpr qreal kRowLineOpacity = 0.6;
// Added to the height of a group's last row, yet kept out of its hover, focus and hit area by
// spaceBelow().
constexpr qreal kGroupBelow = 24;
constexpr qreal kTitleSpacing = 8;
constexpr qreal kPinSize = 10;
constexpr qreal kRecordingDot = 6;
constexpr qreal kMetaSpacing = 10;
constexpr qreal kMetaSize = 11;
constexpr qreal kBadgeWidth = 9;
constexpr qreal kBadgeHeight = 7;
constexpr qreal kBadgeRadius = 1.5;
constexpr qreal kBadgeSpacing = 5;
constexpr qreal kSpeakerDot = 7;
// Follows each dot, the last one included, so it also separates the dots from the text after them.
constexpr qreal kSpeakerDotSpacing = 3;
constexpr qreal kOverflowSize = 10;
constexpr qreal kFocusRing = 1.5;
// Empty state.
constexpr qreal kEmptyAbove = 32;
constexpr qreal kEmptySpacing = 8;

// A font with its exact metrics and the distance from one line's top to the next, which is the
// line spacing plus the style's leading. Members are initialized in the order declared, and pitch
// reads exact, so exact must stay above it.
struct StyleFont {
    QFont font;
    PLExactFont exact;
    qreal pitch;

    explicit StyleFont(const QFont &f, PLTextStyle style)
        : font(f), exact(f), pitch(exact.lineSpacing() + PLTextStyleModifier(style).leading(f))
    {
    }
    explicit StyleFont(PLTextStyle style) : StyleFont(PLTextStyleModifier(style).font(), style) {}
};

} // namespace

// Fonts do not change while the program runs: measured once.
struct MeetingListDelegate::Fonts {
    StyleFont hero{PLTextStyle::heroDisplay};
    StyleFont heading{PLTextStyle::sectionHeading};
    StyleFont body{PLTextStyle::bodyText};
    StyleFont eyebrow{PLEyebrowStyle::font(), PLEyebrowStyle::kStyle};
    PLExactFont count{PLFont::make(PLFontFamily::Sans, kCountSize, QFont::Normal)};
    PLExactFont mono{PLFont::make(PLFontFamily::Mono, kMetaSize, QFont::Normal)};
    PLExactFont monoSmall{PLFont::make(PLFontFamily::Mono, kOverflowSize, QFont::Normal)};
    PLExactFont meta{PLFont::make(PLFontFamily::Sans, kMetaSize, QFont::Normal)};

    // The static is built at the first call rather than at program load, when the application
    // object that QFont needs would not exist yet.
    static const Fonts &get()
    {
        static const Fonts fonts;
        return fonts;
    }
    // Styles other than the section heading and the body text get the hero font, so a new style
    // used with blockHeight() needs a case here.
    const StyleFont &of(PLTextStyle style) const
    {
        return style == PLTextStyle::sectionHeading ? heading : style == PLTextStyle::bodyText ? body : hero;
    }
    // The heading and the monospaced duration share this line, so the taller one sets its height
    // and both are centred in it.
    qreal titleLine() const { return std::max(heading.exact.height(), mono.height()); }
    qreal metaLine() const { return std::max({mono.height(), meta.height(), kSpeakerDot}); }
};

// The view is kept by reference for its width and its focus, so it has to outlive the use of this
// delegate.
MeetingListDelegate::MeetingListDelegate(const MeetingListModel &model, QAbstractItemView &view, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model), m_view(view)
{
}

QRectF MeetingListDelegate::contentColumn(qreal viewWidth)
{
    // The column is centred and then padded on both sides. With a maximum of 800 and a padding of
    // 40, a view 1000 wide gives a left edge of 100 + 40 = 140 and a width of 720. In a very
    // narrow view the width stops at 0 instead of going negative. The height is 0 because callers
    // set their own.
    const qreal column = std::min(viewWidth, kMaximumColumnWidth);
    const qreal left = (viewWidth - column) / 2;
    return QRectF(left + kColumnPaddingH, 0, std::max<qreal>(0, column - 2 * kColumnPaddingH), 0);
}

// Breaks text into lines that fit the width; a maximumLines of 0 means no limit. Measuring and
// painting both call this with the same text and width, which is what keeps an item's height equal
// to what is drawn in it.
QStringList MeetingListDelegate::wrap(const QString &text, const PLExactFont &font, qreal width, int maximumLines)
{
    // Shaped at the exact font's enlarged size, so widths scale by its factor.
    const qreal factor = font.factor();
    QString shaped = text;
    // QTextLayout breaks a line at the separator character, not at a newline. One character
    // replaces one, so positions stay valid.
    shaped.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shaped, font.shapingFont());
    QTextOption option;
    // Breaks inside a word when the word alone is wider than the line, so nothing runs past the
    // column.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width * factor);
        // True when one more line may be added: with a maximum of 2, as soon as one line is in the
        // list.
        if (maximumLines > 0 && lines.size() == maximumLines - 1) {
            // The last allowed line takes what is left of its paragraph, cut to fit.
            QString rest = shaped.mid(line.textStart());
            // Text is left over when another paragraph follows or when this line ends before the
            // text does.
            const bool more = rest.indexOf(QChar::LineSeparator) >= 0 || line.textLength() < rest.size();
            rest = rest.section(QChar::LineSeparator, 0, 0).trimmed();
            // elidedText() adds no ellipsis to text that fits, so it is added by hand when later
            // text was dropped. "Agenda", "Budget" and "Hiring" on separate lines with a maximum
            // of 2 give "Agenda" and "Budget…". If the added character makes the line too wide,
            // the call below shortens it.
            if (more && font.horizontalAdvance(rest) <= width)
                rest += QChar(0x2026);
            lines.append(font.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // The separator counts as part of the line it ends, so it is removed here. An empty
        // paragraph remains as an empty line and takes up height.
        lines.append(shaped.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator).trimmed());
    }
    layout.endLayout();
    return lines;
}

qreal MeetingListDelegate::blockHeight(PLTextStyle style, int lines) const
{
    const StyleFont &f = Fonts::get().of(style);
    // Leading goes between lines, not after the last. With a height of 18 and a pitch of 22, three
    // lines take 18 + 2 × 22 = 62.
    return lines <= 0 ? 0 : f.exact.height() + (lines - 1) * f.pitch;
}

QString MeetingListDelegate::previewHead(int row) const
{
    // An entry without a meeting, or a meeting without a preview, ends up as an empty string,
    // which callers treat as no preview block.
    const Meeting *meeting = m_model.meeting(row);
    const std::optional<QString> preview = meeting ? MeetingRowText::previewText(*meeting) : std::nullopt;
    // Two lines never hold more than this: the rest is never measured.
    constexpr qsizetype kMostCharacters = 600;
    return preview ? preview->left(kMostCharacters) : QString();
}

qreal MeetingListDelegate::spaceBelow(int row) const
{
    qreal below = 0;
    const MeetingListContent::Entry &entry = m_model.content().entries.at(row);
    if (entry.kind == Kind::row && entry.lastInGroup)
        below += kGroupBelow;
    // Tested apart from the group gap, so the last row of the last group gets both spaces, and an
    // empty state at the end gets the page's bottom padding.
    if (row == m_model.rowCount() - 1)
        below += kColumnPaddingBottom;
    return below;
}

qreal MeetingListDelegate::headerHeight() const
{
    const Fonts &f = Fonts::get();
    // The title is elided to one line when painted, so the height does not depend on the width.
    return kColumnPaddingTop + f.hero.exact.height() + kHeaderSpacing
        + std::max(PLSymbol::boxSide(kCountSymbolSize), f.count.height()) + kHeaderBelow;
}

qreal MeetingListDelegate::captionHeight() const
{
    return kCaptionAbove + Fonts::get().eyebrow.exact.height() + kCaptionBelow;
}

qreal MeetingListDelegate::rowHeight(int row, qreal contentWidth) const
{
    const Fonts &f = Fonts::get();
    qreal height = kRowPaddingV + f.titleLine() + kRowSpacing + f.metaLine() + kRowPaddingV;
    const QString preview = previewHead(row);
    if (!preview.isEmpty()) {
        // The padding is taken off both sides, which gives the same width as right - left in
        // paintRow(). A different width here could wrap to another number of lines than the one
        // painted.
        const int lines = int(wrap(preview, f.body.exact, contentWidth - 2 * kRowPaddingH, kPreviewLines).size());
        height += blockHeight(PLTextStyle::bodyText, lines) + kRowSpacing;
    }
    return height;
}

qreal MeetingListDelegate::emptyHeight(qreal contentWidth) const
{
    const QString text = MeetingListContent::emptyText(m_model.list());
    // Unlimited lines: in a narrow view the text grows downwards instead of being cut.
    const int lines = int(wrap(text, Fonts::get().body.exact, contentWidth, 0).size());
    return kEmptyAbove + blockHeight(PLTextStyle::sectionHeading, 1) + kEmptySpacing
        + blockHeight(PLTextStyle::bodyText, lines);
}

QSize MeetingListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // Previews wrap to the viewport's width, so a hint taken at one width need not hold after a
    // resize.
    const qreal viewWidth = m_view.viewport()->width();
    const qreal contentWidth = contentColumn(viewWidth).width();
    const int row = index.row();
    qreal height = 0;
    switch (m_model.kind(row)) {
    case Kind::header:
        height = headerHeight();
        break;
    case Kind::caption:
        height = captionHeight();
        break;
    case Kind::row:
        height = rowHeight(row, contentWidth);
        break;
    case Kind::empty:
        height = emptyHeight(contentWidth);
        break;
    }
    // Rounded up, because cutting a fraction would leave the item shorter than its content: 71.2
    // becomes 72.
    return QSize(int(viewWidth), int(std::ceil(height + spaceBelow(row))));
}

QRectF MeetingListDelegate::hitRect(const QRect &itemRect, int row) const
{
    // Captions, the header, the empty state and the row -1 of an invalid index have no hit area.
    if (row < 0 || row >= m_model.rowCount() || m_model.kind(row) != Kind::row)
        return {};
    const QRectF column = contentColumn(itemRect.width());
    // The same rectangle that paintRow() highlights, so the side margins and the gap below a group
    // do not count as the row.
    return QRectF(itemRect.left() + column.left(), itemRect.top(), column.width(), itemRect.height() - spaceBelow(row));
}

void MeetingListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The view hands one painter to item after item, so pens, brushes and hints set here must not
    // leak into the next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    QRectF column = contentColumn(option.rect.width());
    column.moveLeft(column.left() + option.rect.left());
    // setTop() moves the top edge and leaves the bottom where it was, which changes the height, so
    // setHeight() has to come after it.
    column.setTop(option.rect.top());
    column.setHeight(option.rect.height());
    const int row = index.row();
    switch (m_model.kind(row)) {
    case Kind::header:
        paintHeader(*painter, column);
        break;
    case Kind::caption:
        paintCaption(*painter, column, m_model.content().entries.at(row).caption);
        break;
    case Kind::row:
        paintRow(*painter, column, row, option);
        break;
    case Kind::empty:
        paintEmpty(*painter, column);
        break;
    }
    painter->restore();
}

namespace {

// Draws one line of text with its box's top at `top`; returns the advance.
qreal drawText(QPainter &painter, const PLExactFont &font, qreal x, qreal top, const QString &text,
               const QColor &color)
{
    painter.setPen(color);
    // The font draws from the baseline, which lies one ascent below the top of the box.
    font.draw(painter, QPointF(x, top + font.ascent()), text);
    return font.horizontalAdvance(text);
}

// The top of a box of `height` centred on a line that starts at `lineTop`.
qreal centred(qreal lineTop, qreal lineHeight, qreal height)
{
    // A box 7 high on a line that starts at 10 and is 16 high begins at 10 + 4.5 = 14.5.
    return lineTop + (lineHeight - height) / 2;
}

} // namespace

void MeetingListDelegate::paintHeader(QPainter &painter, const QRectF &column) const
{
    const Fonts &f = Fonts::get();
    const SmartListID list = m_model.list();
    qreal top = column.top() + kColumnPaddingTop;
    drawText(painter, f.hero.exact, column.left(), top,
             f.hero.exact.elidedText(smartListTitle(list), Qt::ElideRight, column.width()), PLColor::ink1());
    top += f.hero.exact.height() + kHeaderSpacing;

    const qreal side = PLSymbol::boxSide(kCountSymbolSize);
    // The symbol and the count may differ in height; both are centred on the taller one, the same
    // maximum that headerHeight() uses.
    const qreal line = std::max(side, f.count.height());
    PLSymbol::paint(&painter, QRectF(column.left(), centred(top, line, side), side, side), smartListSymbol(list),
                    kCountSymbolSize, PLColor::ink3());
    drawText(painter, f.count, column.left() + side + kCountSpacing, centred(top, line, f.count.height()),
             MeetingListContent::countText(list, m_model.content().meetings.size()), PLColor::ink3Text());
}

void MeetingListDelegate::paintCaption(QPainter &painter, const QRectF &column, const QString &title) const
{
    const StyleFont &f = Fonts::get().eyebrow;
    const qreal top = column.top() + kCaptionAbove;
    // The capitals are what is drawn and measured, so the hairline starts right after the visible
    // text.
    const qreal width = drawText(painter, f.exact, column.left(), top, title.toUpper(), PLColor::get(PLEyebrowStyle::kColor));
    const qreal lineX = column.left() + width + kCaptionSpacing;
    // A caption that reaches the right edge leaves no room, and the hairline is dropped.
    if (lineX < column.right()) {
        const qreal y = top + f.exact.height() / 2 - kHairline / 2;
        painter.fillRect(QRectF(lineX, y, column.right() - lineX, kHairline), PLColor::line1());
    }
}

void MeetingListDelegate::paintRow(QPainter &painter, const QRectF &column, int row,
                                   const QStyleOptionViewItem &option) const
{
    const Meeting *meeting = m_model.meeting(row);
    if (!meeting)
        return;
    const Fonts &f = Fonts::get();
    // Excludes the gap below a group, so the hover fill, the focus ring and the bottom line hug
    // the row itself.
    const QRectF rect(column.left(), column.top(), column.width(), column.height() - spaceBelow(row));

    if (option.state & QStyle::State_MouseOver)
        painter.fillPath(PLShape::continuousRoundedRect(rect, kRowRadius),
                         PLColor::withOpacity(PLColor::bgHover(), kHoverOpacity));
    if ((option.state & QStyle::State_HasFocus) && m_view.hasFocus()) {
        painter.setPen(QPen(PLColor::accent(), kFocusRing));
        painter.setBrush(Qt::NoBrush);
        // The inset of 1 keeps the ring inside the row, as half of the 1.5 wide stroke lies
        // outside its path.
        painter.drawPath(PLShape::continuousRoundedRect(rect.adjusted(1, 1, -1, -1), kRowRadius));
    }
    // Drawn after the hover fill, which would otherwise cover it.
    painter.fillRect(QRectF(rect.left(), rect.bottom() - kHairline, rect.width(), kHairline),
                     PLColor::withOpacity(PLColor::line1(), kRowLineOpacity));

    const qreal left = rect.left() + kRowPaddingH;
    const qreal right = rect.right() - kRowPaddingH;
    qreal top = rect.top() + kRowPaddingV;

    // Title line: pin, recording dot, title, duration at the end.
    const qreal titleLine = f.titleLine();
    // x moves right past each item drawn, so a missing pin or dot leaves no hole before the title.
    qreal x = left;
    if (meeting->isPinned) {
        const qreal side = PLSymbol::boxSide(kPinSize);
        PLSymbol::paint(&painter, QRectF(x, centred(top, titleLine, side), side, side), QStringLiteral("pin.fill"),
                        kPinSize, PLColor::ink3());
        x += side + kTitleSpacing;
    }
    if (m_model.isRecording(*meeting)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(PLColor::withOpacity(PLColor::rec(), m_dotOpacity));
        painter.drawEllipse(QRectF(x, centred(top, titleLine, kRecordingDot), kRecordingDot, kRecordingDot));
        x += kRecordingDot + kTitleSpacing;
    }
    // Measured before the title is drawn, because the title gets the room that the duration
    // leaves.
    const QString duration = MeetingRowText::durationText(*meeting);
    const qreal durationWidth = f.mono.horizontalAdvance(duration);
    // With right at 600, a duration 40 wide and x at 120, the title gets 600 - 40 - 8 - 120 = 432.
    // In a narrow column the room stops at 0.
    const qreal titleRoom = std::max<qreal>(0, right - durationWidth - kTitleSpacing - x);
    drawText(painter, f.heading.exact, x, centred(top, titleLine, f.heading.exact.height()),
             f.heading.exact.elidedText(MeetingRowText::title(*meeting), Qt::ElideRight, titleRoom), PLColor::ink1());
    drawText(painter, f.mono, right - durationWidth, centred(top, titleLine, f.mono.height()), duration,
             PLColor::ink3Text());
    top += titleLine + kRowSpacing;

    // Preview, up to two lines.
    const QString preview = previewHead(row);
    if (!preview.isEmpty()) {
        const QStringList lines = wrap(preview, f.body.exact, right - left, kPreviewLines);
        qreal lineTop = top;
        for (const QString &line : lines) {
            drawText(painter, f.body.exact, left, lineTop, line, PLColor::ink2());
            lineTop += f.body.pitch;
        }
        // Uses blockHeight() as rowHeight() does; lineTop is already a full pitch past the last
        // line and would add its leading.
        top += blockHeight(PLTextStyle::bodyText, int(lines.size())) + kRowSpacing;
    }

    // Meta line: start, folder badge, speakers.
    const qreal metaLine = f.metaLine();
    x = left;
    const QString date = MeetingRowText::dateText(meeting->startedAt, LibraryCalendar::current().zone);
    x += drawText(painter, f.mono, x, centred(top, metaLine, f.mono.height()), date, PLColor::ink3Text()) + kMetaSpacing;
    // Without a folder neither the badge nor its spacing is added, and the speakers follow the
    // date directly.
    if (const std::optional<MeetingFolder> folder = m_model.folder(*meeting)) {
        painter.fillPath(PLShape::continuousRoundedRect(
                             QRectF(x, centred(top, metaLine, kBadgeHeight), kBadgeWidth, kBadgeHeight), kBadgeRadius),
                         PLColor::speakerColor(int(folder->colorIndex)));
        x += kBadgeWidth + kBadgeSpacing;
        x += drawText(painter, f.meta, x, centred(top, metaLine, f.meta.height()), folder->name, PLColor::ink3Text())
            + kMetaSpacing;
    }
    const MeetingRowText::Speakers speakers = MeetingRowText::speakers(*meeting);
    // Drawing text sets a pen, which would outline the dots.
    painter.setPen(Qt::NoPen);
    for (const qint64 colorIndex : speakers.dotColorIndexes) {
        // Larger indexes start over among six colours: 8 takes colour 2.
        painter.setBrush(PLColor::speakerColor(int(colorIndex % 6)));
        painter.drawEllipse(QRectF(x, centred(top, metaLine, kSpeakerDot), kSpeakerDot, kSpeakerDot));
        x += kSpeakerDot + kSpeakerDotSpacing;
    }
    if (!speakers.overflow.isEmpty())
        drawText(painter, f.monoSmall, x, centred(top, metaLine, f.monoSmall.height()), speakers.overflow,
                 PLColor::ink3Text());
    // x is not moved past this text, so another item at the end of the line would first have to
    // add the advance that drawText() returns.
    if (!speakers.countText.isEmpty())
        drawText(painter, f.meta, x, centred(top, metaLine, f.meta.height()), speakers.countText, PLColor::ink3Text());
}

void MeetingListDelegate::paintEmpty(QPainter &painter, const QRectF &column) const
{
    const Fonts &f = Fonts::get();
    const SmartListID list = m_model.list();
    qreal top = column.top() + kEmptyAbove;
    drawText(painter, f.heading.exact, column.left(), top,
             f.heading.exact.elidedText(MeetingListContent::emptyTitle(list), Qt::ElideRight, column.width()),
             PLColor::ink1());
    top += f.heading.exact.height() + kEmptySpacing;
    // Same text, font, width and lack of a limit as in emptyHeight(), so the lines drawn are the
    // lines measured.
    for (const QString &line : wrap(MeetingListContent::emptyText(list), f.body.exact, column.width(), 0)) {
        drawText(painter, f.body.exact, column.left(), top, line, PLColor::ink3Text());
        top += f.body.pitch;
    }
}
