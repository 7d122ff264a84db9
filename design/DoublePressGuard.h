#pragma once

#include <QElapsedTimer>

// Tells a press meant once from the second press of a double-click (or of a
// key pressed twice as fast): a press that comes within the desktop's
// double-click interval of the last one that counted does not count.
//
//     if (m_presses.repeated())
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

private:
    QElapsedTimer m_lastCounted;
};
