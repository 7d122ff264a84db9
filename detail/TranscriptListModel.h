#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QUuid>

#include <optional>

#include "detail/BatchSegmentRow.h"
#include "detail/LiveSegmentRow.h"

// The lines of the transcript pane: either the live transcript's segments or
// a meeting's final segments, each with its active flag. A new list that
// keeps the lines in place (a revised live line, an appended one, the
// playhead moving on) reports only the rows that changed, so a long
// transcript is never laid out again for one new line.
class TranscriptListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { SegmentIdRole = Qt::UserRole + 1, ActiveRole };

    explicit TranscriptListModel(QObject *parent = nullptr);

    bool isLive() const { return m_live; }
    void showLive(const QList<LiveTranscriptSegment> &segments);
    void showFinal(const QList<TranscriptSegment> &segments, const std::optional<QList<MeetingSpeakerInfo>> &speakers,
                   const QUuid &meetingId, std::optional<double> playerTime);
    // Moves the highlight to the lines under this time (none: no player).
    void setPlayerTime(std::optional<double> playerTime);

    LiveSegmentRow liveRow(int row) const;
    BatchSegmentRow batchRow(int row) const;
    // The row of the segment with this id, or -1.
    int rowOf(const QUuid &segmentId) const;
    // Rows whose line is under the playhead.
    QList<int> activeRows() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    void emitChanged(int first, int last);
    // Replaces `held` with `next`, reporting as little as the change needs:
    // rows whose value changed, rows appended or taken off the end; a reset
    // when lines moved or `keep` is false.
    template <typename Segment>
    void replaceRows(QList<Segment> &held, const QList<Segment> &next, bool keep);

    bool m_live = false;
    QList<LiveTranscriptSegment> m_liveSegments;
    QList<TranscriptSegment> m_segments;
    QList<bool> m_active;
    std::optional<QList<MeetingSpeakerInfo>> m_speakers;
    QUuid m_meetingId;
};
