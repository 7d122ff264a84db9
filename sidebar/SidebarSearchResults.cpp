#include "sidebar/SidebarSearchResults.h"

#include <QHBoxLayout>
#include <QListView>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "app/design/PLAppearance.h"
#include "app/design/PLColor.h"
#include "app/design/PLEyebrowStyle.h"
#include "app/design/PLFont.h"
#include "app/design/PLTextLabel.h"
#include "app/design/PLTextStyleModifier.h"
#include "state/AppState.h"
#include "state/MeetingOrdering.h"

namespace {
constexpr int kMeetingIdRole = Qt::UserRole + 1;
} // namespace

SidebarSearchResults::SidebarSearchResults(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("searchResults"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 8, 20, 4);
    auto *caption = new PLTextLabel(tr("Search results"), PLTextStyle::eyebrowSm, PLColorToken::ink3, this);
    PLEyebrowStyle::apply(caption);
    m_count = new PLTextLabel(QString(), PLTextStyle::uiSmall, PLColorToken::ink4, this);
    header->addWidget(caption);
    header->addStretch(1);
    header->addWidget(m_count);
    stack->addLayout(header);

    m_model = new QStandardItemModel(this);
    m_list = new QListView(this);
    m_list->setModel(m_model);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setAccessibleName(tr("Search results"));
    m_list->viewport()->setAutoFillBackground(false);
    PLTextStyleModifier(PLTextStyle::sidebarItem).apply(m_list);
    auto *listRow = new QHBoxLayout;
    listRow->setContentsMargins(8, 0, 8, 0);
    listRow->addWidget(m_list);
    stack->addLayout(listRow);

    m_empty = new QWidget(this);
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(20, 12, 20, 0);
    empty->setSpacing(8);
    empty->addWidget(new PLTextLabel(tr("No matches"), PLTextStyle::sidebarItem, PLColorToken::ink3, m_empty));
    auto *hint = new PLTextLabel(tr("Try a different keyword, or clear the search to browse folders."),
                                 PLTextStyle::uiSmall, PLColorToken::ink4, m_empty);
    hint->setWordWrap(true);
    empty->addWidget(hint);
    stack->addWidget(m_empty);

    connect(m_list, &QAbstractItemView::clicked, this, &SidebarSearchResults::open);
    connect(m_list, &QAbstractItemView::activated, this, &SidebarSearchResults::open);
    connect(&m_state, &AppState::meetingsChanged, this, &SidebarSearchResults::refresh);
    const auto restyle = [this] {
        QPalette palette = m_list->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, PLColor::ink1());
        m_list->setPalette(palette);
    };
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, restyle);
    restyle();
    refresh();
}

QList<Meeting> SidebarSearchResults::results(const QList<Meeting> &meetings, const QString &query)
{
    const QString needle = query.toLower();
    QList<Meeting> found;
    for (const Meeting &meeting : meetings) {
        if (meeting.title.toLower().contains(needle) || meeting.notes.toLower().contains(needle))
            found.append(meeting);
    }
    sortMeetingsNewestFirst(found);
    return found;
}

void SidebarSearchResults::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    refresh();
}

QString SidebarSearchResults::countText() const
{
    return m_count->text();
}

void SidebarSearchResults::refresh()
{
    const QList<Meeting> found = results(m_state.meetings(), m_searchText);
    m_count->setText(tr("%1").arg(found.size()));
    m_model->clear();
    for (const Meeting &meeting : found) {
        auto *item = new QStandardItem(meeting.title.isEmpty() ? tr("Untitled meeting") : meeting.title);
        item->setData(meeting.id, kMeetingIdRole);
        m_model->appendRow(item);
    }
    // The sidebar scrolls; the list shows all its rows.
    const int rowHeight = found.isEmpty() ? 0 : m_list->sizeHintForRow(0);
    m_list->setFixedHeight(int(found.size()) * rowHeight);
    m_list->setVisible(!found.isEmpty());
    m_empty->setVisible(found.isEmpty());
}

void SidebarSearchResults::open(const QModelIndex &index)
{
    const QUuid id = index.data(kMeetingIdRole).toUuid();
    m_state.setActiveListView(std::nullopt);
    m_state.setSelectedMeetingId(id);
}
