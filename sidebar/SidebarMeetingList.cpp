/*
 * Shows meetings and folders as one list that is as tall as its rows, and turns clicks, keys,
 * menus and drags into actions on them. A state change or a new entry builder leads to refresh,
 * which builds the entries, gives them to the model, and only then fits the height and starts or
 * stops the pulse, since both read the model. Input handlers ask the model whether a row is a
 * meeting or a folder; the delegate is told the hovered row, the drop row and the pulse phase.
 * Folder rows take no clicks, menus or drops until setFolderActions has run.
 */
#include "sidebar/SidebarMeetingList.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLExactFont.h"
#include "design/PLFont.h"
#include "design/PLMotion.h"
#include "design/PLShape.h"
#include "design/PLSymbol.h"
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
// The cap covers the whole preview, not just the title: padding takes 20 of the 260 and the gap 6,
// so the title gets 234 less the symbol's box.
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
    // Folder rows and meeting entries differ in height.
    setUniformItemSizes(false);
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
    // Each tick repaints just the rows whose mark moves, so a long list with one recording costs
    // one row per tick.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_delegate->setPhase(value.toReal());
        for (int row = 0; row < m_model->rowCount(); ++row) {
            if (m_model->isAnimated(row))
                viewport()->update(visualRect(m_model->index(row)));
        }
    });
    // A folder row's drop-target highlight fades in.
    m_dropFade = new QVariantAnimation(this);
    m_dropFade->setStartValue(0.0);
    m_dropFade->setEndValue(1.0);
    m_dropFade->setEasingCurve(PLMotion::base().curve);
    // The tick reads m_dropRow rather than a captured row, so a fade left running would act on
    // whatever row is the target by then; setDropRow stops it first.
    connect(m_dropFade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_delegate->setDropTarget(m_dropRow, value.toReal());
        viewport()->update();
    });

    setMouseTracking(true);
    connect(this, &QAbstractItemView::clicked, this, &SidebarMeetingList::activate);
    for (const auto signal : {&AppState::selectedMeetingIdChanged, &AppState::foldersChanged,
                              &AppState::recordingStateChanged, &AppState::activeMeetingIdChanged})
        connect(&m_context.state, signal, this, &SidebarMeetingList::refresh);
    // Colours are looked up while painting, so a new appearance needs a repaint but no new
    // entries.
    connect(&PLAppearance::instance(), &PLAppearance::changed, viewport(), qOverload<>(&QWidget::update));
    fitHeight();
}

// The builder keeps its own copy of the meetings and the depth but reads the state when it runs,
// so a later refresh renews the selection, recording and folder colour without a new call.
void SidebarMeetingList::setMeetings(const QList<Meeting> &meetings, int depth)
{
    setEntryBuilder([this, meetings, depth] {
        const AppState &state = m_context.state;
        QList<SidebarEntry> entries;
        entries.reserve(meetings.size());
        for (const Meeting &meeting : meetings) {
            entries.append({SidebarMeetingRow::Content{
                meeting, SidebarMeetingItem::isSelected(meeting, state.selectedMeetingId()), depth,
                SidebarMeetingRow::isActiveRecording(meeting, state.activeMeetingId(), state.recordingState()),
                SidebarMeetingRow::folderColorIndex(meeting, state.folders())}});
        }
        return entries;
    });
}

void SidebarMeetingList::setEntryBuilder(std::function<QList<SidebarEntry>()> build)
{
    m_build = std::move(build);
    refresh();
}

// The spring load exists only after this call, so setDropRow tests for it. The viewport must
// accept drops too, as drag events reach the scroll area through it.
void SidebarMeetingList::setFolderActions(SidebarFolderActions actions, FolderSpringLoad::Scheduler scheduler)
{
    m_folderActions = std::move(actions);
    m_springLoad = std::make_unique<FolderSpringLoad>(std::move(scheduler));
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
}

// With no builder the list is emptied. The hover stays off until the next mouse move finds the row
// again.
void SidebarMeetingList::refresh()
{
    m_model->setEntries(m_build ? m_build() : QList<SidebarEntry>());
    // Rows may have moved under the pointer or the drag.
    m_delegate->setHoveredRow(m_hoveredRow = -1);
    fitHeight();
    followAnimation();
}

QList<QUuid> SidebarMeetingList::meetingIds() const
{
    QList<QUuid> ids;
    for (const SidebarEntry &entry : m_model->entries()) {
        if (const SidebarMeetingRow::Content *meeting = entry.meeting())
            ids.append(meeting->meeting.id);
    }
    return ids;
}

void SidebarMeetingList::fitHeight()
{
    // The sidebar scrolls as a whole: the list is as tall as its rows.
    setFixedHeight(int(m_model->totalHeight()));
}

void SidebarMeetingList::followAnimation()
{
    // All three must hold: the list is visible, some row has a moving mark, and motion is allowed.
    // The state checks below let refresh call this often without restarting a pulse in mid-cycle.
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

QRect SidebarMeetingList::folderRect(const QString &folderId) const
{
    const int row = m_model->rowOfFolder(folderId);
    return row < 0 ? QRect() : SidebarMeetingDelegate::entryRect(visualRect(m_model->index(row))).toAlignedRect();
}

// Mouse clicks and the keys in keyPressEvent both end here. An invalid index yields neither a
// meeting nor a folder, so nothing happens.
void SidebarMeetingList::activate(const QModelIndex &index)
{
    if (const SidebarMeetingRow::Content *meeting = m_model->meeting(index.row()))
        SidebarMeetingItem(m_context, meeting->meeting).select();
    else if (const SidebarFolderRow::Content *folder = m_model->folder(index.row()); folder && m_folderActions)
        m_folderActions->toggleExpanded(folder->folder);
}

void SidebarMeetingList::mousePressEvent(QMouseEvent *event)
{
    QListView::mousePressEvent(event);
    // A persistent index follows its row through model changes and turns invalid on a reset, so a
    // press cannot start a drag of a different meeting after the rows are replaced.
    m_pressed = indexAt(event->position().toPoint());
    m_pressPosition = event->position().toPoint();
}

void SidebarMeetingList::mouseMoveEvent(QMouseEvent *event)
{
    // The distance is across plus down: with a start distance of 10, a move of 6 right and 4 down
    // starts a drag.
    const bool dragging = (event->buttons() & Qt::LeftButton) && m_pressed.isValid() &&
                          (event->position().toPoint() - m_pressPosition).manhattanLength() >=
                              QApplication::startDragDistance();
    if (!dragging) {
        const int row = indexAt(event->position().toPoint()).row();
        setHoveredRow(m_model->folder(row) ? row : -1);
        QListView::mouseMoveEvent(event);
        return;
    }
    const SidebarMeetingRow::Content *meeting = m_model->meeting(m_pressed.row());
    // Clearing the press before the drag means one press starts at most one drag; later moves of
    // it count as hovering. A press on a folder row ends here without a drag.
    m_pressed = QPersistentModelIndex();
    if (meeting)
        startMeetingDrag(meeting->meeting);
}

void SidebarMeetingList::leaveEvent(QEvent *event)
{
    QListView::leaveEvent(event);
    setHoveredRow(-1);
}

void SidebarMeetingList::setHoveredRow(int row)
{
    if (row == m_hoveredRow)
        return;
    m_hoveredRow = row;
    m_delegate->setHoveredRow(row);
    viewport()->update();
}

void SidebarMeetingList::startMeetingDrag(const Meeting &meeting)
{
    auto *drag = new QDrag(this);
    drag->setMimeData(MeetingDragID{meeting.id}.toMimeData());
    const QPixmap preview = dragPreview(meeting, devicePixelRatioF());
    drag->setPixmap(preview);
    drag->setHotSpot(QPoint(int(kPreviewPaddingH), int(preview.deviceIndependentSize().height() / 2)));
    // exec runs its own event loop until the drop, and the model may be rebuilt meanwhile. The
    // meeting refers into the model, so it is not used from here on.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

QPixmap SidebarMeetingList::dragPreview(const Meeting &meeting, qreal devicePixelRatio)
{
    const PLExactFont font(PLFont::make(PLFontFamily::Sans, kPreviewFontSize, QFont::Medium));
    const qreal symbol = PLSymbol::boxSide(kPreviewSymbolSize);
    const qreal chrome = 2 * kPreviewPaddingH + symbol + kPreviewSpacing;
    const QString title = font.elidedText(SidebarMeetingRow::title(meeting), Qt::ElideRight,
                                          kPreviewMaximumWidth - chrome);
    // Sizes are rounded up in logical units and then scaled: 100 by 28 at a ratio of 2 gives a 200
    // by 56 pixmap, still drawn in the logical units.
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
        activate(currentIndex());
        return;
    }
    QListView::keyPressEvent(event);
}

void SidebarMeetingList::contextMenuEvent(QContextMenuEvent *event)
{
    // From the keyboard the menu belongs to the current entry, below it.
    const bool fromMouse = event->reason() == QContextMenuEvent::Mouse;
    const QModelIndex index = fromMouse ? indexAt(event->pos()) : currentIndex();
    const SidebarMeetingRow::Content *meeting = m_model->meeting(index.row());
    const SidebarFolderRow::Content *folder = m_model->folder(index.row());
    if (!meeting && !(folder && m_folderActions)) {
        event->ignore();
        return;
    }
    // An open menu is closed before its replacement is made. popup returns at once, so the menu
    // has to delete itself later, and m_menu, a QPointer, then becomes null.
    if (m_menu)
        m_menu->close();
    m_menu = meeting ? SidebarMeetingItem(m_context, meeting->meeting).contextMenu(this) : folderMenu(folder->folder);
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    const QPoint at = fromMouse ? event->globalPos() : viewport()->mapToGlobal(visualRect(index).bottomLeft());
    m_menu->popup(at);
    event->accept();
}

QMenu *SidebarMeetingList::folderMenu(const MeetingFolder &folder)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("folderContextMenu"));
    // The actions and the folder are copied into each handler, because the list may be rebuilt
    // while the menu is open and a reference into the model would then dangle.
    const SidebarFolderActions actions = *m_folderActions;
    menu->addAction(tr("New subfolder"), menu, [actions, folder] { actions.addSubfolder(folder); });
    menu->addAction(tr("Rename…"), menu, [actions, folder] { actions.rename(folder); });
    menu->addSeparator();
    menu->addAction(tr("Delete"), menu, [actions, folder] { actions.remove(folder); });
    return menu;
}

void SidebarMeetingList::dragEnterEvent(QDragEnterEvent *event)
{
    // Only a meeting is taken, and only by a folder row (dragMoveEvent).
    if (m_folderActions && !MeetingDragID::fromMimeData(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void SidebarMeetingList::dragMoveEvent(QDragMoveEvent *event)
{
    const int row = indexAt(event->position().toPoint()).row();
    const bool onFolder = m_folderActions && m_model->folder(row) &&
                          !MeetingDragID::fromMimeData(event->mimeData()).isEmpty();
    setDropRow(onFolder ? row : -1);
    if (onFolder)
        event->acceptProposedAction();
    else
        event->ignore();
}

void SidebarMeetingList::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropRow(-1);
    event->accept();
}

void SidebarMeetingList::dropEvent(QDropEvent *event)
{
    const SidebarFolderRow::Content *folder = m_model->folder(indexAt(event->position().toPoint()).row());
    const QList<MeetingDragID> payloads = MeetingDragID::fromMimeData(event->mimeData());
    // The folder is copied out, since dropMeeting may change the folders and so rebuild the
    // entries the pointer refers to. The highlight goes away whether or not the drop is taken.
    const std::optional<MeetingFolder> target = folder ? std::optional(folder->folder) : std::nullopt;
    setDropRow(-1);
    // Only the first meeting of a drop moves; nothing readable refuses it.
    if (!m_folderActions || !target || payloads.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    m_folderActions->dropMeeting(*target, payloads.first().id);
}

// dragMoveEvent calls this for every move, so the early return for an unchanged row keeps the fade
// and the spring load from starting over.
void SidebarMeetingList::setDropRow(int row)
{
    if (row == m_dropRow)
        return;
    m_dropRow = row;
    m_dropFade->stop();
    // A new target starts at 0 and fades to 1. Without motion, or with no target, the value is 1
    // at once.
    m_delegate->setDropTarget(row, row < 0 || !PLMotion::animationsEnabled() ? 1.0 : 0.0);
    if (row >= 0 && PLMotion::animationsEnabled()) {
        m_dropFade->setDuration(PLMotion::base().durationMs);
        m_dropFade->start();
    }
    viewport()->update();
    if (!m_springLoad)
        return;
    const SidebarFolderRow::Content *folder = m_model->folder(row);
    const QString folderId = folder ? folder->folder.id : QString();
    // Losing the target is reported too, with all three flags false. The callback may run later:
    // it checks that the list still exists and looks the folder up by id, as its row may have
    // changed. A folder that has gone opens nothing.
    QPointer<SidebarMeetingList> self(this);
    m_springLoad->dropTargetChanged(folder != nullptr, folder && folder->hasContents, folder && folder->isExpanded,
                                    [self, folderId] {
                                        if (!self || !self->m_folderActions)
                                            return;
                                        const int at = self->m_model->rowOfFolder(folderId);
                                        if (const SidebarFolderRow::Content *shown = self->m_model->folder(at))
                                            self->m_folderActions->springOpen(shown->folder);
                                    });
}

// Visibility is one of followAnimation's conditions, so showing and hiding must both ask it again.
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
