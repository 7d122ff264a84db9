#pragma once

#include <QList>
#include <QUuid>
#include <QWidget>

#include <optional>

class AppState;
class RecordingNowRow;
class SmartListNavRow;

// The smart-list block of the sidebar: "Recording now" while a meeting
// records, then Today, Pinned and All meetings with their counts. Choosing a
// list makes it the active list and selects no meeting; "Recording now"
// opens the meeting being recorded. The active list's row is highlighted.
class SidebarSmartLists : public QWidget
{
    Q_OBJECT

public:
    explicit SidebarSmartLists(AppState &state, QWidget *parent = nullptr);

    RecordingNowRow *recordingNowRow() const { return m_recordingNow; }
    SmartListNavRow *row(int position) const { return m_rows.at(position); }

private:
    void refresh();
    void openRecordingMeeting();

    AppState &m_state;
    RecordingNowRow *m_recordingNow = nullptr;
    QList<SmartListNavRow *> m_rows;
    // The meeting the "Recording now" row opens, as it was when the row was built.
    std::optional<QUuid> m_recordingMeetingId;
};
