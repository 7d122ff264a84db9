/*
 * Builds all its widgets once, and from then on changes only their texts and visibility. refresh()
 * derives both from two inputs, whether the library is empty and whether the sidebar shows, and
 * runs at construction, on meetingsChanged and from setSidebarShown(). Two buttons act on the
 * application state; the sidebar button only emits a signal, which the owner has to answer.
 */
#include "app/EmptyLibraryView.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QVBoxLayout>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLShortcutButton.h"
#include "design/PLTextLabel.h"
#include "state/AppState.h"

namespace {
// Gives the key in the platform's own notation, for display: CTRL with R reads "Ctrl+R" on Windows
// and Linux, and shows the Command symbol on macOS, where Qt maps CTRL to that key.
QString shortcutHint(QKeyCombination keys)
{
    return QKeySequence(keys).toString(QKeySequence::NativeText);
}
} // namespace

EmptyLibraryView::EmptyLibraryView(AppState &state, AudioChooser chooseAudio, QWidget *parent)
    : QWidget(parent), m_state(state), m_chooseAudio(std::move(chooseAudio))
{
    setObjectName(QStringLiteral("emptyLibrary"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(48, 48, 48, 48);
    // This stretch and the equal one after the buttons share the spare height, which keeps the
    // block vertically centred.
    outer->addStretch(1);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(12);
    // Both labels start without text; the refresh() that ends the constructor fills them.
    m_heading = new PLTextLabel(QString(), PLTextStyle::pageTitle, PLColorToken::ink1, this);
    m_heading->setWordWrap(true);
    m_heading->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_secondLine = new PLTextLabel(QString(), PLTextStyle::uiDefault, PLColorToken::ink3Text, this);
    m_secondLine->setWordWrap(true);
    m_secondLine->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_secondLine->setMaximumWidth(kSecondLineMaximumWidth);
    m_secondLine->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    texts->addWidget(m_heading);
    // Centred and at most 400 wide; it takes the height its wrapped lines need.
    auto *secondRow = new QHBoxLayout;
    secondRow->addStretch(0);
    secondRow->addWidget(m_secondLine);
    secondRow->addStretch(0);
    texts->addLayout(secondRow);
    outer->addLayout(texts);
    outer->addSpacing(24);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    m_start = new PLShortcutButton(PLShortcutButton::Dark, tr("Start recording"), shortcutHint(Qt::CTRL | Qt::Key_R),
                                   this);
    m_import = new PLShortcutButton(PLShortcutButton::Elevated, tr("Import audio file\u2026"),
                                    shortcutHint(Qt::CTRL | Qt::Key_O), this);
    // Names the menu command it runs, with that command's key.
    m_showSidebar = new PLShortcutButton(PLShortcutButton::Elevated, tr("Show Sidebar"), shortcutHint(Qt::Key_F9), this);
    buttons->addWidget(m_start);
    buttons->addWidget(m_import);
    buttons->addWidget(m_showSidebar);
    buttons->addStretch(1);
    outer->addLayout(buttons);
    outer->addStretch(1);

    connect(m_start, &QAbstractButton::clicked, this, &EmptyLibraryView::startRecording);
    connect(m_import, &QAbstractButton::clicked, this, &EmptyLibraryView::chooseAudioFile);
    connect(m_showSidebar, &QAbstractButton::clicked, this, &EmptyLibraryView::showSidebarRequested);
    // DetailHost keeps this widget for as long as the empty page applies, so the page itself must
    // notice when the library gains its first meeting or loses its last.
    connect(&m_state, &AppState::meetingsChanged, this, &EmptyLibraryView::refresh);
    // The background colour is read at paint time, so a repaint is enough here. qOverload<> picks
    // the update() without arguments among its overloads.
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
    refresh();
}

QString EmptyLibraryView::heading() const
{
    return m_heading->text();
}

QString EmptyLibraryView::secondLine() const
{
    return m_secondLine->text();
}

void EmptyLibraryView::refresh()
{
    const bool emptyLibrary = m_state.meetings().isEmpty();
    if (emptyLibrary) {
        m_heading->setText(tr("Ready when your next meeting is."));
        m_secondLine->setText(
            tr("Record a call or a meeting in the room, or import a recording. Brevicanto transcribes it and "
               "writes the notes for you."));
    } else {
        m_heading->setText(tr("No meeting selected"));
        m_secondLine->setText(m_sidebarShown ? tr("Pick a meeting from the sidebar, or start a new one.")
                                             : tr("Show the sidebar to pick a meeting, or start a new one."));
    }
    // The accessible names are copies of the texts, so they have to be set after both branches or
    // a screen reader would announce the previous variant.
    m_heading->setAccessibleName(m_heading->text());
    m_secondLine->setAccessibleName(m_secondLine->text());
    m_import->setVisible(emptyLibrary);
    // Needs meetings to pick from as well as a hidden sidebar. With an empty library and a hidden
    // sidebar, the import button shows and this one stays hidden.
    m_showSidebar->setVisible(!emptyLibrary && !m_sidebarShown);
}

void EmptyLibraryView::setSidebarShown(bool shown)
{
    if (shown == m_sidebarShown)
        return;
    m_sidebarShown = shown;
    refresh();
}

void EmptyLibraryView::startRecording()
{
    m_state.startRecording(std::nullopt);
}

void EmptyLibraryView::chooseAudioFile()
{
    // Calling an empty std::function throws, so without a chooser the button does nothing.
    if (!m_chooseAudio)
        return;
    // The top-level window is passed as the chooser's parent. The condition tests only whether a
    // URL came back, so a cancelled chooser imports nothing.
    if (const std::optional<QUrl> file = m_chooseAudio(window()))
        m_state.importAudioFile(*file);
}

void EmptyLibraryView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), PLColor::bgWindow());
}
