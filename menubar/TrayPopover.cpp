/*
 * Hosts the menu-bar view in a popup window and keeps that window sized to its content and placed
 * by the tray. popUp() remembers the anchor and pointer position, then places and shows the
 * window; a later content change places it again from those same values. The view's requests to
 * open a window or quit hide the popup before they are passed on as its own signals.
 */
#include "menubar/TrayPopover.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "design/PLAccessible.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "menubar/MenuBarView.h"

TrayPopover::TrayPopover(AppState &state, QWidget *parent) : TrayPopover(state, PopoverEnvironment::live(state), parent) {}

TrayPopover::TrayPopover(AppState &state, PopoverEnvironment environment, QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), m_view(new MenuBarView(state, std::move(environment), this))
{
    setObjectName(QStringLiteral("trayPopover"));
    // A window of its own: a screen reader names it when it opens, as a
    // dialog (a plain top-level widget reads as a "filler") and by a name
    // that tells it from the main window.
    setWindowTitle(QString::fromUtf8(kAccessibleName));
    setAccessibleName(QString::fromUtf8(kAccessibleName));
    PLAccessible::setRole(this, QAccessible::Dialog);
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
    frame->setSpacing(0);
    frame->addWidget(m_view);

    // Hides first, so the popup is already gone when a receiver opens another window or quits.
    const auto closeThen = [this](void (TrayPopover::*signal)()) {
        return [this, signal] {
            hide();
            Q_EMIT(this->*signal)();
        };
    };
    connect(m_view, &MenuBarView::openMainWindowRequested, this, closeThen(&TrayPopover::openMainWindowRequested));
    connect(m_view, &MenuBarView::openSettingsRequested, this, closeThen(&TrayPopover::openSettingsRequested));
    connect(m_view, &MenuBarView::quitRequested, this, closeThen(&TrayPopover::quitRequested));
    // After the layouts took the change in.
    connect(m_view, &MenuBarView::contentChanged, this, [this] {
        // Queued, so the size is measured after the current change is done. A visible panel is
        // placed again because one above the tray must move up as it grows; a hidden one just
        // needs its size.
        QMetaObject::invokeMethod(this, [this] {
            if (isVisible())
                place();
            else
                fitToContent();
        }, Qt::QueuedConnection);
    });
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
    fitToContent();
}

void TrayPopover::fitToContent()
{
    // The view must have a layout. Activating it first applies pending changes, so the height
    // below is not a stale one.
    m_view->layout()->activate();
    const int height = m_view->heightForWidth(MenuBarView::kWidth);
    // heightForWidth() gives -1 when the layout does not depend on the width, and the size hint is
    // used then. A height of 400 makes a window 402 high.
    setFixedSize(MenuBarView::kWidth + 2 * kBorder,
                 (height > 0 ? height : m_view->sizeHint().height()) + 2 * kBorder);
}

void TrayPopover::showEvent(QShowEvent *event)
{
    // Covers content that changed since the last placement, and a show() that did not come through
    // popUp().
    fitToContent();
    QWidget::showEvent(event);
}

QPoint TrayPopover::placement(const QRect &anchor, const QPoint &pointer, const QSize &size, const QRect &area)
{
    const QPoint near = anchor.isValid() ? anchor.center() : pointer;
    // Below a tray at the top of the screen, above one at the bottom.
    const bool below = near.y() < area.center().y();
    // An anchor at (1000, 0) of 24 by 24 has its centre at x 1011, so a panel 300 wide goes to x
    // 861 and y 23 + 1 + 4 = 28. With an anchor top of 1056, a panel 400 high goes to y 1056 - 400
    // - 4 = 652.
    QPoint at(near.x() - size.width() / 2,
              below ? (anchor.isValid() ? anchor.bottom() + 1 : near.y()) + kGap
                    : (anchor.isValid() ? anchor.top() : near.y()) - size.height() - kGap);
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. A panel larger than the area is thus pinned to its left or top edge.
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    return at;
}

void TrayPopover::popUp(const QRect &anchor)
{
    m_anchor = anchor;
    // Kept from the moment of opening, so that later placements do not follow the mouse.
    m_pointer = QCursor::pos();
    // Placed before show(), so the panel does not appear at its old position first.
    place();
    show();
    raise();
    activateWindow();
}

void TrayPopover::place()
{
    fitToContent();
    // The same choice of point as in placement(), so the screen and the position agree.
    const QPoint near = m_anchor.isValid() ? m_anchor.center() : m_pointer;
    QScreen *screen = QGuiApplication::screenAt(near);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all, an area of the panel's own size puts it at the origin.
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
    move(placement(m_anchor, m_pointer, size(), area));
}

void TrayPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The view sits inside margins of kBorder, so this fill frames it with a 1 pt line.
    painter.fillRect(rect(), PLColor::line2());
}
