/*
 * Lays a MeetingSidebar and a DetailHost side by side in a splitter. A change of sidebar
 * visibility, also when the detail column asks for it, goes through setSidebarVisible, which
 * updates both columns before it signals. The starting width is applied once, by whichever comes
 * first with the column shown: a resize or the sidebar's return.
 */
#include "app/MainWindow.h"

#include <QApplication>
#include <QPainter>
#include <algorithm>
#include <QResizeEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include "app/DetailHost.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "sidebar/MeetingSidebar.h"

MainWindow::MainWindow(AppState &state, EmptyLibraryView::AudioChooser chooseAudio, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("library"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    // Dragging stops at the sidebar's minimum width instead of folding the column away, so hiding
    // stays with setSidebarVisible.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    // Must come before the DetailHost below, which moves from chooseAudio.
    auto *sidebar = new MeetingSidebar(state, chooseAudio, m_splitter);
    connect(sidebar, &MeetingSidebar::settingsRequested, this, &MainWindow::settingsRequested);
    m_sidebar = sidebar;
    m_sidebar->setMinimumWidth(kSidebarMinimumWidth);
    m_sidebar->setMaximumWidth(kSidebarMaximumWidth);
    m_detail = new DetailHost(state, std::move(chooseAudio), m_splitter);
    connect(m_detail, &DetailHost::showSidebarRequested, this, [this] { setSidebarVisible(true); });
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_detail);
    // Balanced: a wider window widens the detail column; the sidebar keeps its width.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    layout->addWidget(m_splitter);

    const auto restyle = [this] {
        QPalette palette = m_splitter->palette();
        palette.setColor(QPalette::Window, PLColor::line1());
        m_splitter->setPalette(palette);
        update();
    };
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, restyle);
    restyle();
}

bool MainWindow::isSidebarVisible() const
{
    // isHidden rather than isVisible: before the window itself is shown isVisible is false, though
    // nobody hid the column.
    return !m_sidebar->isHidden();
}

void MainWindow::setSidebarVisible(bool visible)
{
    // Repeated calls end here, so sidebarVisibleChanged is emitted for real changes only.
    if (visible == isSidebarVisible())
        return;
    // Focus inside the column that goes moves to the detail column.
    if (!visible && m_sidebar->isAncestorOf(QApplication::focusWidget()))
        m_detail->setFocus(Qt::OtherFocusReason);
    m_sidebar->setVisible(visible);
    m_detail->setSidebarShown(visible);
    // Comes after setVisible, because placeSidebar does nothing while the column is hidden.
    placeSidebar();
    Q_EMIT sidebarVisibleChanged(visible);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeSidebar();
}

void MainWindow::placeSidebar()
{
    // The sidebar starts at its ideal width once the window has its first
    // size with the column shown; after that the user's dragging decides.
    if (m_sidebarPlaced || width() <= 0 || !isSidebarVisible())
        return;
    m_sidebarPlaced = true;
    // At a width of 1100 this gives 280 and 1100 - 280 - 1 = 819; the max keeps a very narrow
    // window from asking for a negative size.
    m_splitter->setSizes({kSidebarIdealWidth, std::max(0, width() - kSidebarIdealWidth - m_splitter->handleWidth())});
}

void MainWindow::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), PLColor::bgApp());
}
