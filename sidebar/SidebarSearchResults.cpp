/*
 * Shows the meetings that match the search text, or a hint when there are none. New text and
 * library changes both end in refresh(), which brings the index up to date, queries it and fills
 * the count and the list. A stale flag links the two paths, so a change that arrives while the
 * results are hidden costs nothing until the next search.
 */
#include "sidebar/SidebarSearchResults.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

#include "design/PLEyebrowStyle.h"
#include "design/PLTextLabel.h"
#include "sidebar/MeetingSearch.h"
#include "sidebar/SidebarMeetingList.h"
#include "state/AppState.h"

// The context is kept by reference and has to outlive this widget.
SidebarSearchResults::SidebarSearchResults(const SidebarMeetingContext &context, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("searchResults"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 8, 20, 4);
    auto *caption = new PLTextLabel(tr("Search results"), PLEyebrowStyle::kStyle, PLEyebrowStyle::kColor, this);
    PLEyebrowStyle::apply(caption);
    m_count = new PLTextLabel(QString(), PLTextStyle::uiSmall, PLColorToken::ink4Text, this);
    header->addWidget(caption);
    header->addStretch(1);
    header->addWidget(m_count);
    stack->addLayout(header);

    m_list = new SidebarMeetingList(m_context, this);
    m_list->setAccessibleName(tr("Search results"));
    stack->addWidget(m_list);

    m_empty = new QWidget(this);
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(20, 12, 20, 0);
    empty->setSpacing(8);
    empty->addWidget(new PLTextLabel(tr("No matches"), PLTextStyle::sidebarItem, PLColorToken::ink3Text, m_empty));
    auto *hint = new PLTextLabel(tr("Try a different keyword, or clear the search to browse folders."),
                                 PLTextStyle::uiSmall, PLColorToken::ink4Text, m_empty);
    hint->setWordWrap(true);
    empty->addWidget(hint);
    stack->addWidget(m_empty);

    connect(&m_context.state, &AppState::meetingsChanged, this, &SidebarSearchResults::libraryChanged);
    // Builds the index at construction, so later refreshes only query or update it.
    refresh();
}

void SidebarSearchResults::setSearchText(const QString &text)
{
    // The same text is skipped only while the index is current; after a library change it has to
    // be searched again.
    if (text == m_searchText && m_index && !m_indexStale)
        return;
    m_searchText = text;
    refresh();
}

QString SidebarSearchResults::countText() const
{
    return m_count->text();
}

void SidebarSearchResults::libraryChanged()
{
    // Folding the changed meetings waits until results are shown again.
    m_indexStale = true;
    // isHidden() tells of this widget's own hidden flag, not of a hidden ancestor, so results
    // inside a hidden sidebar are still refreshed.
    if (!isHidden())
        refresh();
}

void SidebarSearchResults::refresh()
{
    if (!m_index) {
        m_index.emplace(m_context.state.meetings());
    } else if (m_indexStale) {
        // Only a stale index is updated; typing alone reuses the one at hand.
        m_index->update(m_context.state.meetings());
    }
    m_indexStale = false;
    const QList<Meeting> found = m_index->results(m_searchText);
    m_count->setText(QLocale().toString(found.size()));
    m_list->setMeetings(found);
    // Both depend on the same test, so exactly one of the list and the hint is set visible.
    m_list->setVisible(!found.isEmpty());
    m_empty->setVisible(found.isEmpty());
}
