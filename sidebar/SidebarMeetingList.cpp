#include "sidebar/SidebarMeetingList.h"

#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

#include "app/design/PLAppearance.h"
#include "app/design/PLColor.h"
#include "app/design/PLExactFont.h"
#include "app/design/PLFont.h"
#include "app/design/PLMotion.h"
#include "app/design/PLShape.h"
#include "app/design/PLSymbol.h"
#include "sidebar/MeetingDragID.h"
#include "sidebar/SidebarMeetingDelegate.h"
#include "sidebar/SidebarMeetingListModel.h"
#include "sidebar/SidebarStatusGlyph.h"
#include "state/AppState.h"

namespace {
// The drag preview.
constexpr qreal kPreviewFontSize = 12;
constexpr qreal kPreviewSymbolSize = 12;
constexpr qreal kPreviewPaddingH = 10;
constexpr qreal kPreviewPaddingV = 6;
constexpr qreal kPreviewSpacing = 6;
constexpr qreal kPreviewRadius = 6;
constexpr qreal kPreviewMaximumWidth = 260;
} // namespace

SidebarMeetingList::SidebarMeetingList(const SidebarMeetingContext &context, QWidget *parent)
    : QListView(parent), m_context(context)
{
    setObjectName(QStringLiteral("sidebarMeetingList"));
    m_model = new SidebarMeetingListModel(this);
    m_delegate = new SidebarMeetingDelegate(*m_model, this);
    setModel(m_model);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    viewport()->setAutoFillBackground(false);

    // The moving marks run once a second while an entry shows one.
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(SidebarStatusGlyph::kPulseMilliseconds);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_delegate->setPhase(value.toReal());
        for (int row = 0; row < m_model->rowCount(); ++row) {
            const SidebarMeetingRow::Content *entry = m_model->entry(row);
            if (SidebarStatusGlyph::isAnimated(SidebarStatusGlyph::mark(entry->meeting, entry->isActiveRecording)))
                viewport()->update(visualRect(m_model->index(row)));
        }
    });

    connect(this, &QAbstractItemView::clicked, this, &SidebarMeetingList::openEntry);
    for (const auto signal : {&AppState::selectedMeetingIdChanged, &AppState::foldersChanged,
                              &AppState::recordingStateChanged, &AppState::activeMeetingIdChanged})
        connect(&m_context.state, signal, this, &SidebarMeetingList::refresh);
    connect(&PLAppearance::instance(), &PLAppearance::changed, viewport(), qOverload<>(&QWidget::update));
    fitHeight();
}

void SidebarMeetingList::setMeetings(const QList<Meeting> &meetings, int depth)
{
    m_meetings = meetings;
    m_depth = depth;
    refresh();
}

void SidebarMeetingList::refresh()
{
    const AppState &state = m_context.state;
    QList<SidebarMeetingRow::Content> entries;
    entries.reserve(m_meetings.size());
    for (const Meeting &meeting : std::as_const(m_meetings)) {
        entries.append({meeting, SidebarMeetingItem::isSelected(meeting, state.selectedMeetingId()), m_depth,
                        SidebarMeetingRow::isActiveRecording(meeting, state.activeMeetingId(), state.recordingState()),
                        SidebarMeetingRow::folderColorIndex(meeting, state.folders())});
    }
    m_model->setEntries(entries);
    fitHeight();
    followAnimation();
}

QList<QUuid> SidebarMeetingList::meetingIds() const
{
    QList<QUuid> ids;
    for (const SidebarMeetingRow::Content &entry : m_model->entries())
        ids.append(entry.meeting.id);
    return ids;
}

void SidebarMeetingList::fitHeight()
{
    // The sidebar scrolls as a whole: the list is as tall as its entries.
    setFixedHeight(int(m_model->rowCount() * SidebarMeetingRow::height()));
}

void SidebarMeetingList::followAnimation()
{
    const bool run = isVisible() && m_model->hasAnimatedRows() && PLMotion::animationsEnabled();
    if (run && m_animation->state() != QAbstractAnimation::Running) {
        m_animation->start();
    } else if (!run && m_animation->state() != QAbstractAnimation::Stopped) {
        m_animation->stop();
        m_delegate->setPhase(0);
    }
}

bool SidebarMeetingList::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

QRect SidebarMeetingList::entryRect(const QUuid &meetingId) const
{
    const int row = m_model->rowOf(meetingId);
    return row < 0 ? QRect() : SidebarMeetingDelegate::entryRect(visualRect(m_model->index(row))).toAlignedRect();
}

void SidebarMeetingList::openEntry(const QModelIndex &index)
{
    if (const SidebarMeetingRow::Content *entry = m_model->entry(index.row()))
        SidebarMeetingItem(m_context, entry->meeting).select();
}

void SidebarMeetingList::mousePressEvent(QMouseEvent *event)
{
    QListView::mousePressEvent(event);
    m_pressed = indexAt(event->position().toPoint());
    m_pressPosition = event->position().toPoint();
}

void SidebarMeetingList::mouseMoveEvent(QMouseEvent *event)
{
    const bool dragging = (event->buttons() & Qt::LeftButton) && m_pressed.isValid() &&
                          (event->position().toPoint() - m_pressPosition).manhattanLength() >=
                              QApplication::startDragDistance();
    if (!dragging) {
        QListView::mouseMoveEvent(event);
        return;
    }
    const SidebarMeetingRow::Content *entry = m_model->entry(m_pressed.row());
    m_pressed = QPersistentModelIndex();
    if (entry)
        startMeetingDrag(entry->meeting);
}

void SidebarMeetingList::startMeetingDrag(const Meeting &meeting)
{
    auto *drag = new QDrag(this);
    drag->setMimeData(MeetingDragID{meeting.id}.toMimeData());
    const QPixmap preview = dragPreview(meeting, devicePixelRatioF());
    drag->setPixmap(preview);
    drag->setHotSpot(QPoint(int(kPreviewPaddingH), int(preview.deviceIndependentSize().height() / 2)));
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

QPixmap SidebarMeetingList::dragPreview(const Meeting &meeting, qreal devicePixelRatio)
{
    const PLExactFont font(PLFont::make(PLFontFamily::Sans, kPreviewFontSize, QFont::Medium));
    const qreal symbol = PLSymbol::boxSide(kPreviewSymbolSize);
    const qreal chrome = 2 * kPreviewPaddingH + symbol + kPreviewSpacing;
    const QString title = font.elidedText(SidebarMeetingRow::title(meeting), Qt::ElideRight,
                                          kPreviewMaximumWidth - chrome);
    const QSizeF size(std::ceil(chrome + font.horizontalAdvance(title)),
                      std::ceil(2 * kPreviewPaddingV + std::max(font.height(), symbol)));
    QPixmap pixmap((size * devicePixelRatio).toSize());
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(PLShape::continuousRoundedRect(QRectF(QPointF(), size), kPreviewRadius), PLColor::bgElevated());
    const qreal middle = size.height() / 2;
    PLSymbol::paint(&painter, QRectF(kPreviewPaddingH, middle - symbol / 2, symbol, symbol),
                    QStringLiteral("doc.text"), kPreviewSymbolSize, PLColor::ink1());
    painter.setPen(PLColor::ink1());
    font.draw(painter, QPointF(kPreviewPaddingH + symbol + kPreviewSpacing, middle - font.height() / 2 + font.ascent()),
              title);
    return pixmap;
}

void SidebarMeetingList::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && currentIndex().isValid()) {
        openEntry(currentIndex());
        return;
    }
    QListView::keyPressEvent(event);
}

void SidebarMeetingList::contextMenuEvent(QContextMenuEvent *event)
{
    // From the keyboard the menu belongs to the current entry, below it.
    const bool fromMouse = event->reason() == QContextMenuEvent::Mouse;
    const QModelIndex index = fromMouse ? indexAt(event->pos()) : currentIndex();
    const SidebarMeetingRow::Content *entry = m_model->entry(index.row());
    if (!entry) {
        event->ignore();
        return;
    }
    if (m_menu)
        m_menu->close();
    m_menu = SidebarMeetingItem(m_context, entry->meeting).contextMenu(this);
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    const QPoint at = fromMouse ? event->globalPos() : viewport()->mapToGlobal(visualRect(index).bottomLeft());
    m_menu->popup(at);
    event->accept();
}

void SidebarMeetingList::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    followAnimation();
}

void SidebarMeetingList::hideEvent(QHideEvent *event)
{
    QListView::hideEvent(event);
    followAnimation();
}
