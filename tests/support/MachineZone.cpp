/*
 * Sets TZ for a scope, calling tzset after each change so the C library notices.
 */
#include "MachineZone.h"

#include <QtGlobal>

#include <ctime>

MachineZone::MachineZone(const QByteArray &zone)
    : m_previous(qgetenv("TZ"))
{
    qputenv("TZ", zone);
    tzset();
}

MachineZone::~MachineZone()
{
    // Null means TZ was unset before, which differs from set but empty.
    m_previous.isNull() ? qunsetenv("TZ") : qputenv("TZ", m_previous);
    tzset();
}
