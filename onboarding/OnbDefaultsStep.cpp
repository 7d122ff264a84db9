/*
 * Builds an onboarding page out of two lookups by step, title() and lede(), and two buttons that
 * drive the shared OnboardingState. The texts are worked out once, in the constructor, so a page
 * tells the choices as they stood when it was built. Moving between steps is left to the state:
 * the buttons only call its back(), next() or finish().
 */
#include "onboarding/OnbDefaultsStep.h"

#include <QVBoxLayout>

#include "model/AppSettings.h"
#include "onboarding/OnbBody.h"
#include "onboarding/OnbGhostButton.h"
#include "onboarding/OnbPrimaryButton.h"
#include "onboarding/OnbStepSidebar.h"
#include "speech/DownloadableModel.h"

using Step = OnboardingState::Step;

QString OnbDefaultsStep::title(Step step)
{
    switch (step) {
    case Step::transcribe:
        return QStringLiteral("Setting up transcription.");
    case Step::notes:
        return QStringLiteral("Choosing a notes engine.");
    case Step::assistant:
        return QStringLiteral("Your meetings in Claude Desktop.");
    case Step::privacy:
        return QStringLiteral("Your meetings stay yours.");
    // These steps share the closing title below. They are listed instead of covered by a default
    // label, so a compiler that checks enum switches can point out a Step added later.
    case Step::welcome:
    case Step::permissions:
    case Step::ready:
        break;
    }
    return QStringLiteral("You're all set.");
}

QString OnbDefaultsStep::lede(const OnboardingState &state, Step step)
{
    // Fetched ahead of the switch because two texts need it: the transcribe one and the closing
    // one.
    const QString engine = DownloadableModels::displayName(state.transcriptionChoice());
    switch (step) {
    case Step::transcribe:
        return QStringLiteral("Brevicanto turns audio into text right on this computer \u2014 never the cloud. It will "
                              "use %1; its model is downloaded the first time it is needed. You can switch models "
                              "anytime in Settings.")
            .arg(engine);
    case Step::notes:
        return QStringLiteral("Notes: %1. You can pick another engine anytime in Settings \u2192 Intelligence.")
            .arg(state.notesEngineSummary());
    case Step::assistant:
        return QStringLiteral("Claude Desktop is installed. You can add the Brevicanto extension to it later from "
                              "Settings.");
    case Step::privacy:
        return state.settings().analyticsOptIn()
            ? QStringLiteral("Anonymous usage statistics are on. You can turn them off anytime in Settings.")
            : QStringLiteral("Usage statistics are off. You can turn them on anytime in Settings.");
    case Step::welcome:
    case Step::permissions:
    case Step::ready:
        break;
    }
    // The two-argument arg() fills both places in one pass, so a percent sign followed by a digit
    // inside the engine's name is not mistaken for a placeholder.
    return QStringLiteral("Transcription: %1. Notes: %2. Start a recording from the tray or from the library.")
        .arg(engine, state.notesEngineSummary());
}

OnbDefaultsStep::OnbDefaultsStep(OnboardingState &state, Step step, QWidget *parent) : QWidget(parent)
{
    // The button actions hold `state` by reference, so it has to outlive this page.
    auto *back = new OnbGhostButton(QStringLiteral("Back"), [&state] { state.back(); });
    back->setObjectName(QStringLiteral("onboardingBack"));
    // Only the ready step ends onboarding. Its button also gets an object name of its own, so a
    // lookup by name can tell finishing from continuing.
    if (step == Step::ready) {
        m_continue = new OnbPrimaryButton(QStringLiteral("Open the library"), {}, [&state] { state.finish(); });
        m_continue->setObjectName(QStringLiteral("onboardingFinish"));
    } else {
        m_continue = new OnbPrimaryButton(QStringLiteral("Continue"), {{}, QStringLiteral("arrow.right")},
                                          [&state] { state.next(); });
        m_continue->setObjectName(QStringLiteral("onboardingContinue"));
    }
    m_body = new OnbBody({OnboardingState::stepCaption(step, OnbStepSidebar::label(step)), title(step),
                          lede(state, step)},
                         nullptr, {}, {back, m_continue}, this);
    auto *layout = new QVBoxLayout(this);
    // Without margins the body reaches the edges of the page.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_body);
}
