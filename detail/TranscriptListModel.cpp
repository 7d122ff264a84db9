/*
 * Serves the transcript list from one of two segment lists, with m_live choosing which one counts.
 * showLive and showFinal receive whole new lists; replaceRows compares them with the held one and
 * signals either changed, added and removed rows or a reset. The active flags sit in a separate
 * list beside the final segments, recomputed after each new list and by setPlayerTime. liveRow and
 * batchRow bundle a segment with what is needed to draw it, while data answers the view by role.
 */
#include "detail/TranscriptListModel.h"

#include "detail/TranscriptSidePane.h"

namespace {

// Whether the first `count` entries of both lists are the same segments.
template <typename Segment>
bool sameSegmentIds(const QList<Segment> &a, const QList<Segment> &b, qsizetype count)
{
    // Indexes both lists without a check, so count must not exceed the shorter one.
    for (qsizetype i = 0; i < count; ++i) {
        if (a[i].id != b[i].id)
            return false;
    }
    return true;
}

} // namespace

TranscriptListModel::TranscriptListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void TranscriptListModel::emitChanged(int first, int last)
{
    Q_EMIT dataChanged(index(first), index(last));
}

template <typename Segment>
void TranscriptListModel::replaceRows(QList<Segment> &held, const QList<Segment> &next, bool keep)
{
    // Compares ids over the shared front part only, so a line inserted or removed before the end
    // forces a reset. Holding A B C and getting A B C D with new text in B, it reports row 1 as
    // changed and row 3 as inserted.
    const qsizetype common = std::min(held.size(), next.size());
    if (!keep || !sameSegmentIds(held, next, common)) {
        beginResetModel();
        held = next;
        endResetModel();
        return;
    }
    int first = -1;
    int last = -1;
    for (qsizetype i = 0; i < common; ++i) {
        if (!(held[i] == next[i])) {
            held[i] = next[i];
            // The report is one range from the first to the last changed row: changes in rows 2
            // and 5 give 2 to 5, unchanged rows between them included.
            first = first < 0 ? int(i) : first;
            last = int(i);
        }
    }
    if (first >= 0)
        emitChanged(first, last);
    // held still has its old length here, so growing from 3 to 5 lines announces rows 3 to 4. The
    // announcement must come before the list changes, as the model protocol requires.
    if (next.size() > held.size()) {
        beginInsertRows({}, int(held.size()), int(next.size()) - 1);
        held.append(next.mid(held.size()));
        endInsertRows();
    } else if (next.size() < held.size()) {
        beginRemoveRows({}, int(next.size()), int(held.size()) - 1);
        held.resize(next.size());
        endRemoveRows();
    }
}

void TranscriptListModel::showLive(const QList<LiveTranscriptSegment> &segments)
{
    // Switching from final to live replaces every row, so the final data is dropped and the new
    // list set inside a single reset.
    if (!m_live) {
        beginResetModel();
        m_live = true;
        m_segments.clear();
        m_active.clear();
        m_speakers.reset();
        m_liveSegments = segments;
        endResetModel();
        return;
    }
    replaceRows(m_liveSegments, segments, true);
}

void TranscriptListModel::showFinal(const QList<TranscriptSegment> &segments,
                                    const std::optional<QList<MeetingSpeakerInfo>> &speakers, const QUuid &meetingId,
                                    std::optional<double> playerTime)
{
    // Decided before m_live is cleared below, so coming from live never counts as keeping rows.
    // The speakers are passed into every batchRow, so a change in them resets all rows even when
    // the segments are equal.
    const bool keep = !m_live && meetingId == m_meetingId && speakers == m_speakers;
    if (m_live) {
        beginResetModel();
        m_live = false;
        m_liveSegments.clear();
        m_segments.clear();
        m_active.clear();
        endResetModel();
    }
    // Set before replaceRows, because its signals can make the view call batchRow at once.
    m_speakers = speakers;
    m_meetingId = meetingId;
    replaceRows(m_segments, segments, keep);
    // The flags follow the rows: computed for the new list, reported where they moved.
    QList<bool> active(m_segments.size(), false);
    for (qsizetype i = 0; i < m_segments.size(); ++i)
        active[i] = TranscriptSidePane::isActiveLine(m_segments[i], playerTime);
    const bool sameShape = active.size() == m_active.size();
    const QList<bool> before = std::exchange(m_active, active);
    if (!sameShape)
        return; // rows were inserted, removed or reset: painted afresh anyway
    for (qsizetype i = 0; i < m_active.size(); ++i) {
        if (m_active[i] != before[i])
            emitChanged(int(i), int(i));
    }
}

void TranscriptListModel::setPlayerTime(std::optional<double> playerTime)
{
    if (m_live)
        return;
    // Relies on m_active having one flag for each final segment, which showFinal establishes.
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        const bool active = TranscriptSidePane::isActiveLine(m_segments[i], playerTime);
        if (active != m_active[i]) {
            m_active[i] = active;
            emitChanged(int(i), int(i));
        }
    }
}

// Not QList::value(): it makes its default, a segment with a new random id,
// even for a row in range, and rows are looked up for every line measured and
// painted.
LiveSegmentRow TranscriptListModel::liveRow(int row) const
{
    return LiveSegmentRow{row >= 0 && row < m_liveSegments.size() ? m_liveSegments[row] : LiveTranscriptSegment{}};
}

BatchSegmentRow TranscriptListModel::batchRow(int row) const
{
    // A row out of range gives an empty segment. The flag is read with a default because m_active
    // still has its old length while replaceRows is signalling new rows.
    const bool inRange = row >= 0 && row < m_segments.size();
    return BatchSegmentRow{inRange ? m_segments[row] : TranscriptSegment{}, m_speakers, m_meetingId,
                           m_active.value(row, false)};
}

int TranscriptListModel::rowOf(const QUuid &segmentId) const
{
    if (m_live) {
        // Searched from the end, where new live lines are appended.
        for (qsizetype i = m_liveSegments.size() - 1; i >= 0; --i) {
            if (m_liveSegments[i].id == segmentId)
                return int(i);
        }
        return -1;
    }
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        if (m_segments[i].id == segmentId)
            return int(i);
    }
    return -1;
}

QList<int> TranscriptListModel::activeRows() const
{
    QList<int> rows;
    for (qsizetype i = 0; i < m_active.size(); ++i) {
        if (m_active[i])
            rows.append(int(i));
    }
    return rows;
}

int TranscriptListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_live ? m_liveSegments.size() : m_segments.size());
}

QVariant TranscriptListModel::data(const QModelIndex &index, int role) const
{
    // This check lets the roles below index the lists directly.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
        return m_live ? m_liveSegments[row].text : m_segments[row].text;
    // The line as one string: the timestamp, then for a final line with a speaker "Anna: ", then
    // the text.
    case Qt::AccessibleTextRole: {
        if (m_live) {
            const LiveSegmentRow line = liveRow(row);
            return QString(line.timestampText() + QLatin1Char(' ') + line.segment.text);
        }
        const BatchSegmentRow line = batchRow(row);
        QString spoken = line.timestampText() + QLatin1Char(' ');
        if (line.segment.speaker)
            spoken += *line.segment.speaker + QStringLiteral(": ");
        return QString(spoken + line.segment.text);
    }
    case SegmentIdRole:
        return m_live ? m_liveSegments[row].id : m_segments[row].id;
    case ActiveRole:
        return !m_live && m_active.value(row, false);
    default:
        return {};
    }
}
