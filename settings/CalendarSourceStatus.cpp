/*
 * Composes the status line from the outcome of the last read. Without a failure it is a date or a
 * waiting text; with one, text() joins the reason, the state of the older meetings and the advice
 * from adviceFor(). Nothing is stored between calls.
 */
#include "settings/CalendarSourceStatus.h"

#include "platform/LocaleDateFormatter.h"

namespace {

// What the person can do about a calendar that could not be read.
QString adviceFor(CalendarSource::Failure::Kind kind, bool remote)
{
    using Kind = CalendarSource::Failure::Kind;
    // Whole minutes: 900 seconds would read as 15, and a remainder is dropped.
    const QString fetchedAgain = QStringLiteral("It is fetched again every %1 minutes.")
                                     .arg(CalendarSource::kRemoteRefreshSeconds / 60);
    switch (kind) {
    case Kind::TooLarge:
        return remote ? QStringLiteral("Ask the calendar's publisher for a feed of a shorter range of dates.")
                      : QStringLiteral("Export a shorter range of dates into this file.");
    case Kind::NotACalendar:
        return remote ? QStringLiteral("Check in the calendar's own settings that this address still gives the "
                                       "calendar. ") + fetchedAgain
                      : QStringLiteral("Save a whole calendar (.ics) in its place; it is read again when it changes.");
    // The same advice is given whether or not the calendar is remote.
    case Kind::FileUnreadable:
        return QStringLiteral("Put the file back, or remove this calendar and add the file where it is now.");
    case Kind::TimedOut:
        return remote ? fetchedAgain : QStringLiteral("It is read again when it changes, and every minute.");
    case Kind::Unreachable:
        return QStringLiteral("Check the connection to the internet. ") + fetchedAgain;
    case Kind::ServerError:
        return fetchedAgain + QStringLiteral(" If this lasts, check in the calendar's own settings that this address "
                                             "still gives the calendar.");
    // Leaves the switch for the general advice below. With no default case, a compiler can warn
    // when a new kind is not handled.
    case Kind::Damaged:
        break;
    }
    return fetchedAgain;
}

} // namespace

QString CalendarSourceStatus::text(bool remote, const std::optional<CalendarSource::Failure> &failure, bool offered,
                                   const QDateTime &lastRead, const LocaleDateFormatter &format)
{
    // An invalid date without a failure means no read has finished yet.
    if (!failure)
        return lastRead.isValid() ? QStringLiteral("Last read ") + format.format(lastRead) : QStringLiteral("Reading\u2026");
    // Both values go into one arg() call, so a "%1" inside the reason is kept as text and not
    // replaced.
    QString text = QStringLiteral("Could not be read since %1: %2.").arg(format.format(failure->since), failure->why);
    // Needs a valid date as well, since the sentence names it.
    if (offered && lastRead.isValid())
        text += QStringLiteral(" Its meetings as read on %1 are still offered.").arg(format.format(lastRead));
    return text + u' ' + adviceFor(failure->kind, remote);
}
