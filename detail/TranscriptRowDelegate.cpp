/*
 * Measures and paints the transcript's rows, with text wrapped by TranscriptTextWrap. measured
 * computes a row's line breaks and height and caches them by segment id; sizeHint reports that
 * height and paint draws those same breaks, so both always agree on the wrapping. Widths come from
 * contentWidth and positions from lineRect. labelRect gives the view the place of the speaker
 * label for its clicks.
 */
#include "detail/TranscriptRowDelegate.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>

#include "design/PLColor.h"
#include "design/PLExactFont.h"
#include "design/PLFont.h"
#include "design/PLShape.h"
#include "design/PLTextStyleModifier.h"
#include "detail/TranscriptListModel.h"
#include "detail/TranscriptTextWrap.h"

namespace {

QFont speakerLabelFont()
{
    QFont font = PLFont::make(PLFontFamily::Sans, BatchSegmentRow::kLabelSize, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, BatchSegmentRow::kLabelTracking);
    return font;
}

} // namespace

// Fonts do not change while the program runs: measured once, and their
// words' widths are remembered across panes.
struct TranscriptRowDelegate::Fonts {
    // Members are initialised in the order declared, so each wrapper must stand before the
    // reference to its font, and that before the pitch computed from it. The references point into
    // this same object, so it is used through get and not copied.
    PLExactFont liveStamp{PLFont::make(PLFontFamily::Mono, LiveSegmentRow::kTimestampSize, QFont::Normal)};
    TranscriptTextWrap liveWrap{PLTextStyleModifier(PLTextStyle::uiDefault).font()};
    const PLExactFont &liveText = liveWrap.font();
    qreal livePitch = liveText.lineSpacing()
        + PLTextStyleModifier(PLTextStyle::uiDefault).leading(PLTextStyleModifier(PLTextStyle::uiDefault).font());
    PLExactFont stamp{PLFont::make(PLFontFamily::Mono, BatchSegmentRow::kTimestampSize, QFont::Normal)};
    PLExactFont label{speakerLabelFont()};
    TranscriptTextWrap textWrap{PLFont::make(PLFontFamily::Sans, BatchSegmentRow::kTextSize, QFont::Normal)};
    const PLExactFont &text = textWrap.font();
    qreal textPitch = text.lineSpacing() + BatchSegmentRow::kTextLineSpacing;

    static const Fonts &get()
    {
        // Built on the first call, by which time the application object that fonts need exists.
        static const Fonts fonts;
        return fonts;
    }
};

TranscriptRowDelegate::TranscriptRowDelegate(const TranscriptListModel &model, QAbstractItemView &view,
                                             QObject *parent)
    : QStyledItemDelegate(parent), m_model(model), m_view(view)
{
}

qreal TranscriptRowDelegate::contentWidth() const
{
    // The scroll bar's width is set aside whether or not it shows. Otherwise its appearance would
    // narrow the text, change the row heights and possibly hide it again. With a 400 wide view, a
    // 15 wide bar and no frame, 385 less the insets remains in both cases.
    const int scrollBar = m_view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_view.verticalScrollBar());
    // What the viewport lacks of the view's width, less a visible scroll bar, is the frame.
    const int frame = m_view.width() - m_view.viewport()->width()
        - (m_view.verticalScrollBar()->isVisible() ? m_view.verticalScrollBar()->width() : 0);
    // At least 40, so a very narrow view still leaves a positive width.
    return std::max<qreal>(40, m_view.width() - frame - scrollBar - 2 * kInsetH);
}

QRectF TranscriptRowDelegate::lineRect(const QRect &itemRect) const
{
    // The gap to the next row is part of the item's height but not of the line, so the highlight
    // and focus ring leave it free.
    return QRectF(itemRect.left() + kInsetH, itemRect.top(), contentWidth(), itemRect.height() - kRowGap);
}

qreal TranscriptRowDelegate::batchTimestampWidth(const BatchSegmentRow &line) const
{
    // A timestamp wider than the minimum widens its own column, and batchTextWidth then gives the
    // text that much less room.
    return std::max(BatchSegmentRow::kTimestampMinWidth,
                    std::ceil(Fonts::get().stamp.horizontalAdvance(line.timestampText())));
}

qreal TranscriptRowDelegate::batchTextWidth(const BatchSegmentRow &line, qreal width) const
{
    return width - 2 * BatchSegmentRow::kPaddingH - batchTimestampWidth(line) - BatchSegmentRow::kSpacing;
}

// Returns a reference into the cache, valid only until the cache changes.
const TranscriptRowDelegate::Measured &TranscriptRowDelegate::measured(const QModelIndex &index) const
{
    const qreal width = contentWidth();
    const int row = index.row();
    const bool live = m_model.isLive();
    const QUuid id = index.data(TranscriptListModel::SegmentIdRole).toUuid();
    const QString text = index.data(Qt::DisplayRole).toString();
    const bool label = !live && m_model.batchRow(row).hasLabel();
    auto cached = m_heights.find(id);
    // An entry is reused only if width, label presence and text are unchanged. Otherwise the row
    // is measured again and the insert at the end replaces the old entry under the same id.
    if (cached != m_heights.end() && cached->width == width && cached->label == label && cached->text == text)
        return *cached;
    const Fonts &f = Fonts::get();
    Measured entry{width, text, label, 0, {}, false};
    // Fills in the entry's spans and returns how many lines follow the first, as the callers add
    // the first one's height themselves: 3 lines give 2. More spans than the limit mark the text
    // as cut; the surplus is dropped and one extra line is counted for the "…".
    const auto wrap = [&entry](const TranscriptTextWrap &wrapper, qreal textWidth) {
        entry.spans = wrapper.spans(entry.text, textWidth, kMaxWrappedLines);
        entry.cut = entry.spans.size() > kMaxWrappedLines;
        entry.spans.resize(std::min(entry.spans.size(), kMaxWrappedLines));
        return qreal(entry.spans.size() + (entry.cut ? 1 : 0) - 1);
    };
    qreal height = 0;
    if (live) {
        const qreal more = wrap(f.liveWrap, width - LiveSegmentRow::kTimestampWidth - LiveSegmentRow::kSpacing);
        const qreal lines = f.liveText.height() + more * f.livePitch;
        // A one-line text may be lower than its timestamp, so the taller of the two sets the
        // height.
        height = 2 * LiveSegmentRow::kPaddingV + std::max(lines, f.liveStamp.height());
    } else {
        const BatchSegmentRow line = m_model.batchRow(row);
        // The first line counts with the font's height and each further one with the pitch, the
        // spacing drawLines uses.
        qreal column = f.text.height() + wrap(f.textWrap, batchTextWidth(line, width)) * f.textPitch;
        if (label)
            column += f.label.height() + BatchSegmentRow::kColumnSpacing;
        const qreal stamp = BatchSegmentRow::kTimestampTop + f.stamp.height();
        height = 2 * BatchSegmentRow::kPaddingV + std::max(column, stamp);
    }
    // Rounded up to whole pixels so that the last line is not clipped.
    entry.height = int(std::ceil(height + kRowGap));
    return *m_heights.insert(id, std::move(entry));
}

QSize TranscriptRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const Measured &line = measured(index);
    return QSize(int(line.width + 2 * kInsetH), line.height);
}

QRectF TranscriptRowDelegate::labelRect(const QRect &itemRect, int row) const
{
    // Live lines and lines without a label give an empty rectangle, which contains no click.
    if (m_model.isLive())
        return {};
    const BatchSegmentRow line = m_model.batchRow(row);
    if (!line.hasLabel())
        return {};
    const Fonts &f = Fonts::get();
    const QRectF rect = lineRect(itemRect);
    // Built from the same terms as x in paintBatch; the two must change together or clicks miss
    // the drawn label.
    const qreal x = rect.left() + BatchSegmentRow::kPaddingH + batchTimestampWidth(line) + BatchSegmentRow::kSpacing;
    // A label wider than the line is capped at the line's right edge: 80 wide with 50 left gives
    // 50.
    const qreal width = std::min(f.label.horizontalAdvance(line.labelText()), rect.right() - x);
    return QRectF(x, rect.top() + BatchSegmentRow::kPaddingV, width, f.label.height());
}

void TranscriptRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF line = lineRect(option.rect);
    // Only what the view shows of the line is drawn (a line may be far taller than the view).
    const QRectF visible = line & QRectF(m_view.viewport()->rect());
    // Copied rather than held by reference, so the spans stay valid whatever happens to the cache
    // during painting.
    const Measured text = measured(index);
    if (m_model.isLive())
        paintLive(*painter, line, visible, m_model.liveRow(index.row()), text);
    else
        paintBatch(*painter, line, visible, m_model.batchRow(index.row()), text);
    if (option.state & QStyle::State_HasFocus && m_view.hasFocus()) {
        painter->setPen(QPen(PLColor::accent(), 1.5));
        painter->setBrush(Qt::NoBrush);
        // Moved in by 0.75, half the pen's width of 1.5, so that the whole stroke falls inside the
        // line.
        painter->drawPath(PLShape::continuousRoundedRect(line.adjusted(0.75, 0.75, -0.75, -0.75),
                                                         BatchSegmentRow::kRadius));
    }
    painter->restore();
}

namespace {

// Draws the wrapped lines of `text` whose boxes meet `visible` (and "…"
// after them when the text was cut); the first line's baseline is at
// `firstBaseline`, the next ones `pitch` apart.
void drawLines(QPainter &painter, const PLExactFont &font, const QList<TranscriptTextWrap::Span> &spans, bool cut,
               const QString &text, qreal x, qreal firstBaseline, qreal pitch, const QRectF &visible)
{
    const qsizetype count = spans.size() + (cut ? 1 : 0);
    const qreal firstTop = firstBaseline - font.ascent();
    const qsizetype from =
        std::clamp<qsizetype>(qsizetype(std::floor((visible.top() - firstTop - font.height()) / pitch)), 0, count);
    const qsizetype to =
        std::clamp<qsizetype>(qsizetype(std::ceil((visible.bottom() - firstTop) / pitch)) + 1, from, count);
    for (qsizetype i = from; i < to; ++i) {
        // The index passes the last span only for a cut text, and that extra line is the "…".
        font.draw(painter, {x, firstBaseline + qreal(i) * pitch},
                  i < spans.size() ? TranscriptTextWrap::lineText(text, spans[i])
                                   : QString::fromUtf8(TranscriptRowDelegate::kMoreText));
    }
}

} // namespace

void TranscriptRowDelegate::paintLive(QPainter &painter, const QRectF &line, const QRectF &visible,
                                      const LiveSegmentRow &row, const Measured &text) const
{
    const Fonts &f = Fonts::get();
    const qreal top = line.top() + LiveSegmentRow::kPaddingV;
    painter.setPen(PLColor::get(row.timestampColor()));
    // Text is placed by its baseline, so the ascent is added to the top edge.
    f.liveStamp.draw(painter, {line.left(), top + f.liveStamp.ascent()}, row.timestampText());

    const qreal x = line.left() + LiveSegmentRow::kTimestampWidth + LiveSegmentRow::kSpacing;
    painter.setPen(PLColor::get(row.textColor()));
    drawLines(painter, f.liveText, text.spans, text.cut, row.segment.text, x, top + f.liveText.ascent(), f.livePitch,
              visible);
}

void TranscriptRowDelegate::paintBatch(QPainter &painter, const QRectF &line, const QRectF &visible,
                                       const BatchSegmentRow &row, const Measured &text) const
{
    const Fonts &f = Fonts::get();
    // Drawn first so that the text lies on top. The bar sits just outside the line's left edge, so
    // an active line's text does not shift.
    if (row.isActive) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(PLColor::withOpacity(PLColor::accentSoft(), BatchSegmentRow::kActiveFillOpacity));
        painter.drawPath(PLShape::continuousRoundedRect(line, BatchSegmentRow::kRadius));
        painter.fillRect(QRectF(line.left() - BatchSegmentRow::kActiveBarWidth, line.top(),
                                BatchSegmentRow::kActiveBarWidth, line.height()),
                         PLColor::ink1());
    }
    const qreal left = line.left() + BatchSegmentRow::kPaddingH;
    const qreal top = line.top() + BatchSegmentRow::kPaddingV;
    const qreal stampWidth = batchTimestampWidth(row);
    const QString stamp = row.timestampText();
    painter.setPen(PLColor::get(row.timestampColor()));
    // Right-aligned in its column: a 32 wide timestamp in a 40 wide column starts 8 in.
    f.stamp.draw(painter,
                 {left + stampWidth - f.stamp.horizontalAdvance(stamp), top + BatchSegmentRow::kTimestampTop + f.stamp.ascent()},
                 stamp);

    const qreal x = left + stampWidth + BatchSegmentRow::kSpacing;
    const qreal right = line.right() - BatchSegmentRow::kPaddingH;
    qreal y = top;
    if (row.hasLabel()) {
        painter.setPen(PLColor::get(row.speakerColor()));
        f.label.draw(painter, {x, y + f.label.ascent()}, f.label.elidedText(row.labelText(), Qt::ElideRight, right - x));
        // Moves the text down by exactly what measured added for a label.
        y += f.label.height() + BatchSegmentRow::kColumnSpacing;
    }
    painter.setPen(PLColor::get(row.textColor()));
    // Spans, font and pitch must be the ones measured used, or the text would not fit the row's
    // height.
    drawLines(painter, f.text, text.spans, text.cut, row.segment.text, x, y + f.text.ascent(), f.textPitch, visible);
}
