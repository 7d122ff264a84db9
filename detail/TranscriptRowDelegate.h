#pragma once

#include <QHash>
#include <QStyledItemDelegate>
#include <QUuid>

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
// lines quick to open and to extend.
class TranscriptRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // The list's insets: 12 left and right, 10 above the first line and below
    // the last (the view's margins hold the vertical ones); 2 between lines.
    static constexpr qreal kInsetH = 12;
    static constexpr int kInsetV = 10;
    static constexpr qreal kRowGap = 2;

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
    struct Measured {
        qreal width = 0;
        QString text;
        bool label = false;
        int height = 0;
    };
    qreal liveHeight(const LiveSegmentRow &line, qreal width) const;
    qreal batchHeight(const BatchSegmentRow &line, qreal width) const;
    qreal batchTimestampWidth(const BatchSegmentRow &line) const;
    void paintLive(QPainter &painter, const QRectF &line, const LiveSegmentRow &row) const;
    void paintBatch(QPainter &painter, const QRectF &line, const BatchSegmentRow &row) const;

    const TranscriptListModel &m_model;
    QAbstractItemView &m_view;
    mutable QHash<QUuid, Measured> m_heights;
};
