#include "settings/AboutTab.h"

#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include "app/design/PLSecondaryButton.h"
#include "app/design/PLTextLabel.h"
#include "integrations/UpdateService.h"
#include "platform/BuildInfo.h"
#include "settings/SettingsWidgets.h"

AboutTab::AboutTab(UpdateService &updates, QWidget *parent) : QWidget(parent), m_updates(updates)
{
    auto *layout = SettingsPage::column(10);
    setLayout(layout);
    layout->addWidget(SettingsPage::header(tr("About")));
    layout->addWidget(new PLTextLabel(QStringLiteral("Brevicanto ") + BuildInfo::appVersion() + QStringLiteral(" (")
                                          + BuildInfo::appBuild() + QStringLiteral(") \u2014 ") + BuildInfo::buildTag(),
                                      PLTextStyle::monoMeta, PLColorToken::ink3, this));
    layout->addSpacing(8);
    m_automatic = new QCheckBox(tr("Check for updates automatically"), this);
    connect(m_automatic, &QCheckBox::toggled, &m_updates, &UpdateService::setAutomaticallyChecks);
    layout->addWidget(m_automatic);
    m_lastCheck = new QLabel(this);
    layout->addWidget(m_lastCheck);
    auto *check = new PLSecondaryButton(tr("Check for Updates\u2026"), this);
    connect(check, &QAbstractButton::clicked, &m_updates, &UpdateService::checkForUpdates);
    layout->addWidget(check, 0, Qt::AlignLeft);

    connect(&m_updates, &UpdateService::automaticallyChecksChanged, this, &AboutTab::refresh);
    connect(&m_updates, &UpdateService::lastCheckDateChanged, this, &AboutTab::refresh);
    refresh();
}

QString AboutTab::lastCheckText() const
{
    return m_lastCheck->text();
}

void AboutTab::refresh()
{
    m_automatic->setChecked(m_updates.automaticallyChecks());
    const auto last = m_updates.lastCheckDate();
    m_lastCheck->setText(last ? tr("Last checked: %1").arg(QLocale().toString(last->toLocalTime(), QLocale::ShortFormat))
                              : tr("Last checked: never"));
}
