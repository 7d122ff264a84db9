#pragma once

#include <QElapsedTimer>

class QObject;

// Tells a press meant once from the second press of a double-click (or of a
// key pressed twice as fast): a press that comes within the desktop's
// double-click interval of the last one that counted does not count.
//
//     if (DoublePressGuard::sharedBy(m_state).repeated())
//         return; // the second click of a double-click
//
// For commands that undo themselves on a second press (start, then stop),
// where a person who double-clicks means the first.
class DoublePressGuard
{
public:
    // Whether this press follows the last counted one within the interval;
    // when it does not, it is the one counted from now on.
    bool repeated();

    // The one guard of the controls that start or stop what `owner` holds,
    // made with the first press and gone with the owner. The second press of
    // a double-click need not reach the control that took the first: the
    // tray panel closes on its click, and the window it brings forward takes
    // the second click under the pointer, or the second Ctrl+R.
    static DoublePressGuard &sharedBy(QObject &owner);

private:
    QElapsedTimer m_lastCounted;
};
