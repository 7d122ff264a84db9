/*
 * A fixed-size ellipsis button whose click opens a menu of actions on one meeting; setMeeting
 * refills that menu, but only when the facts its entries are built from have changed.
 */
#include "detail/MeetingMoreMenu.h"

#include <QMenu>
#include <QPainter>

#include "design/PLColor.h"
#include "design/PLSymbol.h"
#include "detail/MeetingMenuEntries.h"

MeetingMoreMenu::MeetingMoreMenu(AppState &state, MeetingCommands commands, std::function<void()> onDelete,
                                 QWidget *parent)
    : PLButton(parent)
    , m_state(state)
    , m_commands(std::move(commands))
    , m_onDelete(std::move(onDelete))
{
    setObjectName(QStringLiteral("meetingMoreMenu"));
    setFixedSize(kSide, kSide);
    setToolTip(tr("More"));
    setAccessibleName(tr("More actions"));
    m_menu = new QMenu(this);
    // Opens 2 pixels below the button's lower left corner: with a side of 30, at (0, 32) in the
    // button's own coordinates.
    connect(this, &QAbstractButton::clicked, this, [this] { m_menu->popup(mapToGlobal(QPoint(0, height() + 2))); });
}

void MeetingMoreMenu::setMeeting(const Meeting &m, bool isActiveRecording)
{
    // Notes and insights count only as present or absent: rewording the notes gives an equal key
    // and keeps the menu, while emptying them gives another and rebuilds it.
    const auto key = std::make_tuple(m.id, MeetingMenuEntries::audioURL(m).has_value(), !m.notes.isEmpty(),
                                     MeetingMenuEntries::hasTranscriptText(m), m.insights.has_value(),
                                     m.transcriptionStatus, m.insightsStatus, isActiveRecording);
    if (m_key == key)
        return;
    m_key = key;
    MeetingMenuEntries::clear(m_menu);
    MeetingMenuEntries::addExportEntries(m_menu, m, m_state);
    m_menu->addSeparator();
    MeetingMenuEntries::addProcessingEntries(m_menu, m, m_commands, isActiveRecording,
                                             MeetingMenuEntries::DeleteDivider::none, m_onDelete);
}

void MeetingMoreMenu::paintButton(QPainter &painter)
{
    PLSymbol::paint(&painter, rect(), QStringLiteral("ellipsis"), kSymbolSize, PLColor::ink3());
}
