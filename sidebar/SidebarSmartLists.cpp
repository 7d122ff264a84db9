/*
 * Builds the smart-list rows and keeps them in step with AppState. Clicks only write to AppState;
 * its signals then lead to refresh(), which sets the counts, the highlight and the recording row
 * from the state as it is. Rows are therefore never highlighted directly by a click.
 */
#include "sidebar/SidebarSmartLists.h"

#include <QVBoxLayout>

#include "sidebar/RecordingNowRow.h"
#include "sidebar/SmartListCounts.h"
#include "sidebar/SmartListNavRow.h"
#include "state/AppState.h"
#include "state/LibraryCalendar.h"

SidebarSmartLists::SidebarSmartLists(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("smartLists"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 12);
    layout->setSpacing(1);
    m_recordingNow = new RecordingNowRow(this);
    m_recordingNow->hide();
    connect(m_recordingNow, &QAbstractButton::clicked, this, &SidebarSmartLists::openRecordingMeeting);
    layout->addWidget(m_recordingNow);
    for (const SmartListID list : kAllSmartLists) {
        auto *row = new SmartListNavRow(list, this);
        // The list is captured by value, since the loop variable is gone by the time of a click.
        connect(row, &QAbstractButton::clicked, this, [this, list] {
            m_state.setActiveListView(list);
            m_state.setSelectedMeetingId(std::nullopt);
        });
        m_rows.append(row);
        layout->addWidget(row);
    }
    // The signals share one member pointer type, which lets a single loop connect them all.
    for (const auto signal : {&AppState::meetingsChanged, &AppState::recordingStateChanged,
                              &AppState::activeMeetingIdChanged, &AppState::activeListViewChanged})
        connect(&m_state, signal, this, &SidebarSmartLists::refresh);
    refresh();
}

void SidebarSmartLists::refresh()
{
    const bool recording = m_state.recordingState().kind == RecordingState::Kind::recording;
    // Read anew on each refresh; an active meeting id counts only while the state is recording, so
    // otherwise the row is hidden.
    m_recordingMeetingId = recording ? m_state.activeMeetingId() : std::nullopt;
    m_recordingNow->setVisible(m_recordingMeetingId.has_value());

    // Counted once for all rows, so they share the same meetings and the same start of day.
    const SmartListCounts counts = SmartListCounts::of(m_state.meetings(), LibraryCalendar::current().startOfToday());
    for (SmartListNavRow *row : std::as_const(m_rows)) {
        row->setCount(counts.of(row->list()));
        row->setActive(m_state.activeListView() == row->list());
    }
}

void SidebarSmartLists::openRecordingMeeting()
{
    if (!m_recordingMeetingId)
        return;
    // Copied first: clearing the active list can signal refresh(), which overwrites the member
    // before the id is used.
    const QUuid id = *m_recordingMeetingId;
    m_state.setActiveListView(std::nullopt);
    m_state.setSelectedMeetingId(id);
}
