#pragma once

#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include "app/EmptyLibraryView.h"
#include "model/Meeting.h"
#include "state/SmartListID.h"

#include <optional>

class AppState;
class QVBoxLayout;

// The main window's detail column. It shows exactly one page, chosen from the
// application state alone, in this order: the meeting list page of the active
// smart list; else the current meeting's page (the selected meeting, or with
// nothing selected the one being recorded); else the empty-library page.
// Changing page replaces the old page with a fresh one; within a page, a
// change (another list, another meeting) keeps it.
class DetailHost : public QWidget
{
    Q_OBJECT

public:
    enum class Page { meetingList, meeting, empty };
    Q_ENUM(Page)

    DetailHost(AppState &state, EmptyLibraryView::AudioChooser chooseAudio, QWidget *parent = nullptr);

    // The meeting the column shows when no smart list is active: the first
    // with the selected id (none when no meeting has it: the recording one is
    // not tried then), else the first with the recording id.
    static std::optional<Meeting> currentMeeting(const QList<Meeting> &meetings, const std::optional<QUuid> &selected,
                                                 const std::optional<QUuid> &active);
    static Page pageFor(const std::optional<SmartListID> &activeList, const QList<Meeting> &meetings,
                        const std::optional<QUuid> &selected, const std::optional<QUuid> &active);

    Page page() const { return m_page; }
    QWidget *pageWidget() const { return m_current; }

    // Whether the window's sidebar shows, for the empty page's hint.
    void setSidebarShown(bool shown);

Q_SIGNALS:
    // The empty page's "Show Sidebar".
    void showSidebarRequested();

private:
    void refresh();
    QWidget *makePage(Page page);

    AppState &m_state;
    EmptyLibraryView::AudioChooser m_chooseAudio;
    QVBoxLayout *m_layout = nullptr;
    Page m_page = Page::empty;
    QPointer<QWidget> m_current;
    bool m_sidebarShown = true;
};
