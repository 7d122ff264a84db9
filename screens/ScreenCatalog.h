#pragma once

#include <QList>
#include <QSize>
#include <QString>

#include <functional>

class QWidget;
class ScreenStage;

// Every screen state the renderer draws, light and dark, into
// docs/screens/<screen>-<state>-<light|dark>.png. Each screen file registers
// its own states at static-initialisation time, so adding a screen touches no
// shared file:
//
//     static const ScreenRegistration kIdle{"sidebar", "idle", {260, 700},
//         [](ScreenStage &stage) -> QWidget * { return new LibrarySidebar(stage.state()); }};
//
// The factory builds the widget over the stage's private library; the
// renderer shows it offscreen at the given size, lets the event loop settle
// (the prepare hook runs after the first show, for menus, focus, hover) and
// grabs it.
struct ScreenState {
    QString screen;
    QString state;
    QSize size;
    std::function<QWidget *(ScreenStage &)> make;
    // Optional: runs once the widget is shown (open a menu, focus a field).
    // Returning a widget grabs that one instead (a popup menu, a dialog).
    std::function<QWidget *(QWidget *shown, ScreenStage &)> prepare = {};
};

class ScreenCatalog
{
public:
    static void add(ScreenState state);
    static const QList<ScreenState> &all();
};

struct ScreenRegistration {
    ScreenRegistration(QString screen, QString state, QSize size, std::function<QWidget *(ScreenStage &)> make,
                       std::function<QWidget *(QWidget *, ScreenStage &)> prepare = {});
};
