#pragma once

#include <QHash>
#include <QStyledItemDelegate>
#include <QUuid>

#include "detail/TranscriptTextWrap.h"

class QAbstractItemView;
class TranscriptListModel;
struct BatchSegmentRow;
struct LiveSegmentRow;

// Paints the transcript pane's lines with the design system: a live line
// (time, text dim while partial) or a final line (time, speaker label in the
// speaker's colour, text, and the highlight with its leading bar while the
// playhead is inside it).
//
// Lines wrap to a width that leaves room for the scroll bar whether it shows
// or not, so a scroll bar coming or going lays nothing out again. A line's
// height is measured once per text and width: a new live line or a moved
// highlight measures nothing else, which keeps a transcript of thousands of
// lines quick to open and to extend. The wrapped lines are kept with the
// height, and a line paints only its wrapped lines inside the view.
//
// A list item cannot be taller than 32767 pixels: a line shows its first
// kMaxWrappedLines wrapped lines and then "…", which also bounds what a
// line of megabytes costs to measure.
class TranscriptRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // The list's insets: 12 left and right, 10 above the first line and below
    // the last (the view's margins hold the vertical ones); 2 between lines.
    static constexpr qreal kInsetH = 12;
    static constexpr int kInsetV = 10;
    static constexpr qreal kRowGap = 2;
    static constexpr qsizetype kMaxWrappedLines = 1500;
    static constexpr const char *kMoreText = "…";

    TranscriptRowDelegate(const TranscriptListModel &model, QAbstractItemView &view, QObject *parent = nullptr);

    // The width lines wrap to inside a view this wide.
    qreal contentWidth() const;
    // The speaker label's rectangle within a final line's item rectangle
    // (empty for a live line or a line without a label).
    QRectF labelRect(const QRect &itemRect, int row) const;
    // The part of an item rectangle the line paints (without the gap below it).
    QRectF lineRect(const QRect &itemRect) const;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    struct Fonts;
    using Spans = QList<TranscriptTextWrap::Span>;
    struct Measured {
        qreal width = 0;
        QString text;
        bool label = false;
        int height = 0;
        Spans spans;        // the text's wrapped lines, at most kMaxWrappedLines
        bool cut = false;   // more followed: "…" shows on a line after them
    };
    // The line's height and wrapped lines at the current width, measured when
    // its text, label or the width changed.
    const Measured &measured(const QModelIndex &index) const;
    qreal batchTimestampWidth(const BatchSegmentRow &line) const;
    qreal batchTextWidth(const BatchSegmentRow &line, qreal width) const;
    void paintLive(QPainter &painter, const QRectF &line, const QRectF &visible, const LiveSegmentRow &row,
                   const Measured &text) const;
    void paintBatch(QPainter &painter, const QRectF &line, const QRectF &visible, const BatchSegmentRow &row,
                    const Measured &text) const;

    const TranscriptListModel &m_model;
    QAbstractItemView &m_view;
    mutable QHash<QUuid, Measured> m_heights;
};
