#pragma once

#include <QByteArray>

// The machine's time zone (TZ) set to `zone` while it lives, as if the
// machine were set up there: local times follow it. The zone before comes back.
class MachineZone {
public:
    explicit MachineZone(const QByteArray &zone);
    ~MachineZone();
    MachineZone(const MachineZone &) = delete;
    MachineZone &operator=(const MachineZone &) = delete;

private:
    QByteArray m_previous;
};
