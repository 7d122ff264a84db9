/*
 * Shows what the connector knows and passes the person's choices on to it. The constructor builds
 * the requirement rows, the buttons and the error row, then connects both of the connector's
 * signals to refresh(), which redraws them all from the connector's current state. Coming on
 * screen or choosing a bundle file asks the connector to refresh itself, and the page follows when
 * it signals a change. The connector and the defaults store are held by reference and must outlive
 * the page.
 */
#include "settings/AssistantTab.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLSecondaryButton.h"
#include "design/PLSymbol.h"
#include "design/SettingsWidgets.h"
#include "integrations/ClaudeDesktopConnector.h"
#include "platform/DefaultsStore.h"
#include "platform/DesktopLauncher.h"
#include "settings/SettingsFilledButton.h"
#include "settings/StatusDot.h"

namespace {

// The requirement mark: a check when met, a warning ring when not.
class RequirementMark : public QWidget
{
public:
    // The colours are looked up at each paint, so repainting is all a change of appearance needs.
    RequirementMark()
    {
        setFixedSize(18, 18);
        connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
    }
    // The mark is only a drawing, so its meaning is also given as the accessible name, which must
    // change along with it.
    void setMet(bool met)
    {
        m_met = met;
        setAccessibleName(met ? QObject::tr("Met") : QObject::tr("Missing"));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        PLSymbol::paint(&painter, QRectF(rect()),
                        m_met ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.circle"), 13,
                        m_met ? PLColor::ok() : PLColor::warn());
    }

private:
    bool m_met = false;
};

// The default file chooser. Qt returns an empty string when the dialog is cancelled, which
// chooseExtensionFile() relies on.
QString chooseBundle(QWidget *parent)
{
    return QFileDialog::getOpenFileName(parent, QObject::tr("Choose the Brevicanto extension (brevicanto.mcpb)"),
                                        QString(), QObject::tr("Brevicanto extension (*.mcpb)"));
}

// A requirement: mark, title over detail, and an action on the right.
QWidget *requirementRow(RequirementMark *mark, const QString &title, SettingsLabel *detail, QAbstractButton *action)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(12);
    row->addWidget(mark, 0, Qt::AlignTop);
    auto *texts = SettingsPage::column(2);
    texts->addWidget(new SettingsLabel(title, 13, QFont::Medium, PLColorToken::ink1));
    // The detail can be a long file path, so it can be selected and may wrap.
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detail->setWordWrap(true);
    texts->addWidget(detail);
    // The texts take all spare width, which keeps the action at the right edge.
    row->addLayout(texts, 1);
    row->addSpacing(8);
    row->addWidget(action, 0, Qt::AlignTop);
    return SettingsPage::wrap(row);
}

} // namespace

AssistantTab::AssistantTab(ClaudeDesktopConnector &connector, DefaultsStore &defaults, QWidget *parent)
    : QWidget(parent), m_connector(connector), m_defaults(defaults), m_chooseFile(&chooseBundle)
{
    auto *page = SettingsPage::column(24);
    setLayout(page);
    page->addWidget(SettingsPage::header(
        QStringLiteral("Claude Desktop"),
        QStringLiteral("Let Claude Desktop answer questions across your meetings \u2014 \u201cwhat did we decide about "
                       "pricing in my Acme calls?\u201d \u2014 using a local extension that reads your notes on this "
                       "computer. It runs read-only and makes no network calls of its own.")));

    auto *requirements = SettingsPage::section(this, QStringLiteral("REQUIREMENTS"));
    auto *claudeMark = new RequirementMark;
    // The header knows the mark only as a QWidget, because RequirementMark is local to this file.
    // refresh() casts it back, so nothing but a RequirementMark may be stored here or in
    // m_bundleMark.
    m_claudeMark = claudeMark;
    m_claudeDetail = new SettingsLabel(QString(), 11, QFont::Normal, PLColorToken::ink3Text);
    m_getClaude = new PLSecondaryButton(QStringLiteral("Get Claude Desktop"));
    m_getClaude->setAccessibleName(QStringLiteral("Get Claude Desktop"));
    requirements->addWidget(requirementRow(claudeMark, QStringLiteral("Claude Desktop"), m_claudeDetail, m_getClaude));
    auto *bundleMark = new RequirementMark;
    m_bundleMark = bundleMark;
    m_bundleDetail = new SettingsLabel(QString(), 11, QFont::Normal, PLColorToken::ink3Text);
    m_choose = new PLSecondaryButton(QStringLiteral("Choose\u2026"));
    m_choose->setAccessibleName(QStringLiteral("Choose\u2026"));
    requirements->addWidget(requirementRow(bundleMark, QStringLiteral("Brevicanto extension"), m_bundleDetail, m_choose));
    page->addLayout(requirements);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_add = new SettingsFilledButton(QStringLiteral("Add to Claude Desktop"), std::nullopt, this);
    buttons->addWidget(m_add);
    m_open = new PLSecondaryButton(QStringLiteral("Open Claude Desktop"), this);
    m_open->setAccessibleName(QStringLiteral("Open Claude Desktop"));
    buttons->addWidget(m_open);
    buttons->addStretch();
    page->addLayout(buttons);

    auto *errorRow = new QHBoxLayout;
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->setSpacing(6);
    auto *dotColumn = SettingsPage::column(0);
    // Lowers the dot from the top edge towards the middle of the message's first line; it stays
    // there when the message wraps.
    dotColumn->addSpacing(6);
    dotColumn->addWidget(new StatusDot(6, PLColorToken::rec));
    errorRow->addLayout(dotColumn);
    m_errorText = SettingsPage::wrapping(QString(), 12, PLColorToken::recText);
    errorRow->addWidget(m_errorText, 1);
    // Dot and message share one widget, so refresh() can show or hide them together.
    m_errorRow = SettingsPage::wrap(errorRow);
    page->addWidget(m_errorRow);

    page->addWidget(new SettingsDivider(Qt::Horizontal, this));
    auto *good = SettingsPage::section(this, QStringLiteral("GOOD TO KNOW"));
    good->setSpacing(8);
    good->addWidget(SettingsPage::wrapping(
        QStringLiteral("Claude shows a confirmation when you add the extension; manage or remove it anytime in "
                       "Claude \u2192 Settings \u2192 Extensions. Claude reads meeting titles, summaries, decisions, "
                       "action items, attendees and notes; full transcripts only when a question needs them. "
                       "Whatever you ask Claude to read is sent to Anthropic by Claude Desktop to answer you \u2014 "
                       "the extension itself never sends anything."),
        11, PLColorToken::ink4Text, this));
    page->addLayout(good);

    connect(m_getClaude, &QAbstractButton::clicked, this, [] {
        const QUrl page(downloadPage(), QUrl::StrictMode);
        if (page.isValid())
            DesktopLauncher::openWithDefaultApplication(page.toString(QUrl::FullyEncoded));
    });
    connect(m_choose, &QAbstractButton::clicked, this, &AssistantTab::chooseExtensionFile);
    connect(m_add, &QAbstractButton::clicked, &m_connector, &ClaudeDesktopConnector::install);
    // The program is looked up at the click, not when the page is built, so an installation found
    // later is used. An empty answer starts nothing.
    connect(m_open, &QAbstractButton::clicked, this, [this] {
        const QString program = m_connector.claudeProgram();
        if (!program.isEmpty())
            DesktopLauncher::startDetached(program, {});
    });
    // Both signals redraw the whole page, so refresh() must not depend on which of them arrived.
    connect(&m_connector, &ClaudeDesktopConnector::stateChanged, this, &AssistantTab::refresh);
    connect(&m_connector, &ClaudeDesktopConnector::lastErrorChanged, this, &AssistantTab::refresh);
    refresh();
}

QString AssistantTab::downloadPage()
{
    return QStringLiteral("https://claude.ai/download");
}

// Runs the replaceable chooser over the window. Cancelling leaves the stored path as it was.
void AssistantTab::chooseExtensionFile()
{
    const QString file = m_chooseFile(window());
    if (file.isEmpty())
        return;
    // The path has to be in the store before the connector is asked to refresh; the other way
    // round, that refresh would run without the new choice.
    m_defaults.setString(m_connector.bundleOverrideKey(), file);
    m_connector.refresh();
}

// Asks the connector rather than this page to refresh; the page's own refresh() follows from the
// connector's signals.
void AssistantTab::showEvent(QShowEvent *event)
{
    // Each time the page comes on screen: Claude Desktop may have been installed meanwhile.
    m_connector.refresh();
    QWidget::showEvent(event);
}

void AssistantTab::refresh()
{
    // One copy of the state serves the whole method, so marks, texts and buttons agree with each
    // other.
    const ClaudeDesktopConnector::State state = m_connector.state();
    static_cast<RequirementMark *>(m_claudeMark)->setMet(state.claudeInstalled);
    m_claudeDetail->setText(state.claudeInstalled ? QStringLiteral("Installed")
                                                  : QStringLiteral("Not found. Install it from claude.ai/download."));
    // The opposite of the condition on m_open below: the page offers either to get Claude Desktop
    // or to open it, not both.
    m_getClaude->setVisible(!state.claudeInstalled);
    static_cast<RequirementMark *>(m_bundleMark)->setMet(state.bundlePath.has_value());
    // The path itself is the detail when a bundle was found; otherwise the text says what to do.
    m_bundleDetail->setText(state.bundlePath.value_or(
        QStringLiteral("Not available in this build. Choose the brevicanto.mcpb file to use a local copy.")));
    m_add->setEnabled(m_connector.canInstall());
    m_open->setVisible(state.claudeInstalled);
    // An empty error hides the row, so a message disappears once the connector has cleared it.
    const QString error = m_connector.lastErrorOrEmpty();
    m_errorText->setText(error);
    m_errorRow->setVisible(!error.isEmpty());
}
