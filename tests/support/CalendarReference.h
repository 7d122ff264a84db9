#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

// A calendar written by the calendar tests' seeded generator
// (tests/platform/calendar_reference.py) as common programs export them,
// with what python-dateutil and zoneinfo expand from it.
struct ReferenceCalendar {
    QByteArray calendar;        // the .ics file's bytes
    QString path;               // where it was written
    QList<QStringList> entries; // the .expected file's lines, each split at its tabs
    QString failure;            // why nothing was generated

    // Writes `shape` with `seed` as of `today`, with the generator's other
    // `arguments`, into `dir`.
    static ReferenceCalendar generate(const QString &dir, const QString &shape, int seed, const QDate &today,
                                      const QStringList &arguments = {});
};
