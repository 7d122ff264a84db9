#include "app/SettingsWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

#include "app/FeedbackPromptView.h"
#include "app/UpdateService.h"
#include "app/design/PLAppearance.h"
#include "app/design/PLColor.h"
#include "app/design/PLSecondaryButton.h"
#include "app/design/PLTextLabel.h"
#include "model/AppSettings.h"

SettingsWindow::SettingsWindow(AppSettings &settings, UpdateService &updates, QWidget *parent)
    : QWidget(parent, Qt::Window), m_settings(settings), m_updates(updates)
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(tr("Brevicanto Settings"));
    resize(560, 380);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(10);
    layout->addWidget(new PLTextLabel(tr("About"), PLTextStyle::sectionHeading, PLColorToken::ink1, this));
    layout->addWidget(new PLTextLabel(QStringLiteral("Brevicanto ") + FeedbackPromptView::buildLine(),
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

    layout->addSpacing(16);
    auto *later = new PLTextLabel(tr("Recording, transcription, notes, calendar and privacy settings are not "
                                     "available in this build yet."),
                                  PLTextStyle::uiSmall, PLColorToken::ink3, this);
    later->setWordWrap(true);
    layout->addWidget(later);
    layout->addStretch();

    connect(&m_updates, &UpdateService::automaticallyChecksChanged, this, &SettingsWindow::refresh);
    connect(&m_updates, &UpdateService::lastCheckDateChanged, this, &SettingsWindow::refresh);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
    refresh();
}

QString SettingsWindow::lastCheckText() const
{
    return m_lastCheck->text();
}

void SettingsWindow::refresh()
{
    m_automatic->setChecked(m_updates.automaticallyChecks());
    const auto last = m_updates.lastCheckDate();
    m_lastCheck->setText(last ? tr("Last checked: %1").arg(QLocale().toString(last->toLocalTime(), QLocale::ShortFormat))
                              : tr("Last checked: never"));
}

void SettingsWindow::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), PLColor::bgWindow());
}
