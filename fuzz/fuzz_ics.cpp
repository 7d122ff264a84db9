// Feeds arbitrary bytes through the .ics ingestion: parsing (keeping all,
// or what can still be shown), recurrence expansion over two windows, and
// the conference-link search of every event.
#include <QByteArray>
#include <QDateTime>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

#include "integrations/ConferenceURLExtractor.h"
#include "platform/ICalendarDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
        return true;
    }();
    (void)quiet;

    static const QDateTime windows[] = {
        QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(2000, 6, 1), QTime(0, 0), Qt::UTC),
    };
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // Every other input is read as the program reads it, letting go of what
    // ended a day before the first window.
    const QDateTime keepFrom = size % 2 ? windows[0].addDays(-1) : QDateTime();
    const std::optional<ICalendarDocument> document = ICalendarDocument::parse(bytes, nullptr, keepFrom);
    if (!document)
        return 0;
    (void)document->title();
    for (const QDateTime &from : windows) {
        for (const CalendarEvent &event : document->eventsBetween(from, from.addSecs(14400))) {
            if (event.end < event.start)
                __builtin_trap(); // the document promises no negative lengths
            (void)ConferenceURLExtractor::extract(event);
        }
    }
    return 0;
}
