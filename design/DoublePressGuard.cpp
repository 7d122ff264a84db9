#include "design/DoublePressGuard.h"

#include <QGuiApplication>
#include <QStyleHints>

bool DoublePressGuard::repeated()
{
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    if (m_lastCounted.isValid() && m_lastCounted.elapsed() < interval)
        return true;
    m_lastCounted.start();
    return false;
}
