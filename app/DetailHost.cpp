/*
 * Keeps the column's single page widget in step with the application state. Four state signals
 * lead to refresh(), which asks pageFor() what applies and then either keeps the current widget or
 * has makePage() build its successor. The two static functions work from their arguments alone, so
 * the choice can be computed without any widget.
 */
#include "app/DetailHost.h"

#include <QVBoxLayout>

#include "detail/MeetingListView.h"
#include "detail/MeetingRecordingView.h"
#include "state/AppState.h"

DetailHost::DetailHost(AppState &state, EmptyLibraryView::AudioChooser chooseAudio, QWidget *parent)
    : QWidget(parent), m_state(state), m_chooseAudio(std::move(chooseAudio))
{
    setObjectName(QStringLiteral("detailHost"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // These signals cover the four inputs of pageFor(). An input that changed without its signal
    // connected here would leave the wrong page standing.
    for (const auto signal : {&AppState::activeListViewChanged, &AppState::selectedMeetingIdChanged,
                              &AppState::activeMeetingIdChanged, &AppState::meetingsChanged})
        connect(&m_state, signal, this, &DetailHost::refresh);
    refresh();
}

std::optional<Meeting> DetailHost::currentMeeting(const QList<Meeting> &meetings, const std::optional<QUuid> &selected,
                                                  const std::optional<QUuid> &active)
{
    const std::optional<QUuid> id = selected ? selected : active;
    if (!id)
        return std::nullopt;
    for (const Meeting &meeting : meetings) {
        if (meeting.id == *id)
            return meeting;
    }
    return std::nullopt;
}

DetailHost::Page DetailHost::pageFor(const std::optional<SmartListID> &activeList, const QList<Meeting> &meetings,
                                     const std::optional<QUuid> &selected, const std::optional<QUuid> &active)
{
    if (activeList)
        return Page::meetingList;
    return currentMeeting(meetings, selected, active) ? Page::meeting : Page::empty;
}

QWidget *DetailHost::makePage(Page page)
{
    switch (page) {
    case Page::meetingList:
        return new MeetingListView(m_state, m_state.activeListView().value_or(SmartListID::all), this);
    case Page::meeting:
        return new MeetingRecordingView(m_state, MeetingCommands::pipeline(), this);
    case Page::empty:
        break;
    }
    auto *empty = new EmptyLibraryView(m_state, m_chooseAudio, this);
    // A new page assumes a shown sidebar, so the remembered flag is handed over. Without this, a
    // page made while the sidebar is hidden would lack its "Show Sidebar" button.
    empty->setSidebarShown(m_sidebarShown);
    connect(empty, &EmptyLibraryView::showSidebarRequested, this, &DetailHost::showSidebarRequested);
    return empty;
}

void DetailHost::setSidebarShown(bool shown)
{
    m_sidebarShown = shown;
    // The cast gives null for the other pages; the flag then waits in m_sidebarShown for the next
    // empty page.
    if (auto *empty = qobject_cast<EmptyLibraryView *>(m_current.data()))
        empty->setSidebarShown(shown);
}

void DetailHost::refresh()
{
    const Page page = pageFor(m_state.activeListView(), m_state.meetings(), m_state.selectedMeetingId(),
                              m_state.activeMeetingId());
    // m_page starts as empty before any widget exists, so the null check is what makes the first
    // call build a page.
    if (m_current && page == m_page) {
        // The same page follows the change itself; the list page is told its list.
        if (auto *list = qobject_cast<MeetingListView *>(m_current.data()))
            list->setList(m_state.activeListView().value_or(SmartListID::all));
        return;
    }
    if (m_current) {
        // The old page may be the sender of this change (a clicked row): it goes once that returns.
        m_current->hide();
        m_layout->removeWidget(m_current);
        m_current->deleteLater();
    }
    m_page = page;
    m_current = makePage(page);
    m_layout->addWidget(m_current);
    m_current->show();
}
