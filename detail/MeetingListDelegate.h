#pragma once

#include <QStyledItemDelegate>

#include "design/PLExactFont.h"
#include "design/PLTextStyle.h"

class MeetingListModel;
class QAbstractItemView;

// Paints the entries of the meeting list page with the design system: the
// page header (title, symbol and count line), the date-group captions, the
// meeting rows (title line with pin, recording dot and duration; up to two
// lines of preview; start, folder badge and speaker dots) and the empty state.
//
// The page is a column at most 880 wide, centred in the view, with 64 of
// padding left and right, 40 above the header and 64 below the last entry.
class MeetingListDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr qreal kMaximumColumnWidth = 880;
    static constexpr qreal kColumnPaddingH = 64;
    static constexpr qreal kColumnPaddingTop = 40;
    static constexpr qreal kColumnPaddingBottom = 64;
    static constexpr int kPreviewLines = 2;

    MeetingListDelegate(const MeetingListModel &model, QAbstractItemView &view, QObject *parent = nullptr);

    // The page's content column (padding taken off) within a view this wide.
    static QRectF contentColumn(qreal viewWidth);
    // The part of an entry's rectangle that belongs to it: a row's rectangle
    // without the space after its group or the page; nothing for the others.
    QRectF hitRect(const QRect &itemRect, int row) const;

    // The recording dot's opacity (1 at rest, down to 0.4 while it pulses).
    void setRecordingDotOpacity(qreal opacity) { m_dotOpacity = opacity; }
    qreal recordingDotOpacity() const { return m_dotOpacity; }

    // Lines of `text` wrapped to `width`, at most `maximumLines` (the last cut
    // with "…"); line breaks in the text start new lines.
    static QStringList wrap(const QString &text, const PLExactFont &font, qreal width, int maximumLines);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    struct Fonts;
    qreal spaceBelow(int row) const;
    qreal rowHeight(int row, qreal contentWidth) const;
    qreal headerHeight() const;
    qreal emptyHeight(qreal contentWidth) const;
    qreal captionHeight() const;
    qreal blockHeight(PLTextStyle style, int lines) const;
    void paintHeader(QPainter &painter, const QRectF &column) const;
    void paintCaption(QPainter &painter, const QRectF &column, const QString &title) const;
    void paintRow(QPainter &painter, const QRectF &column, int row, const QStyleOptionViewItem &option) const;
    void paintEmpty(QPainter &painter, const QRectF &column) const;
    QString previewHead(int row) const;

    const MeetingListModel &m_model;
    QAbstractItemView &m_view;
    qreal m_dotOpacity = 1.0;
};
