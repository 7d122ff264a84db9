/*
 * Builds the privacy page once and afterwards only refills it from the settings. Toggling the
 * switch writes the opt-in to AppSettings, whose change signals lead back to refresh(). That
 * method rewrites the summary, the switch and the preview together, so the three are derived from
 * the same settings state. The policy link stands apart from this loop and opens a web address.
 */
#include "settings/PrivacyTab.h"

#include <QUrl>
#include <QVBoxLayout>

#include "design/PLTextLabel.h"
#include "design/SettingsLinkButton.h"
#include "design/SettingsWidgets.h"
#include "model/AppSettings.h"
#include "platform/BuildInfo.h"
#include "platform/DesktopLauncher.h"
#include "settings/PrivacySummary.h"
#include "settings/SettingsToggle.h"
#include "settings/UsagePreviewBox.h"

PrivacyTab::PrivacyTab(AppSettings &settings, QWidget *parent) : QWidget(parent), m_settings(settings)
{
    auto *page = SettingsPage::column(24);
    setLayout(page);
    QWidget *header = SettingsPage::header(QStringLiteral("Privacy"), QStringLiteral(" "));
    // The summary is the header's one-space subtitle, which refresh() fills with the real text. It
    // is found as the last PLTextLabel in the header, so this depends on the header's child order,
    // and last() needs at least one such label to exist.
    m_summary = header->findChildren<PLTextLabel *>().last();
    page->addWidget(header);

    auto *statistics = SettingsPage::section(this, QStringLiteral("ANONYMOUS USAGE STATISTICS"));
    m_switch = new SettingsToggle(QStringLiteral("Share anonymous usage statistics"),
                                  QStringLiteral("Off by default. Counts only \u2014 never meeting audio, transcripts, "
                                                 "note text, titles, or contacts."),
                                  this);
    statistics->addWidget(m_switch);
    page->addLayout(statistics);
    page->addWidget(new SettingsDivider(Qt::Horizontal, this));

    auto *sent = SettingsPage::section(this, QStringLiteral("WHAT WOULD BE SENT"));
    sent->addWidget(SettingsPage::wrapping(
        QStringLiteral("Exactly this \u2014 a snapshot, about once a day, when the toggle is on:"), 12,
        PLColorToken::ink3Text, this));
    m_preview = new UsagePreviewBox(this);
    sent->addWidget(m_preview);
    page->addLayout(sent);

    m_policy = new SettingsLinkButton(QStringLiteral("Read the full privacy policy"),
                                      {12, QFont::Normal, PLColorToken::ink2, true, std::nullopt}, this);
    connect(m_policy, &QAbstractButton::clicked, this, [] {
        // Strict parsing makes a malformed address invalid, and the click then does nothing. The
        // valid address is handed over fully percent-encoded.
        const QUrl address(policyAddress(), QUrl::StrictMode);
        if (address.isValid())
            DesktopLauncher::openWithDefaultApplication(address.toString(QUrl::FullyEncoded));
    });
    page->addWidget(m_policy);

    connect(m_switch, &SettingsToggle::toggled, &m_settings, &AppSettings::setAnalyticsOptIn);
    // These are the settings the page listens to; a new value shown in the summary or preview
    // needs its change signal here, or the page goes stale while open. The braced list deduces one
    // element type, so the signals must share the same signature.
    for (auto signal : {&AppSettings::analyticsOptInChanged, &AppSettings::providerChanged,
                        &AppSettings::transcriptionBackendChanged, &AppSettings::ollamaBaseURLChanged,
                        &AppSettings::diarizationEnabledChanged, &AppSettings::installIDChanged,
                        &AppSettings::lifetimeMeetingsRecordedChanged, &AppSettings::lifetimeMinutesRecordedChanged,
                        &AppSettings::lifetimeNotesGeneratedChanged})
        connect(&m_settings, signal, this, &PrivacyTab::refresh);
    // The signals report later changes only, so the first contents have to be filled in here, once
    // the widgets exist.
    refresh();
}

QString PrivacyTab::policyAddress()
{
    // The path is appended directly, so the website constant must not end in a slash if a double
    // one is to be avoided.
    return BuildInfo::kWebsite + QStringLiteral("/privacy");
}

void PrivacyTab::refresh()
{
    // Both texts are computed afresh from the settings on each call; nothing is cached between
    // refreshes.
    m_summary->setText(PrivacySummary::text(m_settings));
    m_switch->setValue(m_settings.analyticsOptIn());
    m_preview->setRows(UsagePreview::rows(m_settings));
}
