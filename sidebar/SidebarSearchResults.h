#pragma once

#include <QList>
#include <QWidget>

#include "model/Meeting.h"

class AppState;
class PLTextLabel;
class QListView;
class QStandardItemModel;

// What the sidebar's scroll area shows while the search field holds text:
// "SEARCH RESULTS" with the number of hits, then every meeting whose title or
// notes contain the text, newest first; or "No matches" with a hint.
// Choosing a result opens that meeting.
class SidebarSearchResults : public QWidget
{
    Q_OBJECT

public:
    explicit SidebarSearchResults(AppState &state, QWidget *parent = nullptr);

    // Meetings whose title, else notes, contain the whole query as typed
    // (spaces included), both lower-cased; newest first, equal starts in
    // library order.
    static QList<Meeting> results(const QList<Meeting> &meetings, const QString &query);

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    QString countText() const;
    QListView *resultList() const { return m_list; }
    QWidget *emptyState() const { return m_empty; }

private:
    void refresh();
    void open(const QModelIndex &index);

    AppState &m_state;
    QString m_searchText;
    PLTextLabel *m_count = nullptr;
    QListView *m_list = nullptr;
    QStandardItemModel *m_model = nullptr;
    QWidget *m_empty = nullptr;
};
