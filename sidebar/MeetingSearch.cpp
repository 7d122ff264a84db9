#include "sidebar/MeetingSearch.h"

#include "state/MeetingOrdering.h"

QString MeetingSearch::fold(const QString &text)
{
    return text.toLower().normalized(QString::NormalizationForm_C);
}

bool MeetingSearch::matches(const Meeting &meeting, const QString &foldedQuery)
{
    // The notes are folded only when the title does not match.
    return fold(meeting.title).contains(foldedQuery) || fold(meeting.notes).contains(foldedQuery);
}

QList<Meeting> MeetingSearch::results(const QList<Meeting> &meetings, const QString &query)
{
    const QString needle = fold(query);
    QList<Meeting> found;
    for (const Meeting &meeting : meetings) {
        if (matches(meeting, needle))
            found.append(meeting);
    }
    sortMeetingsNewestFirst(found);
    return found;
}
