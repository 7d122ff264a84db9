#pragma once

#include <QAbstractListModel>
#include <QList>

#include "detail/MeetingListContent.h"
#include "model/MeetingFolder.h"
#include "state/RecordingState.h"

#include <optional>

// The meeting list page as a flat list model: the header, then per date group
// its caption and its rows, or the empty state. A new build of the same
// shape (the same meetings in the same places) only reports the rows whose
// look changed, so an edit of one meeting while recording repaints one row
// and a library of 1,000 meetings is not laid out again.
class MeetingListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { KindRole = Qt::UserRole + 1, MeetingIdRole };

    // Everything a build reads.
    struct Source {
        SmartListID list = SmartListID::all;
        QList<Meeting> library;
        QList<MeetingFolder> folders;
        std::optional<QUuid> activeMeetingId;
        RecordingState recordingState;
    };

    explicit MeetingListModel(QObject *parent = nullptr);

    void update(const Source &source, const LibraryCalendar &calendar);

    const MeetingListContent &content() const { return m_content; }
    SmartListID list() const { return m_content.list; }
    MeetingListContent::Entry::Kind kind(int row) const;
    // The meeting of a row entry.
    const Meeting *meeting(int row) const;
    std::optional<MeetingFolder> folder(const Meeting &meeting) const;
    bool isRecording(const Meeting &meeting) const;
    // The entry's row of the meeting being recorded, or -1.
    int recordingRow() const;
    int rowOf(const QUuid &meetingId) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    // Rows changed in a way that may change their height.
    void rowHeightsChanged();

private:
    MeetingListContent m_content;
    QList<MeetingFolder> m_folders;
    std::optional<QUuid> m_recordingId;
};
