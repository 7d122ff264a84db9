#pragma once

#include <QByteArray>

#include <functional>

// Calendar files name zones in TZID parameters, and not every writer uses
// IANA names: Windows and Exchange write their own ids ("W. Europe Standard
// Time", sometimes with " 1" after it) or display labels ("(UTC+01:00)
// Amsterdam, Berlin, …"), and some programs put a vendor prefix before the
// IANA name ("/mozilla.org/20070129_1/Europe/Berlin").
class TimeZoneNames {
public:
    using IsKnown = std::function<bool(const QByteArray &ianaId)>;

    // The IANA id that `tzid` stands for, the first candidate `isKnown`
    // accepts; empty when none is found.
    static QByteArray ianaId(const QByteArray &tzid, const IsKnown &isKnown);
};
