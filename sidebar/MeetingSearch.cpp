#include "sidebar/MeetingSearch.h"

#include "state/MeetingOrdering.h"

QString MeetingSearch::fold(const QString &text)
{
    return text.toLower().normalized(QString::NormalizationForm_C);
}

QList<Meeting> MeetingSearch::results(const QList<Meeting> &meetings, const QString &query)
{
    return Index(meetings).results(query);
}

MeetingSearch::Index::Index(const QList<Meeting> &meetings) : m_meetings(meetings)
{
    m_folded.reserve(meetings.size());
    for (const Meeting &meeting : meetings)
        m_folded.append({fold(meeting.title), fold(meeting.notes)});
}

QList<Meeting> MeetingSearch::Index::results(const QString &query) const
{
    const QString needle = fold(query);
    QList<Meeting> found;
    for (qsizetype i = 0; i < m_meetings.size(); ++i) {
        // The notes count only when the title does not match; each meeting once.
        if (m_folded[i].title.contains(needle) || m_folded[i].notes.contains(needle))
            found.append(m_meetings[i]);
    }
    sortMeetingsNewestFirst(found);
    return found;
}
