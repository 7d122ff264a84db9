/*
 * Assembles the library sidebar and switches its scrolling area between the sections and the
 * search results. Text from the toolbar reaches followSearchText, which decides through
 * showsResults which of the two widgets is shown and rebuilds the folders section when a search
 * begins. Delete requests from meeting entries come back through the shared meeting context to
 * requestDelete, which holds the pending id until the confirmation closes.
 */
#include "sidebar/MeetingSidebar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/DeleteConfirmation.h"
#include "sidebar/SidebarFooter.h"
#include "sidebar/SidebarFoldersSection.h"
#include "sidebar/SidebarImportAudioButton.h"
#include "sidebar/SidebarNewRecordingButton.h"
#include "sidebar/SidebarSearchResults.h"
#include "sidebar/SidebarSectionHeader.h"
#include "sidebar/SidebarSmartLists.h"
#include "sidebar/SidebarTagsSection.h"
#include "sidebar/SidebarToolbar.h"
#include "state/AppState.h"

namespace {
constexpr int kTopStrip = 12;
constexpr int kInset = 12;
constexpr qreal kDividerOpacity = 0.5;

// The system divider above the footer, at half opacity.
class Divider : public QWidget
{
public:
    // The colour is looked up while painting, so a repaint is enough to follow a change of
    // appearance.
    explicit Divider(QWidget *parent) : QWidget(parent)
    {
        setFixedHeight(1);
        connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), PLColor::withOpacity(PLColor::line2(), kDividerOpacity));
    }
};
} // namespace

// The meeting context is set up in the initialiser list because the folders section and the search
// results are constructed with it in the body. Its delete callback captures this sidebar, so it
// must not be called after the sidebar is gone.
MeetingSidebar::MeetingSidebar(AppState &state, AudioChooser chooseAudio, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_meetingContext{state, [this](const QUuid &meetingId) { requestDelete(meetingId); }, {}}
{
    setObjectName(QStringLiteral("sidebar"));
    setAccessibleName(tr("Library"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Ctrl+F from anywhere in the window; no control of its own.
    m_focusSearch = new QAction(this);
    m_focusSearch->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    m_focusSearch->setShortcutContext(Qt::WindowShortcut);
    // A shortcut works only once its action belongs to a widget; adding it here ties Ctrl+F to the
    // sidebar's window.
    addAction(m_focusSearch);

    stack->addSpacing(kTopStrip);
    m_toolbar = new SidebarToolbar(this);
    stack->addWidget(m_toolbar);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(kInset, 0, kInset, kInset);
    buttons->setSpacing(8);
    m_newRecording = new SidebarNewRecordingButton(m_state, this);
    m_import = new SidebarImportAudioButton(m_state, std::move(chooseAudio), this);
    buttons->addWidget(m_newRecording, 1);
    buttons->addWidget(m_import);
    stack->addLayout(buttons);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which goes with the horizontal scroll bar being
    // off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus); // its rows are the stops; focus scrolls them into view
    auto *content = new QWidget(m_scroll);
    content->setAutoFillBackground(false);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    m_sections = new QWidget(content);
    auto *sectionsLayout = new QVBoxLayout(m_sections);
    sectionsLayout->setContentsMargins(0, 0, 0, 0);
    sectionsLayout->setSpacing(0);
    m_smartLists = new SidebarSmartLists(m_state, m_sections);
    sectionsLayout->addWidget(m_smartLists);
    m_tags = new SidebarTagsSection(m_state, m_sections);
    sectionsLayout->addWidget(m_tags);
    addFoldersSection();
    m_results = new SidebarSearchResults(m_meetingContext, content);
    // The search field starts empty, so the sections are what shows first.
    m_results->hide();
    contentLayout->addWidget(m_sections);
    contentLayout->addWidget(m_results);
    contentLayout->addStretch(1);
    m_scroll->setWidget(content);
    // The sidebar's own colour shows through (setWidget turns filling on).
    content->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    stack->addWidget(m_scroll, 1);

    stack->addWidget(new Divider(this));
    m_footer = new SidebarFooter(this);
    stack->addWidget(m_footer);

    connect(m_focusSearch, &QAction::triggered, m_toolbar, &SidebarToolbar::focusSearch);
    connect(m_toolbar, &SidebarToolbar::searchTextChanged, this, &MeetingSidebar::followSearchText);
    connect(m_footer, &SidebarFooter::settingsRequested, this, &MeetingSidebar::settingsRequested);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

void MeetingSidebar::setExportChooser(SidebarMeetingContext::ExportChooser chooser)
{
    m_meetingContext.chooseExportFile = std::move(chooser);
}

bool MeetingSidebar::showsResults(const QString &searchText)
{
    // Spaces and tabs alone are no search (line breaks would be).
    for (const QChar c : searchText) {
        // A tab and a space give false, while " a" gives true at its second character. isSpace
        // also covers characters such as the no-break space, which therefore start no search
        // either.
        if (!c.isSpace() || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            return true;
    }
    return false;
}

void MeetingSidebar::addFoldersSection()
{
    m_folders = new SidebarFoldersSection(m_meetingContext, m_sections);
    // Index 1 lies between the smart lists at 0 and the tags. This holds both at construction and
    // after a search has deleted the old section, since a deleted widget leaves its layout at
    // once.
    static_cast<QVBoxLayout *>(m_sections->layout())->insertWidget(1, m_folders);
}

void MeetingSidebar::followSearchText(const QString &text)
{
    // Runs on each change of the search text. The results get the new text before they are shown,
    // so they don't appear with the previous matches; when the search ends they keep their last
    // text and are just hidden.
    const bool results = showsResults(text);
    if (results)
        m_results->setSearchText(text);
    // The sections come back from a search as new: expanded, no folder open.
    if (results && !m_sections->isHidden()) {
        // Reached on the change that starts a search, while the sections are not yet hidden;
        // further typing skips it. isHidden is used because isVisible would also be false while
        // the whole window is hidden. A pointer taken earlier from folders() is dangling after
        // this.
        delete m_folders;
        addFoldersSection();
        // The chosen tag stays; the caption opens again.
        m_tags->header()->setExpanded(true);
    }
    // The two flags are opposite, so exactly one of the widgets takes up the scrolling area.
    m_sections->setVisible(!results);
    m_results->setVisible(results);
}

void MeetingSidebar::requestDelete(const QUuid &meetingId)
{
    // While one confirmation is open, a second request is dropped and the first keeps its pending
    // id. The QPointer turns null by itself when the box is destroyed.
    if (m_confirmation && m_confirmation->isVisible())
        return;
    m_pendingDeleteId = meetingId;
    // The callback runs after this method's reference may have ended, so it captures its own copy
    // of the id.
    const QUuid id = meetingId;
    m_confirmation = openDeleteConfirmation(
        window(), tr("Delete this meeting?"), tr("Delete this meeting?"),
        tr("This permanently removes the recording, transcript, and audio files."), [this, id](bool confirmed) {
            // However it closes, the pending delete is used up; only "Delete" deletes.
            m_confirmation.clear();
            if (confirmed)
                confirmDelete(id);
            else
                cancelDelete();
        });
}

void MeetingSidebar::confirmDelete(const QUuid &meetingId)
{
    // The state refuses the meeting being recorded, without a message.
    m_state.deleteMeeting(meetingId);
    // Cleared after the call whether or not the state deleted the meeting, so a refused delete
    // leaves nothing pending.
    m_pendingDeleteId.reset();
}

void MeetingSidebar::cancelDelete()
{
    m_pendingDeleteId.reset();
}

void MeetingSidebar::paintEvent(QPaintEvent *)
{
    // The scrolling area doesn't fill its own background, so this colour is what lies behind the
    // sections and results.
    QPainter(this).fillRect(rect(), PLColor::bgSidebar());
}
