#pragma once

#include <QWidget>

#include "app/EmptyLibraryView.h"

class AppState;
class DetailHost;
class MeetingSidebar;
class QSplitter;

// The library content of the main window: the sidebar column beside the
// detail column in a split view. The sidebar starts 280 wide and can be
// dragged between 240 and 360; a wider window widens the detail column.
class MainWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSidebarMinimumWidth = 240;
    static constexpr int kSidebarIdealWidth = 280;
    static constexpr int kSidebarMaximumWidth = 360;

    MainWindow(AppState &state, EmptyLibraryView::AudioChooser chooseAudio, QWidget *parent = nullptr);

    // The sidebar column shown or hidden (the detail column then takes the
    // whole width).
    bool isSidebarVisible() const;
    void setSidebarVisible(bool visible);

    QSplitter *splitter() const { return m_splitter; }
    MeetingSidebar *sidebar() const { return m_sidebar; }
    DetailHost *detailHost() const { return m_detail; }

Q_SIGNALS:
    // The sidebar's settings button.
    void settingsRequested();
    void sidebarVisibleChanged(bool visible);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeSidebar();

    bool m_sidebarPlaced = false;
    QSplitter *m_splitter = nullptr;
    MeetingSidebar *m_sidebar = nullptr;
    DetailHost *m_detail = nullptr;
};
