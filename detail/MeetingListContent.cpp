/*
 * Turns the library into the flat entry list of one smart list's page, and supplies its texts.
 * build() filters and sorts the meetings first, then walks them once, opening a caption wherever
 * the date group changes. Row entries refer to meetings by index, so the two lists belong together
 * and must not be reordered separately. sameShape() compares two results so that a caller can tell
 * a change of layout from a change of row contents.
 */
#include "detail/MeetingListContent.h"

#include "state/MeetingOrdering.h"

MeetingListContent MeetingListContent::build(SmartListID list, const QList<Meeting> &library,
                                             const LibraryCalendar &calendar)
{
    // Computed once, so the "today" filter and the date groups use the same start of the day.
    const MeetingDateGroups::Boundaries boundaries = MeetingDateGroups::Boundaries::of(calendar);
    MeetingListContent content;
    content.list = list;
    content.meetings = filteredMeetings(list, library, boundaries.startOfToday);
    // Room for the rows, the header and at most five captions, one for each group kind, so
    // appending need not reallocate.
    content.entries.reserve(content.meetings.size() + 7);
    content.entries.append({Entry::Kind::header, {}});
    // Returning here also ensures that the last entry after the loop is a row.
    if (content.meetings.isEmpty()) {
        content.entries.append({Entry::Kind::empty, {}});
        return content;
    }
    // The groups of the ordered list, told apart as they come: the list is
    // newest first, so each group's meetings follow one another.
    std::optional<MeetingDateGroups::Kind> current;
    for (qsizetype i = 0; i < content.meetings.size(); ++i) {
        const auto kind = MeetingDateGroups::kindOf(content.meetings.at(i).startedAt, boundaries);
        // An empty optional equals no kind, so the first meeting opens a caption too. Kinds today,
        // today, yesterday give header, caption, row 0, row 1, caption, row 2, with rows 1 and 2
        // marked as last.
        if (kind != current) {
            // A caption is directly followed by its row, so the last entry here is the closing row
            // of the previous group.
            if (current)
                content.entries.last().lastInGroup = true;
            content.entries.append({Entry::Kind::caption, MeetingDateGroups::title(kind)});
            current = kind;
        }
        content.entries.append({Entry::Kind::row, {}, i});
    }
    content.entries.last().lastInGroup = true;
    return content;
}

QList<Meeting> MeetingListContent::filteredMeetings(SmartListID list, const QList<Meeting> &library,
                                                    const QDateTime &startOfToday)
{
    QList<Meeting> kept;
    switch (list) {
    case SmartListID::today:
        for (const Meeting &meeting : library)
            if (meetingIsToday(meeting, startOfToday))
                kept.append(meeting);
        break;
    case SmartListID::pinned:
        for (const Meeting &meeting : library)
            if (meeting.isPinned)
                kept.append(meeting);
        break;
    case SmartListID::all:
        kept = library;
        break;
    }
    // Sorting works on the local list; for the "all" case QList detaches on writing, so the
    // caller's library keeps its order.
    sortMeetingsNewestFirst(kept);
    return kept;
}

QString MeetingListContent::countText(SmartListID list, qsizetype count)
{
    const QString number = QString::number(count);
    // Zero takes the plural as well: "0 meetings today", but "1 meeting today".
    const QString plural = count == 1 ? QString() : QStringLiteral("s");
    switch (list) {
    case SmartListID::today:
        return number + QStringLiteral(" meeting") + plural + QStringLiteral(" today");
    case SmartListID::pinned:
        if (count == 0)
            return QStringLiteral("Nothing pinned");
        return number + QStringLiteral(" pinned meeting") + plural;
    case SmartListID::all:
        break;
    }
    return number + QStringLiteral(" total");
}

QString MeetingListContent::emptyTitle(SmartListID list)
{
    switch (list) {
    case SmartListID::today:
        return QStringLiteral("No meetings today.");
    case SmartListID::pinned:
        return QStringLiteral("Nothing pinned yet.");
    case SmartListID::all:
        break;
    }
    return QStringLiteral("No meetings yet.");
}

QString MeetingListContent::emptyText(SmartListID list)
{
    switch (list) {
    case SmartListID::today:
        return QStringLiteral("Brevicanto will list new recordings here as they happen.");
    case SmartListID::pinned:
        return QStringLiteral("Pin a meeting from its more menu, or right-click in the sidebar.");
    case SmartListID::all:
        break;
    }
    return QStringLiteral("Hit Ctrl+R to start your first recording.");
}

bool MeetingListContent::sameShape(const MeetingListContent &other) const
{
    // Comparing the entries first matters for the loop below: for contents made by build(), equal
    // entries mean equally many rows, so the index is valid in both meeting lists. A meeting that
    // moves to another date group already differs here.
    if (list != other.list || entries != other.entries)
        return false;
    for (qsizetype i = 0; i < meetings.size(); ++i) {
        if (meetings.at(i).id != other.meetings.at(i).id)
            return false;
    }
    return true;
}
