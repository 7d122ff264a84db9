#include "detail/TranscriptListView.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollBar>

#include "design/PLMotion.h"
#include "detail/TranscriptListModel.h"
#include "detail/TranscriptRowDelegate.h"

TranscriptListView::TranscriptListView(TranscriptListModel &model, QWidget *parent)
    : QListView(parent), m_model(model)
{
    setObjectName(QStringLiteral("transcriptList"));
    setAccessibleName(tr("Transcript"));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setUniformItemSizes(false);
    setMouseTracking(true);
    setViewportMargins(0, TranscriptRowDelegate::kInsetV, 0,
                       TranscriptRowDelegate::kInsetV - int(TranscriptRowDelegate::kRowGap));
    // The pane's background shows through.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    m_delegate = new TranscriptRowDelegate(m_model, *this, this);
    setModel(&m_model);
    setItemDelegate(m_delegate);
    // A meeting's transcript is laid out a batch of lines at a time: the
    // lines in view are measured and painted first and the rest follows on
    // the event loop, so opening a meeting of thousands of lines waits for
    // no more than the first batch. A live transcript is laid out whole, as
    // it brings its newest line into view at once.
    setBatchSize(kLayoutBatch);
    const auto chooseLayout = [this] { setLayoutMode(m_model.isLive() ? SinglePass : Batched); };
    chooseLayout();
    connect(&m_model, &QAbstractItemModel::modelReset, this, chooseLayout);
}

QRect TranscriptListView::labelRect(int row) const
{
    const QRect item = visualRect(m_model.index(row));
    if (!item.isValid())
        return {};
    return m_delegate->labelRect(item, row).toAlignedRect();
}

int TranscriptListView::scrollTarget() const
{
    if (m_scroll && m_scroll->state() == QAbstractAnimation::Running)
        return m_scroll->endValue().toInt();
    return verticalScrollBar()->value();
}

void TranscriptListView::scrollRowToBottom(int row)
{
    if (row < 0 || row >= m_model.rowCount())
        return;
    // Heights of new lines are measured now rather than at the next paint.
    executeDelayedItemsLayout();
    QScrollBar *bar = verticalScrollBar();
    const QRect item = visualRect(m_model.index(row));
    const int target = std::clamp(bar->value() + item.bottom() + 1 - viewport()->height(), bar->minimum(),
                                  bar->maximum());
    if (m_scroll)
        m_scroll->stop();
    m_scroll = PLMotion::animate(bar, "value", target, PLMotion::base());
}

void TranscriptListView::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    m_pressAt = event->position().toPoint();
    QListView::mousePressEvent(event);
}

void TranscriptListView::mouseMoveEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool onLabel = index.isValid() && labelRect(index.row()).contains(event->position().toPoint())
        && m_model.batchRow(index.row()).canRename();
    viewport()->setCursor(onLabel ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QListView::mouseMoveEvent(event);
}

void TranscriptListView::mouseReleaseEvent(QMouseEvent *event)
{
    QListView::mouseReleaseEvent(event);
    const QPoint at = event->position().toPoint();
    if (!m_pressed || event->button() != Qt::LeftButton
        || (at - m_pressAt).manhattanLength() >= QApplication::startDragDistance())
        return;
    m_pressed = false;
    const QModelIndex index = indexAt(at);
    if (!index.isValid())
        return;
    const int row = index.row();
    // The label takes its own clicks: they never move the player.
    const QRect label = labelRect(row);
    if (label.contains(at)) {
        if (m_model.batchRow(row).canRename())
            Q_EMIT renameRequested(row, label);
        return;
    }
    if (!m_model.isLive())
        Q_EMIT lineClicked(row);
}

void TranscriptListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    if (current.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (!m_model.isLive())
            Q_EMIT lineClicked(current.row());
        return;
    }
    if (current.isValid() && event->key() == Qt::Key_F2) {
        if (!m_model.isLive() && m_model.batchRow(current.row()).canRename()) {
            scrollTo(current);
            Q_EMIT renameRequested(current.row(), labelRect(current.row()));
        }
        return;
    }
    if (current.isValid() && event->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(current.data(Qt::AccessibleTextRole).toString());
        return;
    }
    QListView::keyPressEvent(event);
}

void TranscriptListView::resizeEvent(QResizeEvent *event)
{
    const bool widthChanged = event->size().width() != event->oldSize().width();
    QListView::resizeEvent(event);
    // A list flowing top to bottom lays out again only for a new height;
    // lines wrap to the width, so a new width needs it too.
    if (widthChanged)
        scheduleDelayedItemsLayout();
}
