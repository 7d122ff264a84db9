/*
 * Finds meetings by comparing folded text with a folded query. An Index holds the folded titles
 * and notes beside the meetings, position by position, and update carries over what it can by
 * meeting id. Query and stored text must both pass through fold, or case and accents would stop
 * matching.
 */
#include "sidebar/MeetingSearch.h"

#include "state/MeetingOrdering.h"

#include <QHash>

QString MeetingSearch::fold(const QString &text)
{
    // Composed last, so the result is in one form whatever sequence lower-casing leaves: "E" plus
    // a combining acute ends as the single letter "é".
    return text.toLower().normalized(QString::NormalizationForm_C);
}

QList<Meeting> MeetingSearch::results(const QList<Meeting> &meetings, const QString &query)
{
    // Folds the whole list for one query; a caller with several queries should hold an Index.
    return Index(meetings).results(query);
}

MeetingSearch::Index::Index(const QList<Meeting> &meetings) : m_meetings(meetings)
{
    m_folded.reserve(meetings.size());
    for (const Meeting &meeting : meetings)
        m_folded.append({fold(meeting.title), fold(meeting.notes)});
}

void MeetingSearch::Index::update(const QList<Meeting> &meetings)
{
    QHash<QUuid, qsizetype> previous;
    previous.reserve(m_meetings.size());
    // Should an id occur twice, the later position wins.
    for (qsizetype i = 0; i < m_meetings.size(); ++i)
        previous.insert(m_meetings[i].id, i);
    QList<Entry> folded;
    folded.reserve(meetings.size());
    for (const Meeting &meeting : meetings) {
        const auto known = previous.constFind(meeting.id);
        if (known == previous.cend()) {
            folded.append({fold(meeting.title), fold(meeting.notes)});
            continue;
        }
        // Unchanged texts mostly still share their data with the old list, so
        // comparing them is cheap; only what differs is folded again.
        const Meeting &before = m_meetings[*known];
        Entry entry = m_folded[*known];
        if (meeting.title != before.title)
            entry.title = fold(meeting.title);
        if (meeting.notes != before.notes)
            entry.notes = fold(meeting.notes);
        folded.append(std::move(entry));
    }
    // Replaced together, and after the loop, which still reads the old list. results relies on
    // entry i belonging to meeting i.
    m_meetings = meetings;
    m_folded = std::move(folded);
}

QList<Meeting> MeetingSearch::Index::results(const QString &query) const
{
    // An empty query is contained in any text, so it returns the whole list, sorted.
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
