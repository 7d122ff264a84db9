/*
 * Connects the application state to the list model and the delegate, and turns clicks and keys
 * back into state changes. Each state signal leads to refresh(), which hands the model a full
 * snapshot and then lets followPulse() start or stop the dot's animation. The animation writes the
 * opacity into the delegate and repaints just the recorded row. Clicks, hover and rowRect() all go
 * through the delegate's hitRect(), so they agree on where a row ends.
 */
#include "detail/MeetingListView.h"

#include <QEasingCurve>
#include <QKeyEvent>
#include <QScrollBar>
#include <QVariantAnimation>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLMotion.h"
#include "detail/MeetingListDelegate.h"
#include "detail/MeetingListModel.h"
#include "state/AppState.h"
#include "state/LibraryCalendar.h"

MeetingListView::MeetingListView(AppState &state, SmartListID list, QWidget *parent)
    : QListView(parent), m_state(state), m_list(list)
{
    setObjectName(QStringLiteral("meetingList"));
    // The model comes first because the delegate keeps a reference to it; both are children of the
    // view.
    m_model = new MeetingListModel(this);
    m_delegate = new MeetingListDelegate(*m_model, *this, this);
    setModel(m_model);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    // Nothing is ever selected; the keyboard works on the current index instead.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    verticalScrollBar()->setSingleStep(24);

    connect(this, &QAbstractItemView::clicked, this, &MeetingListView::openMeeting);
    // A new preview can make a row taller or shorter, which moves the rows below it. The delayed
    // form merges several requests into one layout.
    connect(m_model, &MeetingListModel::rowHeightsChanged, this, [this] { scheduleDelayedItemsLayout(); });
    for (const auto signal : {&AppState::meetingsChanged, &AppState::foldersChanged, &AppState::recordingStateChanged,
                              &AppState::activeMeetingIdChanged})
        connect(&m_state, signal, this, &MeetingListView::refresh);

    // The dot fades from full to 40 % and back, a second each way, for as long as it is shown.
    m_pulse = new QVariantAnimation(this);
    // One linear run from 0 to 1 covers both directions, hence twice the one-way time: 2 × 1000
    // ms.
    m_pulse->setStartValue(0.0);
    m_pulse->setEndValue(1.0);
    m_pulse->setDuration(2 * kPulseMilliseconds);
    m_pulse->setLoopCount(-1);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const qreal t = value.toReal();
        // Folds the run into up and down before easing: t = 0.25 gives 0.5 and an opacity of 0.7,
        // t = 0.5 gives 1 and 0.4, and t = 0.75 is back at 0.7.
        const qreal phase = QEasingCurve(QEasingCurve::InOutSine).valueForProgress(t < 0.5 ? 2 * t : 2 - 2 * t);
        m_delegate->setRecordingDotOpacity(1.0 - (1.0 - kPulseLowOpacity) * phase);
        // Looked up on every tick, as an update may have moved the row or taken it off the list.
        const int row = m_model->recordingRow();
        if (row >= 0)
            viewport()->update(visualRect(m_model->index(row)));
    });

    connect(&PLAppearance::instance(), &PLAppearance::changed, this, &MeetingListView::restyle);
    restyle();
    // Must follow the creation of m_pulse, which refresh() uses through followPulse().
    refresh();
}

SmartListID MeetingListView::list() const
{
    return m_list;
}

void MeetingListView::setList(SmartListID list)
{
    // Setting the same list again keeps the reader's scroll position.
    if (list == m_list)
        return;
    m_list = list;
    refresh();
    scrollToTop();
}

void MeetingListView::refresh()
{
    // No check for changes is needed here: the model compares the snapshot with what it holds.
    m_model->update({m_list, m_state.meetings(), m_state.folders(), m_state.activeMeetingId(), m_state.recordingState()},
                    LibraryCalendar::current());
    setAccessibleName(smartListTitle(m_list));
    followPulse();
}

void MeetingListView::restyle()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, PLColor::bgWindow());
    palette.setColor(QPalette::Window, PLColor::bgWindow());
    setPalette(palette);
    viewport()->update();
}

void MeetingListView::followPulse()
{
    // All three have to hold, so a hidden page, a list without the recorded meeting and disabled
    // animations each leave the timer idle.
    const bool pulse = isVisible() && m_model->recordingRow() >= 0 && PLMotion::animationsEnabled();
    if (pulse && m_pulse->state() != QAbstractAnimation::Running) {
        m_pulse->start();
    } else if (!pulse && m_pulse->state() != QAbstractAnimation::Stopped) {
        m_pulse->stop();
    }
    // A stopped animation leaves the opacity of its last tick, perhaps 0.4, so the dot is put back
    // to full.
    if (!pulse)
        m_delegate->setRecordingDotOpacity(1.0);
}

bool MeetingListView::isPulsing() const
{
    return m_pulse->state() == QAbstractAnimation::Running;
}

QRect MeetingListView::rowRect(const QUuid &meetingId) const
{
    const int row = m_model->rowOf(meetingId);
    if (row < 0)
        return {};
    const QRect item = visualRect(m_model->index(row));
    // Rounds outwards to whole pixels, so the result covers the whole of the delegate's fractional
    // rectangle.
    return m_delegate->hitRect(item, row).toAlignedRect();
}

QModelIndex MeetingListView::indexAt(const QPoint &point) const
{
    // Only a row's own rectangle takes clicks and hover: not the page's
    // margins beside the column, nor the space after a group.
    const QModelIndex index = QListView::indexAt(point);
    // An invalid index makes the base class treat the point as empty space, so no clicked signal
    // comes from it.
    if (!index.isValid() || !m_delegate->hitRect(visualRect(index), index.row()).contains(point))
        return {};
    return index;
}

void MeetingListView::openMeeting(const QModelIndex &index)
{
    // Null for the header, captions and the empty state, which therefore open nothing.
    const Meeting *meeting = m_model->meeting(index.row());
    if (!meeting)
        return;
    // Copied first because the state changes below may lead to refresh(), which replaces the
    // storage the pointer leads into.
    const QUuid id = meeting->id;
    // The list goes first, then the meeting is selected.
    m_state.setActiveListView(std::nullopt);
    m_state.setSelectedMeetingId(id);
}

void MeetingListView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Without a valid current index these keys fall through to the base class like any other.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && currentIndex().isValid()) {
        openMeeting(currentIndex());
        return;
    }
    QListView::keyPressEvent(event);
}

void MeetingListView::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    followPulse();
}

void MeetingListView::hideEvent(QHideEvent *event)
{
    QListView::hideEvent(event);
    // Once the list has been hidden, isVisible() is false here, so the pulse stops; showEvent()
    // starts it again if a recorded row is still listed.
    followPulse();
}

void MeetingListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // Row heights follow the column's width (the preview wraps).
    scheduleDelayedItemsLayout();
}
