/*
 * Lists the smart lists and the meetings in one plain list widget and writes the user's choice to
 * AppState. Each item carries its target in one of two data roles, which is how choose() tells a
 * list from a meeting. A change to the meetings rebuilds all items, while an appearance change
 * only replaces palette colours.
 */
#include "sidebar/SidebarStandIn.h"

#include "app/design/PLAppearance.h"
#include "app/design/PLColor.h"
#include "app/design/PLTextStyleModifier.h"
#include "state/AppState.h"

namespace {
constexpr int kListRole = Qt::UserRole + 1;
constexpr int kMeetingRole = Qt::UserRole + 2;
} // namespace

SidebarStandIn::SidebarStandIn(AppState &state, QWidget *parent) : QListWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("sidebar"));
    setAccessibleName(tr("Library"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
    setSpacing(4);
    PLTextStyleModifier(PLTextStyle::sidebarItem).apply(this);
    connect(this, &QListWidget::itemClicked, this, &SidebarStandIn::choose);
    // Activation covers the keyboard. Where a click also activates, choose() runs twice with the
    // same item and sets the same values again.
    connect(this, &QListWidget::itemActivated, this, &SidebarStandIn::choose);
    connect(&m_state, &AppState::meetingsChanged, this, &SidebarStandIn::refresh);
    const auto restyle = [this] {
        // Starts from the current palette, so roles other than Base and Text keep their colours.
        QPalette palette = this->palette();
        palette.setColor(QPalette::Base, PLColor::bgSidebar());
        palette.setColor(QPalette::Text, PLColor::ink1());
        setPalette(palette);
    };
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, restyle);
    restyle();
    refresh();
}

void SidebarStandIn::refresh()
{
    // Deletes the items, so no item pointer may be kept across a refresh.
    clear();
    for (const SmartListID list : kAllSmartLists) {
        // Passing the list as parent appends the item, so the order of creation is the order
        // shown.
        auto *item = new QListWidgetItem(smartListTitle(list), this);
        item->setData(kListRole, int(list));
    }
    for (const Meeting &meeting : m_state.meetings()) {
        auto *item = new QListWidgetItem(meeting.title.isEmpty() ? tr("Untitled meeting") : meeting.title, this);
        item->setData(kMeetingRole, meeting.id);
    }
}

void SidebarStandIn::choose(QListWidgetItem *item)
{
    // A role that was never set gives an invalid value, whereas a stored 0 is valid; testing the
    // number instead would confuse the two.
    if (item->data(kListRole).isValid()) {
        m_state.setActiveListView(SmartListID(item->data(kListRole).toInt()));
        m_state.setSelectedMeetingId(std::nullopt);
    } else {
        // A meeting and a list are not chosen together, so each branch clears the other choice.
        m_state.setActiveListView(std::nullopt);
        m_state.setSelectedMeetingId(item->data(kMeetingRole).toUuid());
    }
}
