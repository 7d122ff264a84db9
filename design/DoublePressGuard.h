#pragma once

#include <QElapsedTimer>

class QObject;

// Tells a press meant once from the second press of a double-click, a key
// pressed twice as fast, or a key held down: a press that comes within the
// desktop's double-click interval of the press before it, whether that one
// counted or not, does not count. A held key's repeats come far closer
// together than that, so none of them counts, however long the key is held.
//
//     if (DoublePressGuard::sharedBy(m_state).repeated())
//         return; // the second click of a double-click
//
// For commands that undo themselves on a second press (start, then stop),
// where a person who double-clicks means the first.
class DoublePressGuard
{
public:
    // Whether this press follows the press before it within the interval;
    // either way it is the one the next press is measured from.
    bool repeated();

    // The one guard of the controls that start or stop what `owner` holds,
    // made with the first press and gone with the owner. The second press of
    // a double-click need not reach the control that took the first: the
    // tray panel closes on its click, and the window it brings forward takes
    // the second click under the pointer, or the second Ctrl+R.
    static DoublePressGuard &sharedBy(QObject &owner);

private:
    QElapsedTimer m_lastPress;
};
