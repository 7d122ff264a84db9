#pragma once

#include <QCoreApplication>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

#include "model/Meeting.h"
#include "platform/Result.h"

class AppState;
class QMenu;
class QWidget;

// What every meeting entry of the sidebar shares: the state it reads and
// calls, where a delete is asked for (the sidebar's one confirmation), and
// how the user picks the file of a Markdown export.
struct SidebarMeetingContext {
    // The path to write, given the suggested one; none when cancelled.
    using ExportChooser = std::function<std::optional<QString>(QWidget *parent, const QString &suggestedPath)>;

    AppState &state;
    std::function<void(const QUuid &meetingId)> requestDelete;
    ExportChooser chooseExportFile;

    // The save dialog, starting in the documents folder with the meeting's file name.
    static std::optional<QString> chooseWithDialog(QWidget *parent, const QString &suggestedPath);
};

// The actions of one meeting entry of the sidebar, on its copy of the
// meeting: open it, pin or unpin it, move it to a folder, copy or export it
// as Markdown, ask for its delete; and the context menu offering them.
class SidebarMeetingItem
{
    Q_DECLARE_TR_FUNCTIONS(SidebarMeetingItem)

public:
    SidebarMeetingItem(const SidebarMeetingContext &context, Meeting meeting);

    static bool isSelected(const Meeting &meeting, const std::optional<QUuid> &selectedMeetingId);

    // No smart list active any more, then this meeting selected.
    void select() const;
    void togglePin() const;
    void moveToFolder(const std::optional<QString> &folderId) const;
    // The meeting's Markdown replaces whatever the clipboard held.
    void copyMarkdown() const;
    // Writes the meeting's Markdown to `filePath`.
    Result<void> exportMarkdown(const QString &filePath) const;
    // Asks the user for the file, writes it and reports a failure in a message box.
    void exportMarkdownInteractively(QWidget *parent) const;
    void requestDelete() const;

    // Pin/Unpin, Move to folder, Copy as Markdown, Export as Markdown…,
    // Delete… (off for the meeting being recorded). Labels and conditions
    // are taken now; the actions run on this meeting's identifier.
    QMenu *contextMenu(QWidget *parent) const;

private:
    bool includeTranscript() const;

    const SidebarMeetingContext &m_context;
    Meeting m_meeting;
};
