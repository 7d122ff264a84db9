#pragma once

#include <QWidget>

#include <optional>

#include "sidebar/MeetingSearch.h"

class PLTextLabel;
class SidebarMeetingList;
struct SidebarMeetingContext;

// What the sidebar's scroll area shows while the search field holds text:
// "SEARCH RESULTS" with the number of hits, then every meeting whose title or
// notes contain the text, newest first, as ordinary meeting entries; or "No
// matches" with a hint.
class SidebarSearchResults : public QWidget
{
    Q_OBJECT

public:
    SidebarSearchResults(const SidebarMeetingContext &context, QWidget *parent = nullptr);

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    QString countText() const;
    SidebarMeetingList *resultList() const { return m_list; }
    QWidget *emptyState() const { return m_empty; }

private:
    void refresh();
    void libraryChanged();

    const SidebarMeetingContext &m_context;
    QString m_searchText;
    // Folded titles and notes of the library, made on the first search and
    // brought up to date on the first search after a change.
    std::optional<MeetingSearch::Index> m_index;
    bool m_indexStale = false;
    PLTextLabel *m_count = nullptr;
    SidebarMeetingList *m_list = nullptr;
    QWidget *m_empty = nullptr;
};
