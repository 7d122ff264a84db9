// The sidebar's folders and tags over the screen library: three levels of
// folders opened, a folder row under a dragged meeting, the folder editor
// sheet, and tag chips wrapping over several rows.
#include <QDragMoveEvent>
#include <QMimeData>

#include "screens/ScreenCatalog.h"
#include "screens/ScreenStage.h"
#include "sidebar/FolderEditorSheet.h"
#include "sidebar/MeetingDragID.h"
#include "sidebar/MeetingSidebar.h"
#include "sidebar/SidebarFoldersSection.h"
#include "sidebar/SidebarMeetingList.h"
#include "sidebar/SidebarSymbolButton.h"
#include "state/AppState.h"

namespace {

constexpr QSize kColumn{280, 720};

// Eng/Weekly holds Platform, which holds Sync service; the architecture
// review moves in there, and every meeting gets a tag or two.
MeetingSidebar *library(ScreenStage &stage)
{
    stage.useFixture(QStringLiteral("library.json"));
    AppState &state = stage.state();
    const MeetingFolder platform = state.createFolder(QStringLiteral("Platform"), QStringLiteral("eng-weekly"));
    const MeetingFolder sync = state.createFolder(QStringLiteral("Sync service"), platform.id);
    const QStringList tags{QStringLiteral("planning"), QStringLiteral("customers"), QStringLiteral("hiring"),
                           QStringLiteral("roadmap"), QStringLiteral("Design"), QStringLiteral("weekly")};
    int i = 0;
    for (const Meeting &meeting : QList<Meeting>(state.meetings())) {
        const QString tag = tags.at(i++ % tags.size());
        state.updateMeeting(meeting.id, [&](Meeting &m) { m.tags = {tag}; });
        if (meeting.title.startsWith(QStringLiteral("Architecture")))
            state.moveMeeting(sync.id, meeting.id);
    }
    return new MeetingSidebar(state, nullptr);
}

SidebarFoldersSection *folders(QWidget *shown)
{
    return static_cast<MeetingSidebar *>(shown)->folders();
}

const ScreenRegistration kLevels{QStringLiteral("sidebar-folders"), QStringLiteral("three-levels"), kColumn, library,
                                 [](QWidget *shown, ScreenStage &stage) -> QWidget * {
                                     SidebarFoldersSection *section = folders(shown);
                                     section->toggleExpanded(QStringLiteral("eng-weekly"));
                                     for (const MeetingFolder &folder : stage.state().folders()) {
                                         if (folder.parentId)
                                             section->toggleExpanded(folder.id);
                                     }
                                     return nullptr;
                                 }};

const ScreenRegistration kDropTarget{
    QStringLiteral("sidebar-folders"), QStringLiteral("drop-target"), kColumn, library,
    [](QWidget *shown, ScreenStage &stage) -> QWidget * {
        SidebarMeetingList *tree = folders(shown)->tree();
        auto *data = MeetingDragID{stage.state().meetings().first().id}.toMimeData();
        data->setParent(tree);
        const QPoint at = tree->folderRect(QStringLiteral("customers")).center();
        QDragEnterEvent enter(at, Qt::MoveAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(tree->viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(tree->viewport(), &move);
        return nullptr;
    }};

const ScreenRegistration kSheet{QStringLiteral("sidebar-folders"), QStringLiteral("sheet"), kColumn, library,
                                [](QWidget *shown, ScreenStage &) -> QWidget * {
                                    SidebarFoldersSection *section = folders(shown);
                                    section->newFolderButton()->click();
                                    return section->sheet();
                                }};

const ScreenRegistration kTags{QStringLiteral("sidebar-folders"), QStringLiteral("tags"), QSize(240, 720), library};

} // namespace
