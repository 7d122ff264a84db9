#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

#include "sidebar/FolderEditorSheet.h"
#include "sidebar/FolderPrompt.h"
#include "sidebar/FolderSpringLoad.h"

class SidebarMeetingList;
class SidebarSectionHeader;
class SidebarSymbolButton;
struct MeetingFolder;
struct SidebarMeetingContext;

// "FOLDERS": a collapsible header with the new-folder button, then the
// folder tree (each folder row expands its subfolders and meetings) and the
// meetings without a folder. It owns what the tree shares: which folders are
// expanded and the open folder prompt, shown in the folder editor sheet.
// Deleting a folder that holds anything asks first.
class SidebarFoldersSection : public QWidget
{
    Q_OBJECT

public:
    SidebarFoldersSection(const SidebarMeetingContext &context, QWidget *parent = nullptr,
                          FolderSpringLoad::Scheduler springLoadScheduler = {});
    // An open sheet goes with the section.
    ~SidebarFoldersSection() override;

    SidebarSectionHeader *header() const { return m_header; }
    SidebarSymbolButton *newFolderButton() const { return m_newFolder; }
    SidebarMeetingList *tree() const { return m_tree; }
    bool isExpanded() const;
    const QSet<QString> &expandedIds() const { return m_expandedIds; }
    const std::optional<FolderPrompt> &folderPrompt() const { return m_prompt; }
    FolderEditorSheet *sheet() const { return m_sheet; }
    QMessageBox *deleteConfirmation() const { return m_confirmation; }

    void promptNewFolder();
    void promptNewSubfolder(const MeetingFolder &folder);
    void promptRename(const MeetingFolder &folder);
    void toggleExpanded(const QString &folderId);
    void requestDeleteFolder(const MeetingFolder &folder);
    void moveDroppedMeeting(const QString &folderId, const QUuid &meetingId);

private:
    void openPrompt(FolderPrompt prompt);
    void commitPrompt(const QString &name);
    void closePrompt();

    const SidebarMeetingContext &m_context;
    SidebarSectionHeader *m_header = nullptr;
    SidebarSymbolButton *m_newFolder = nullptr;
    SidebarMeetingList *m_tree = nullptr;
    QSet<QString> m_expandedIds;
    std::optional<FolderPrompt> m_prompt;
    QPointer<FolderEditorSheet> m_sheet;
    QPointer<QMessageBox> m_confirmation;
};
