#pragma once

#include <QListWidget>

class AppState;

// Stands in the sidebar column until the library sidebar exists: the three
// smart lists, then every meeting in library order. Choosing a list makes it
// the active list (no meeting selected); choosing a meeting selects it (no
// list active). The library sidebar replaces this class and its use in
// MainWindow.
class SidebarStandIn : public QListWidget
{
    Q_OBJECT

public:
    explicit SidebarStandIn(AppState &state, QWidget *parent = nullptr);

private:
    void refresh();
    void choose(QListWidgetItem *item);

    AppState &m_state;
};
