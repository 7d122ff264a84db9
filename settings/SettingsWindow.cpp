/*
 * Builds the whole settings window once and afterwards only switches what is visible. The sidebar
 * buttons write the selected tab to SettingsViewState, whose change signal drives showSelectedTab;
 * that marks the button, shows the page and scrolls to the top. The window so follows the state
 * however the tab was changed, including the reset on hiding. Showing the window starts the
 * refresh of statuses and model lists, and hiding it sends closed().
 */
#include "settings/SettingsWindow.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>

#include "design/PLAccessible.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLPalette.h"
#include "integrations/ClaudeDesktopConnector.h"
#include "model/AppSettings.h"
#include "settings/AboutTab.h"
#include "settings/AssistantTab.h"
#include "settings/CalendarTab.h"
#include "settings/ExportTab.h"
#include "settings/PrivacyTab.h"
#include "settings/RecordingTab.h"
#include "state/AppState.h"
#include "settings/DelayScheduler.h"
#include "settings/IntelligenceTab.h"
#include "settings/SavedPill.h"
#include "settings/SettingsTabButton.h"
#include "design/SettingsWidgets.h"

namespace {

// A region filled with one colour token at an opacity.
class FilledRegion : public QWidget
{
public:
    FilledRegion(PLColorToken color, qreal opacity) : m_color(color), m_opacity(opacity)
    {
        // The token is turned into a colour at each paint, so a repaint is all that a change of
        // appearance needs.
        connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Below full opacity the window's own fill shows through, since a child widget is painted
        // over its parent.
        QPainter(this).fillRect(rect(), PLColor::withOpacity(PLColor::get(m_color), m_opacity));
    }

private:
    PLColorToken m_color;
    qreal m_opacity;
};

// The pane behind the scrolling content takes the window's colour in both schemes.
void clearBackground(QWidget *widget)
{
    widget->setAutoFillBackground(false);
}

} // namespace

// settings, downloads and updates are dereferenced without a test, so they must be set; state,
// scheduler and connector may be null. m_state keeps references to settings and downloads, which
// therefore have to outlive the window.
SettingsWindow::SettingsWindow(const Services &services, QWidget *parent)
    : QWidget(parent, Qt::Window),
      m_state(new SettingsViewState(*services.settings, *services.downloads, services.endpoints,
                                    services.scheduler ? *services.scheduler : DelayScheduler::realTime(), this))
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(tr("Brevicanto Settings"));
    setFixedSize(kWidth, kHeight);
    PLAccessible::setRole(this, QAccessible::Window);

    auto *window = new QVBoxLayout(this);
    window->setContentsMargins(0, 0, 0, 0);
    window->setSpacing(0);
    // Creates m_savedPill, which the savedPillVisibleChanged connection further down relies on.
    window->addWidget(makeHeaderBar());
    window->addWidget(new SettingsDivider(Qt::Horizontal, this));

    auto *body = new QHBoxLayout;
    body->setSpacing(0);
    body->addWidget(makeSidebar());
    body->addWidget(new SettingsDivider(Qt::Vertical, this));

    auto *content = new QWidget;
    clearBackground(content);
    auto *pages = new QVBoxLayout(content);
    pages->setContentsMargins(kContentPadding, kContentPadding, kContentPadding, kContentPadding);
    pages->setSpacing(24);
    // The pages are all built up front and stacked in one column. A hidden widget takes no room in
    // a layout, so the one visible page starts at the top.
    for (SettingsTab tab : SettingsTabs::all()) {
        QWidget *page = makePage(tab, services);
        page->setObjectName(QStringLiteral("page-") + SettingsTabs::rawValue(tab));
        m_pages.insert(tab, page);
        pages->addWidget(page);
    }
    // Takes the spare height, so a short page is not stretched over the pane.
    pages->addStretch();
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Makes the content follow the width of the viewport, which lets long texts wrap; there is no
    // horizontal bar to reach anything wider.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus); // the page's controls are the stops; focus scrolls them into view
    m_scroll->setWidget(content);
    clearBackground(m_scroll->viewport());
    body->addWidget(m_scroll, 1);
    window->addLayout(body, 1);

    connect(m_state, &SettingsViewState::selectedTabChanged, this, &SettingsWindow::showSelectedTab);
    connect(m_state, &SettingsViewState::savedPillVisibleChanged, this,
            [this] { m_savedPill->setVisible(m_state->savedPillVisible()); });
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, &SettingsWindow::applyPalette);
    // This call and the next are made by hand because the signals report only later changes.
    // showSelectedTab uses the buttons, the pages and the scroll area, so it has to come after all
    // three are built.
    applyPalette();
    showSelectedTab();

    // Escape and Ctrl+W close the window, as they close any settings window
    // of the desktop; a popup open in it (a menu, a list) takes Escape first.
    auto *close = new QAction(this);
    close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);
}

// Child widgets are deleted by the base class, after m_buttons and m_pages are already gone. A
// slot run by m_state at that point would reach into destroyed members.
SettingsWindow::~SettingsWindow()
{
    // Pages still store what they hold while they go away (a key typed a
    // moment ago); the window no longer shows it.
    disconnect(m_state, nullptr, this, nullptr);
}

AppSettings &SettingsWindow::settings() const
{
    return m_state->settings();
}

QWidget *SettingsWindow::makeHeaderBar()
{
    auto *bar = new FilledRegion(PLColorToken::bgSidebar, 0.7);
    bar->setFixedHeight(kHeaderHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);
    row->addWidget(new SettingsLabel(tr("Settings"), 13, QFont::DemiBold, PLColorToken::ink1, bar));
    m_savedPill = new SavedPill(bar);
    m_savedPill->setVisible(false);
    row->addWidget(m_savedPill);
    row->addStretch();
    return bar;
}

QWidget *SettingsWindow::makeSidebar()
{
    auto *sidebar = new FilledRegion(PLColorToken::bgSidebar, 1.0);
    sidebar->setFixedWidth(kSidebarWidth);
    auto *column = new QVBoxLayout(sidebar);
    column->setContentsMargins(8, 12, 8, 12);
    column->setSpacing(1);
    for (SettingsTab tab : SettingsTabs::all()) {
        auto *button = new SettingsTabButton(tab, sidebar);
        // The button does not mark itself; that happens when the state reports the change.
        // Clicking the button of the page already shown changes nothing, so its scroll position
        // stays.
        connect(button, &QAbstractButton::clicked, this, [this, tab] { m_state->setSelectedTab(tab); });
        m_buttons.insert(tab, button);
        column->addWidget(button);
    }
    column->addStretch();
    return sidebar;
}

// Called from the constructor once m_state exists, as one page takes a reference to it. The page
// is returned without a parent and gets one when it is added to the layout.
QWidget *SettingsWindow::makePage(SettingsTab tab, const Services &services)
{
    AppSettings &settings = *services.settings;
    switch (tab) {
    case SettingsTab::recording:
        return new RecordingTab(settings, *services.downloads);
    case SettingsTab::intelligence:
        return new IntelligenceTab(*m_state);
    case SettingsTab::assistant:
        return new AssistantTab(services.connector ? *services.connector : ClaudeDesktopConnector::shared(),
                                settings.defaults());
    case SettingsTab::calendar:
        // state is tested before calendar() is called on it; without a library the tab gets a null
        // calendar.
        return new CalendarTab(settings, services.state ? &services.state->calendar() : nullptr);
    case SettingsTab::privacy:
        return new PrivacyTab(settings);
    case SettingsTab::exportLibrary:
        return new ExportTab(settings, services.state);
    case SettingsTab::about:
        // Leaves the switch instead of returning, so the function ends in a return on each path.
        break;
    }
    return new AboutTab(*services.updates);
}

void SettingsWindow::showSelectedTab()
{
    const SettingsTab selected = m_state->selectedTab();
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it)
        it.value()->setSelected(it.key() == selected);
    for (auto it = m_pages.cbegin(); it != m_pages.cend(); ++it)
        it.value()->setVisible(it.key() == selected);
    // The pages share one scroll bar, so without this a page would open at the offset of the one
    // before it.
    m_scroll->verticalScrollBar()->setValue(0);
}

// Needed for the initial look as well as for later changes of appearance, so the constructor calls
// it directly too.
void SettingsWindow::applyPalette()
{
    // The stock controls (fields, pickers) take the design's colours in both
    // schemes, also where the application palette does not follow them; the
    // design's own widgets paint with tokens.
    setPalette(PLPalette::current());
    update();
}

void SettingsWindow::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), PLColor::bgWindow());
}

void SettingsWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A spontaneous event comes from the window system, for example on minimising: the page then
    // stays selected and closed() is not sent.
    if (event->spontaneous())
        return;
    // The window is kept for the next opening, which starts on the
    // Intelligence page whatever was shown before.
    m_state->setSelectedTab(SettingsTab::intelligence);
    Q_EMIT closed();
}

void SettingsWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Coming back from a minimised state is spontaneous too and starts no refresh.
    if (!event->spontaneous())
        m_state->refreshOnAppear();
}
