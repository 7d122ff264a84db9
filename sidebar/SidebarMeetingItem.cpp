/*
 * Carries out the actions of one meeting entry and builds the menu that offers them. Pinning,
 * moving, selecting and deleting pass the meeting's id to the state or the context, while copying
 * and exporting write out the copy held here, as it was when the item was made. The interactive
 * export runs in steps: suggest a path, let the user choose, write, and report an error.
 */
#include "sidebar/SidebarMeetingItem.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QStandardPaths>

#include "design/MoveToFolderMenu.h"
#include "design/PLColor.h"
#include "design/PLSymbol.h"
#include "model/AppSettings.h"
#include "model/MarkdownExport.h"
#include "state/AppState.h"

namespace {
constexpr qreal kMenuSymbolSize = 13;

QIcon menuIcon(const char *symbol)
{
    return PLSymbol::icon(QString::fromLatin1(symbol), kMenuSymbolSize, PLColor::ink2());
}
} // namespace

std::optional<QString> SidebarMeetingContext::chooseWithDialog(QWidget *parent, const QString &suggestedPath)
{
    const QString path = QFileDialog::getSaveFileName(parent, SidebarMeetingItem::tr("Export as Markdown"),
                                                      suggestedPath, SidebarMeetingItem::tr("Markdown (*.md)"));
    // The dialog returns an empty path when cancelled, which becomes "none" for the caller.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

// The meeting is the item's own, but the context is kept by reference: it must outlive the item
// and its copies, including those held by menu actions.
SidebarMeetingItem::SidebarMeetingItem(const SidebarMeetingContext &context, Meeting meeting)
    : m_context(context), m_meeting(std::move(meeting))
{
}

bool SidebarMeetingItem::isSelected(const Meeting &meeting, const std::optional<QUuid> &selectedMeetingId)
{
    // With nothing selected, no meeting matches.
    return selectedMeetingId && *selectedMeetingId == meeting.id;
}

void SidebarMeetingItem::select() const
{
    m_context.state.setActiveListView(std::nullopt);
    m_context.state.setSelectedMeetingId(m_meeting.id);
}

void SidebarMeetingItem::togglePin() const
{
    m_context.state.togglePin(m_meeting.id);
}

void SidebarMeetingItem::moveToFolder(const std::optional<QString> &folderId) const
{
    m_context.state.moveMeeting(folderId, m_meeting.id);
}

bool SidebarMeetingItem::includeTranscript() const
{
    // Read at the moment of the action.
    return m_context.state.settings().exportIncludeTranscript();
}

void SidebarMeetingItem::copyMarkdown() const
{
    QGuiApplication::clipboard()->setText(MarkdownExport::meetingMarkdown(m_meeting, includeTranscript()));
}

Result<void> SidebarMeetingItem::exportMarkdown(const QString &filePath) const
{
    return MarkdownExport::exportMeetingAsMarkdown(m_meeting, includeTranscript(), filePath);
}

void SidebarMeetingItem::exportMarkdownInteractively(QWidget *parent) const
{
    // Documents is named even where no such folder exists; the dialog would
    // then open in the working folder and Return would write the file there.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    // Joins folder and file name with a separator, so a folder /home/me and a name Plan.md give
    // /home/me/Plan.md.
    const QString suggested = QDir(folder).filePath(MarkdownExport::markdownFileName(m_meeting));
    // A chooser set in the context takes the place of the save dialog.
    const auto choose = m_context.chooseExportFile ? m_context.chooseExportFile : &SidebarMeetingContext::chooseWithDialog;
    const std::optional<QString> path = choose(parent, suggested);
    if (!path)
        return;
    const Result<void> written = exportMarkdown(*path);
    if (written)
        return;
    // A failed write is told, never passed over in silence.
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Export failed"),
                                tr("The meeting could not be exported as Markdown."), QMessageBox::Ok,
                                parent ? parent->window() : nullptr);
    box->setObjectName(QStringLiteral("exportFailed"));
    box->setInformativeText(written.error());
    // open() returns at once, so the box cannot live on the stack; it deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void SidebarMeetingItem::requestDelete() const
{
    // Calling an empty std::function would throw, so without a handler the request is dropped.
    if (m_context.requestDelete)
        m_context.requestDelete(m_meeting.id);
}

QMenu *SidebarMeetingItem::contextMenu(QWidget *parent) const
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("meetingContextMenu"));
    // The actions run after this method has returned, perhaps when this item is gone, so each
    // lambda holds its own copy.
    const SidebarMeetingItem item = *this;
    const QString pinText = m_meeting.isPinned ? tr("Unpin") : tr("Pin");
    menu->addAction(menuIcon(m_meeting.isPinned ? "pin.slash" : "pin"), pinText, menu, [item] { item.togglePin(); });
    // addMenu does not take ownership; the submenu is freed because menu is passed as its parent.
    menu->addMenu(new MoveToFolderMenu(
        m_context.state.folders(), [item](const std::optional<QString> &folderId) { item.moveToFolder(folderId); },
        menu));
    menu->addSeparator();
    menu->addAction(menuIcon("doc.on.doc"), tr("Copy as Markdown"), menu, [item] { item.copyMarkdown(); });
    menu->addAction(menuIcon("square.and.arrow.up"), tr("Export as Markdown…"), menu,
                    [item, parent] { item.exportMarkdownInteractively(parent); });
    menu->addSeparator();
    QAction *remove = menu->addAction(menuIcon("trash"), tr("Delete…"), menu, [item] { item.requestDelete(); });
    remove->setEnabled(m_context.state.canDeleteMeeting(m_meeting.id));
    // The menu is returned without being shown. It is freed with its parent; with a null parent
    // the caller has to delete it.
    return menu;
}
