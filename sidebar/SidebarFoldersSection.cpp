/*
 * Builds the collapsible folders section and carries out what its tree asks for. The tree reports
 * clicks, menu choices and drops through callbacks; these change either the shared state or the
 * set of expanded ids, and the rows are then built again from both. Creating and renaming go
 * through one prompt at a time: openPrompt stores it and shows the sheet, commitPrompt applies it,
 * closePrompt clears both. The sheet and the delete box belong to the window, so the section has
 * to take them down itself.
 */
#include "sidebar/SidebarFoldersSection.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "design/DeleteConfirmation.h"
#include "sidebar/FolderEditorSheet.h"
#include "sidebar/SidebarFolderEntries.h"
#include "sidebar/SidebarMeetingList.h"
#include "sidebar/SidebarSectionHeader.h"
#include "sidebar/SidebarSymbolButton.h"
#include "state/AppState.h"

namespace {
constexpr qreal kPlusSize = 10;
constexpr qreal kPlusSide = 18;
constexpr int kListBelow = 8;
} // namespace

SidebarFoldersSection::SidebarFoldersSection(const SidebarMeetingContext &context, QWidget *parent,
                                             FolderSpringLoad::Scheduler springLoadScheduler)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("foldersSection"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // The header takes the whole row; the "plus" sits over its trailing end.
    m_header = new SidebarSectionHeader(tr("Folders"), this);
    m_header->setTrailingRoom(kPlusSide);
    m_newFolder = new SidebarSymbolButton(QStringLiteral("plus"), kPlusSize, kPlusSide, m_header);
    m_newFolder->setToolTip(tr("New folder"));
    m_newFolder->setAccessibleName(tr("New folder"));
    auto *headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(0, 0, int(SidebarSectionHeader::kPaddingH), 0);
    headerRow->addStretch(1);
    headerRow->addWidget(m_newFolder);
    stack->addWidget(m_header);

    m_tree = new SidebarMeetingList(m_context, this);
    m_tree->setAccessibleName(tr("Folders"));
    // The callbacks are matched by position, and several have the same signature, so two in the
    // wrong order would still compile.
    m_tree->setFolderActions(
        {
            [this](const MeetingFolder &folder) { toggleExpanded(folder.id); },
            [this](const MeetingFolder &folder) { promptNewSubfolder(folder); },
            [this](const MeetingFolder &folder) { promptRename(folder); },
            [this](const MeetingFolder &folder) { requestDeleteFolder(folder); },
            [this](const MeetingFolder &folder, const QUuid &meetingId) { moveDroppedMeeting(folder.id, meetingId); },
            [this](const MeetingFolder &folder) {
                // Inserts instead of toggling, so a folder that is already open stays open.
                m_expandedIds.insert(folder.id);
                m_tree->refresh();
            },
        },
        std::move(springLoadScheduler));
    // The builder reads m_expandedIds when it runs, so every change to that set here is followed
    // by refresh().
    m_tree->setEntryBuilder([this] { return SidebarFolderEntries::build(m_context.state, m_expandedIds); });
    auto *below = new QVBoxLayout;
    below->setContentsMargins(0, 0, 0, kListBelow);
    below->addWidget(m_tree);
    stack->addLayout(below);

    // Collapsing the section just hides the tree; the expanded ids are kept for when it shows
    // again.
    connect(m_header, &SidebarSectionHeader::expandedChanged, m_tree, &QWidget::setVisible);
    connect(m_newFolder, &QAbstractButton::clicked, this, &SidebarFoldersSection::promptNewFolder);
    connect(&m_context.state, &AppState::meetingsChanged, m_tree, &SidebarMeetingList::refresh);
}

SidebarFoldersSection::~SidebarFoldersSection()
{
    // The sheet's callbacks and the confirmation's answer capture this, and both windows are
    // opened on window(), not on the section. Left open, they could call into a destroyed section.
    // Deleting a null m_confirmation does nothing.
    closePrompt();
    delete m_confirmation;
}

bool SidebarFoldersSection::isExpanded() const
{
    return m_header->isExpanded();
}

void SidebarFoldersSection::toggleExpanded(const QString &folderId)
{
    // remove() tells whether the id was in the set: if so the folder is now collapsed, if not it
    // gets expanded.
    if (!m_expandedIds.remove(folderId))
        m_expandedIds.insert(folderId);
    m_tree->refresh();
}

void SidebarFoldersSection::promptNewFolder()
{
    openPrompt(FolderPrompt::newFolder());
}

void SidebarFoldersSection::promptNewSubfolder(const MeetingFolder &folder)
{
    // Expanded first, so the new subfolder shows at once.
    m_expandedIds.insert(folder.id);
    m_tree->refresh();
    openPrompt(FolderPrompt::newSubfolder(folder.id));
}

void SidebarFoldersSection::promptRename(const MeetingFolder &folder)
{
    openPrompt(FolderPrompt::rename(folder.id, folder.parentId, folder.name));
}

void SidebarFoldersSection::openPrompt(FolderPrompt prompt)
{
    // Must come before m_prompt is set, since closePrompt empties it. It also makes a new prompt
    // replace one that is still open.
    closePrompt();
    // A copy stays here because the prompt itself is moved into the sheet next.
    m_prompt = prompt;
    m_sheet = new FolderEditorSheet(
        std::move(prompt), [this](const QString &name) { commitPrompt(name); }, [this] { closePrompt(); }, window());
    m_sheet->open();
}

void SidebarFoldersSection::commitPrompt(const QString &name)
{
    // A commit that arrives after the prompt was closed has no effect.
    if (!m_prompt)
        return;
    // Copied out first, because closePrompt resets m_prompt. An existing id then means a rename;
    // without one a folder is created under the parent the prompt carries.
    const FolderPrompt prompt = *m_prompt;
    closePrompt();
    if (prompt.existingId)
        m_context.state.renameFolder(*prompt.existingId, name);
    else
        m_context.state.createFolder(name, prompt.parentId);
}

void SidebarFoldersSection::closePrompt()
{
    m_prompt.reset();
    if (m_sheet) {
        m_sheet->hide();
        // This can run from inside the sheet's own callbacks, so the sheet is deleted later, once
        // control is back in the event loop. The pointer is cleared at once, which makes a second
        // call harmless and sheet() null.
        m_sheet->deleteLater();
        m_sheet.clear();
    }
}

void SidebarFoldersSection::requestDeleteFolder(const MeetingFolder &folder)
{
    // Looking one level down is enough, since anything deeper hangs from a direct subfolder. A
    // folder without a parent or a meeting without a folder matches no id.
    const bool holdsAnything =
        std::any_of(m_context.state.folders().begin(), m_context.state.folders().end(),
                    [&](const MeetingFolder &other) { return other.parentId == folder.id; }) ||
        std::any_of(m_context.state.meetings().begin(), m_context.state.meetings().end(),
                    [&](const Meeting &meeting) { return meeting.folderId == folder.id; });
    if (!holdsAnything) {
        m_context.state.deleteFolder(folder.id);
        return;
    }
    // A folder with contents goes only once the user says so.
    if (m_confirmation)
        return;
    // The answer comes after this method has returned, so the callback keeps its own copy of the
    // id instead of the reference to the folder.
    const QString id = folder.id;
    m_confirmation = openDeleteConfirmation(
        window(), tr("Delete this folder?"), tr("Delete “%1”?").arg(folder.name),
        tr("Its subfolders move up one level and its meetings are kept without a folder."), [this, id](bool confirmed) {
            // Cleared whatever the answer, so that the next request can open a box again.
            m_confirmation.clear();
            if (confirmed)
                m_context.state.deleteFolder(id);
        });
    m_confirmation->setObjectName(QStringLiteral("deleteFolderConfirmation"));
}

void SidebarFoldersSection::moveDroppedMeeting(const QString &folderId, const QUuid &meetingId)
{
    m_context.state.moveMeeting(folderId, meetingId);
    // Opens the target folder, so the meeting shows where it was dropped.
    m_expandedIds.insert(folderId);
    m_tree->refresh();
}
