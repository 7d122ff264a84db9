/*
 * Shows a centred welcome text and a button that marks onboarding as completed in the settings.
 * The page doesn't close or replace itself; moving on is up to whoever follows the settings.
 */
#include "app/OnboardingPlaceholderPage.h"

#include <QPainter>
#include <QVBoxLayout>

#include "app/design/PLAppearance.h"
#include "app/design/PLColor.h"
#include "app/design/PLFilledButton.h"
#include "app/design/PLTextLabel.h"
#include "model/AppSettings.h"

OnboardingPlaceholderPage::OnboardingPlaceholderPage(AppSettings &settings, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("onboarding"));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    // This stretch and the one at the end share the spare height equally, which centres the
    // content.
    layout->addStretch();
    auto *title = new PLTextLabel(tr("Welcome to Brevicanto"), PLTextStyle::heroDisplay, PLColorToken::ink1, this);
    title->setAlignment(Qt::AlignCenter);
    auto *body = new PLTextLabel(
        tr("Brevicanto records your meetings from the microphone and the system audio and turns them into "
           "transcripts and notes on this computer. You can change every choice later in Settings."),
        PLTextStyle::bodyText, PLColorToken::ink2, this);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Keeps the wrapped lines short in a wide window.
    body->setMaximumWidth(520);
    auto *start = new PLFilledButton(PLFilledButton::Record, tr("Get started"), this);
    start->setObjectName(QStringLiteral("completeOnboarding"));
    // With settings as the context object the connection ends when settings is destroyed, so the
    // captured reference is not used after that.
    connect(start, &QAbstractButton::clicked, &settings, [&settings] { settings.setOnboardingCompleted(true); });
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(body, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    layout->addWidget(start, 0, Qt::AlignHCenter);
    layout->addStretch();
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

void OnboardingPlaceholderPage::paintEvent(QPaintEvent *)
{
    // The colour is fetched at each paint, so the update on an appearance change is enough.
    QPainter(this).fillRect(rect(), PLColor::bgWindow());
}
