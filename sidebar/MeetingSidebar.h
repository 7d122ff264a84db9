#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

#include "sidebar/SidebarMeetingItem.h"

class AppState;
class QAction;

class QScrollArea;
class SidebarFooter;
class SidebarFoldersSection;
class SidebarTagsSection;
class SidebarImportAudioButton;
class SidebarNewRecordingButton;
class SidebarSearchResults;
class SidebarSmartLists;
class SidebarToolbar;

// The library sidebar, top to bottom: the search field, "New recording" and
// the import button, one scrolling area with the library's sections (or the
// search results while the search field holds more than spaces and tabs),
// and the footer with the settings button. Ctrl+F anywhere in the window
// puts the caret into the search field. Every delete of a meeting from the
// sidebar asks here first: "Delete this meeting?".
class MeetingSidebar : public QWidget
{
    Q_OBJECT

public:
    using AudioChooser = std::function<std::optional<QUrl>(QWidget *parent)>;

    MeetingSidebar(AppState &state, AudioChooser chooseAudio, QWidget *parent = nullptr);

    SidebarToolbar *toolbar() const { return m_toolbar; }
    SidebarNewRecordingButton *newRecordingButton() const { return m_newRecording; }
    SidebarImportAudioButton *importButton() const { return m_import; }
    SidebarSmartLists *smartLists() const { return m_smartLists; }
    SidebarFoldersSection *folders() const { return m_folders; }
    SidebarTagsSection *tags() const { return m_tags; }
    QWidget *sections() const { return m_sections; }
    SidebarSearchResults *searchResults() const { return m_results; }
    SidebarFooter *footer() const { return m_footer; }
    QAction *focusSearchAction() const { return m_focusSearch; }
    // What every meeting entry of the sidebar shares.
    const SidebarMeetingContext &meetingContext() const { return m_meetingContext; }
    // Replaces the save dialog of "Export as Markdown…" (tests, pictures).
    void setExportChooser(SidebarMeetingContext::ExportChooser chooser);

    // Whether the scroll area shows the search results rather than the sections.
    static bool showsResults(const QString &searchText);

    // Asks to delete the meeting: the confirmation opens; "Delete" deletes it.
    void requestDelete(const QUuid &meetingId);
    std::optional<QUuid> pendingDeleteId() const { return m_pendingDeleteId; }
    QMessageBox *deleteConfirmation() const { return m_confirmation; }

Q_SIGNALS:
    void settingsRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void followSearchText(const QString &text);
    void addFoldersSection();
    void confirmDelete(const QUuid &meetingId);
    void cancelDelete();

    AppState &m_state;
    SidebarMeetingContext m_meetingContext;
    QAction *m_focusSearch = nullptr;
    SidebarToolbar *m_toolbar = nullptr;
    SidebarNewRecordingButton *m_newRecording = nullptr;
    SidebarImportAudioButton *m_import = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_sections = nullptr;
    SidebarSmartLists *m_smartLists = nullptr;
    SidebarFoldersSection *m_folders = nullptr;
    SidebarTagsSection *m_tags = nullptr;
    SidebarSearchResults *m_results = nullptr;
    SidebarFooter *m_footer = nullptr;
    std::optional<QUuid> m_pendingDeleteId;
    QPointer<QMessageBox> m_confirmation;
};
