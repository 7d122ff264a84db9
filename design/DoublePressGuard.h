#pragma once

#include <QElapsedTimer>

#include "design/PressWatch.h"

class QObject;

// Tells a press meant once from the second press of a double-click, a key
// pressed twice as fast, or a key held down: a press that comes within the
// desktop's double-click interval of the press before it, whether that one
// counted or not, does not count, and neither does a press of a key that has
// not been released since its press before, however long it is held and
// however slowly the desktop repeats it.
//
//     if (DoublePressGuard::sharedBy(m_state).repeated())
//         return; // the second click of a double-click
//
// For commands that undo themselves on a second press (start, then stop),
// where a person who double-clicks means the first. Presses are measured by
// the time the window system stamped on them (PressWatch, which the
// application installs), not by when the window's thread got to them: a
// start that keeps the thread busy does not make the next press count.
class DoublePressGuard
{
public:
    // Whether this press repeats the press before it; either way it is the
    // one the next press is measured from.
    bool repeated();

    // The one guard of the controls that start or stop what `owner` holds,
    // made with the first press and gone with the owner. The second press of
    // a double-click need not reach the control that took the first: the
    // tray panel closes on its click, and the window it brings forward takes
    // the second click under the pointer, or the second Ctrl+R.
    static DoublePressGuard &sharedBy(QObject &owner);

private:
    PressWatch::Press m_last;
    // When the press before was handled: what a press made by software, or
    // by another device than the one before (whose clock may be another),
    // is measured by.
    QElapsedTimer m_lastHandled;
};
