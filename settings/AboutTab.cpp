/*
 * Builds the About page once, in the constructor, from stacked sections. The page keeps no update
 * state of its own: the switch and Check Now act on the UpdateService, and the service's change
 * signals lead back to refresh(), which rereads the switch position and the last check date from
 * it. The links go through openURLString() to the desktop's default application. The service is
 * held by reference, so it must outlive the page.
 */
#include "settings/AboutTab.h"

#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

#include "design/PLPill.h"
#include "design/PLSwitch.h"
#include "design/PLTextLabel.h"
#include "design/SettingsLinkButton.h"
#include "design/SettingsWidgets.h"
#include "integrations/UpdateService.h"
#include "model/AppSettings.h"
#include "platform/BuildInfo.h"
#include "platform/DesktopLauncher.h"
#include "platform/LocaleDateFormatter.h"
#include "settings/SettingsToggle.h"

namespace {

// Opens an address given as text; one that is no URL does nothing.
void openURLString(const QString &text)
{
    // Strict parsing rejects malformed text instead of repairing it. The scheme is tested
    // separately because a relative reference such as "help/page" is a valid QUrl with an empty
    // scheme.
    const QUrl url(text, QUrl::StrictMode);
    // The address is passed on fully encoded, so that escapes such as %20 in the subject from
    // feedbackMailto() are not turned back into plain characters.
    if (url.isValid() && !url.scheme().isEmpty())
        DesktopLauncher::openWithDefaultApplication(url.toString(QUrl::FullyEncoded));
}

// The fixed width of the name column makes the values of separate rows start at the same x
// position, although each row has its own layout.
QWidget *versionRow(const QString &label, const QString &value, bool monospaced)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *name = new SettingsLabel(label, 12, QFont::Normal, PLColorToken::ink3Text);
    name->setFixedWidth(100);
    row->addWidget(name, 0, Qt::AlignVCenter);
    auto *text = new SettingsLabel(value, 12, QFont::Normal, PLColorToken::ink1, nullptr,
                                   monospaced ? PLFontFamily::Mono : PLFontFamily::Sans);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Naming the value after its label lets a screen reader tell which value it is on.
    text->setAccessibleName(label);
    row->addWidget(text, 0, Qt::AlignVCenter);
    row->addStretch();
    return SettingsPage::wrap(row);
}

// Without the arrow the default look is returned unchanged; the arrow marks buttons that lead out
// of the program.
SettingsLinkButton::Look linkLook(bool arrow)
{
    SettingsLinkButton::Look look;
    if (arrow)
        look.trailingSymbol = QStringLiteral("arrow.up.right");
    return look;
}

} // namespace

AboutTab::AboutTab(UpdateService &updates, QWidget *parent) : QWidget(parent), m_updates(updates)
{
    auto *page = SettingsPage::column(24);
    setLayout(page);

    auto *header = SettingsPage::column(8);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(new PLTextLabel(QStringLiteral("About"), PLTextStyle::pageTitle, PLColorToken::ink1, this));
    titleRow->addWidget(new PLPill(QStringLiteral("Beta"), PLColorToken::warn, this));
    titleRow->addStretch();
    header->addLayout(titleRow);
    auto *summary = new PLTextLabel(
        QStringLiteral("Brevicanto records, transcribes, and summarizes meetings locally on your computer. Your audio "
                       "and transcripts never leave your device unless you choose to send them."),
        PLTextStyle::uiDefault, PLColorToken::ink3Text, this);
    summary->setWordWrap(true);
    header->addWidget(summary);
    page->addLayout(header);

    auto *version = SettingsPage::section(this, QStringLiteral("VERSION"));
    auto *box = SettingsPage::column(8);
    box->addWidget(versionRow(QStringLiteral("Version"), versionText(), false));
    box->addWidget(versionRow(QStringLiteral("Build"), BuildInfo::buildTag(), true));
    version->addLayout(box);
    page->addLayout(version);

    auto *updatesSection = SettingsPage::section(this, QStringLiteral("UPDATES"));
    m_automatic = new SettingsToggle(QStringLiteral("Automatically check for updates"), QString(), this);
    auto *controls = SettingsPage::column(8);
    controls->addWidget(m_automatic);
    auto *checkRow = new QHBoxLayout;
    checkRow->setSpacing(12);
    m_checkNow = new SettingsLinkButton(QStringLiteral("Check Now"), linkLook(false), this);
    checkRow->addWidget(m_checkNow);
    m_lastCheck = new SettingsLabel(QString(), 12, QFont::Normal, PLColorToken::ink4Text, this);
    checkRow->addWidget(m_lastCheck);
    checkRow->addStretch();
    controls->addLayout(checkRow);
    updatesSection->addLayout(controls);
    page->addLayout(updatesSection);

    auto *links = SettingsPage::section(this, QStringLiteral("LINKS"));
    m_website = new SettingsLinkButton(QStringLiteral("Website"), linkLook(true), this);
    m_feedback = new SettingsLinkButton(QStringLiteral("Send feedback"), linkLook(true), this);
    auto *linkColumn = SettingsPage::column(8);
    linkColumn->addWidget(m_website);
    linkColumn->addWidget(m_feedback);
    links->addLayout(linkColumn);
    page->addLayout(links);

    // The switch writes to the service and is set again from the service through refresh(), so a
    // change made elsewhere shows here too.
    connect(m_automatic, &SettingsToggle::toggled, &m_updates, &UpdateService::setAutomaticallyChecks);
    connect(m_checkNow, &QAbstractButton::clicked, &m_updates, &UpdateService::checkForUpdates);
    connect(m_website, &QAbstractButton::clicked, this, [] { openURLString(BuildInfo::kWebsite); });
    connect(m_feedback, &QAbstractButton::clicked, this, [] { openURLString(feedbackMailto()); });
    connect(&m_updates, &UpdateService::automaticallyChecksChanged, this, &AboutTab::refresh);
    connect(&m_updates, &UpdateService::lastCheckDateChanged, this, &AboutTab::refresh);
    // Fills in the switch and the last check before the page is shown; both widgets must exist by
    // now.
    refresh();
}

// Version "1.2" with build "34" gives "1.2 (34)".
QString AboutTab::versionText()
{
    return AppSettings::currentAppVersion() + QStringLiteral(" (") + AppSettings::currentAppBuild() + QLatin1Char(')');
}

// Only the build tag is encoded here, since the literals already carry their %20. Encoding the
// whole text would turn those into %2520. A tag "a&b" becomes "a%26b", so its ampersand stays in
// the subject instead of starting another mail field.
QString AboutTab::feedbackMailto()
{
    return QStringLiteral("mailto:") + BuildInfo::kSupportEmail + QStringLiteral("?subject=Brevicanto%20")
        + QString::fromLatin1(QUrl::toPercentEncoding(BuildInfo::buildTag())) + QStringLiteral("%20feedback");
}

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference.
const LocaleDateFormatter &AboutTab::settingsDateFormatter()
{
    static const LocaleDateFormatter formatter(LocaleDateFormatter::Style::Medium, LocaleDateFormatter::Style::None);
    return formatter;
}

QString AboutTab::lastCheckText() const
{
    return m_lastCheck->text();
}

void AboutTab::showEvent(QShowEvent *event)
{
    refresh();
    QWidget::showEvent(event);
}

// Without a last check the label is both emptied and hidden: lastCheckText() reads the label, so
// the empty text is what it returns then.
void AboutTab::refresh()
{
    m_automatic->setValue(m_updates.automaticallyChecks());
    const auto last = m_updates.lastCheckDate();
    m_lastCheck->setText(last ? QStringLiteral("Last checked ") + settingsDateFormatter().format(*last) : QString());
    m_lastCheck->setVisible(last.has_value());
}

PLSwitch *AboutTab::automaticChecks() const
{
    return m_automatic->box();
}
