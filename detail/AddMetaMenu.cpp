/*
 * Builds its entries once, so the pin text shows the state at construction; both entries act on
 * the app state by meeting id.
 */
#include "detail/AddMetaMenu.h"

#include "design/MoveToFolderMenu.h"
#include "state/AppState.h"

AddMetaMenu::AddMetaMenu(AppState &state, const Meeting &meeting, QWidget *parent) : QMenu(parent)
{
    // The callbacks run after the constructor has returned, so they hold a copy of the id, not the
    // meeting reference.
    const QUuid id = meeting.id;
    auto *move = new MoveToFolderMenu(
        state.folders(), [&state, id](const std::optional<QString> &folderId) { state.moveMeeting(folderId, id); },
        this);
    addMenu(move);
    addAction(pinText(meeting), this, [&state, id] { state.togglePin(id); });
}

QString AddMetaMenu::pinText(const Meeting &meeting)
{
    return meeting.isPinned ? tr("Unpin") : tr("Pin");
}
