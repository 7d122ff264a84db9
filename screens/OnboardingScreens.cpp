// The onboarding flow's pages and controls for the screen renderer.
#include <QFutureInterface>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "integrations/CalendarService.h"
#include "integrations/CalendarSettings.h"
#include "model/AppSettings.h"
#include "onboarding/OnbBrandMark.h"
#include "onboarding/OnbBullet.h"
#include "onboarding/OnbCard.h"
#include "onboarding/OnbGhostButton.h"
#include "onboarding/OnbKbd.h"
#include "onboarding/OnbMeta.h"
#include "onboarding/OnbPrimaryButton.h"
#include "onboarding/OnbProgressBar.h"
#include "onboarding/OnbRadio.h"
#include "onboarding/OnbSecondaryButton.h"
#include "onboarding/OnbSurface.h"
#include "onboarding/OnbTag.h"
#include "onboarding/OnboardingFlow.h"
#include "menubar/MenuFont.h"
#include "menubar/MenuLabel.h"
#include "screens/ScreenCatalog.h"
#include "screens/ScreenStage.h"
#include "speech/ModelDownloadManager.h"

namespace {

using Step = OnboardingState::Step;
const QSize kFlowSize(1040, 720);

enum class Found { nothing, everything, checking };

QFuture<bool> answer(Found found)
{
    if (found == Found::checking) {
        QFutureInterface<bool> pending; // never answers: the checks are still running
        pending.reportStarted();
        return pending.future();
    }
    return QtFuture::makeReadyFuture(found == Found::everything);
}

// The flow over the stage's settings, its checks answering `found`; the
// calendar has a readable file when everything is found, and was asked for
// without success when nothing is.
QWidget *flowAt(ScreenStage &stage, Step step, Found found)
{
    stage.settings().setOllamaBaseURL(QStringLiteral("http://127.0.0.1:9"));
    auto *calendar = new CalendarService(CalendarSettings(stage.defaults()));
    if (found == Found::everything)
        calendar->addSource(QStringLiteral(BREVICANTO_SOURCE_DIR "/tests/data/calendar/one-off.ics"));
    else if (found == Found::nothing)
        calendar->requestAccessIfNeeded();
    OnboardingState::Checks checks{[found] { return answer(found); }, [found] { return answer(found); },
                                   [] { return false; }};
    auto *downloads = new ModelDownloadManager;
    auto *flow = new OnboardingFlow(new OnboardingState(stage.settings(), calendar, checks), *downloads);
    calendar->setParent(flow);
    downloads->setParent(flow);
    while (flow->state().step() != step)
        flow->state().next();
    return flow;
}

const ScreenRegistration kWelcome{"onboarding", "welcome", kFlowSize,
                                  [](ScreenStage &stage) { return flowAt(stage, Step::welcome, Found::everything); }};
const ScreenRegistration kChecking{"onboarding", "permissions-checking", kFlowSize, [](ScreenStage &stage) {
                                       return flowAt(stage, Step::permissions, Found::checking);
                                   }};
const ScreenRegistration kGranted{"onboarding", "permissions-granted", kFlowSize, [](ScreenStage &stage) {
                                      return flowAt(stage, Step::permissions, Found::everything);
                                  }};
const ScreenRegistration kDenied{"onboarding", "permissions-no-sound-server", kFlowSize, [](ScreenStage &stage) {
                                     return flowAt(stage, Step::permissions, Found::nothing);
                                 }};
const ScreenRegistration kReady{"onboarding", "ready", kFlowSize,
                                [](ScreenStage &stage) { return flowAt(stage, Step::ready, Found::everything); }};

// Every control on one page, in each of its looks.
QWidget *controls(ScreenStage &)
{
    auto *page = new OnbSurface({0, PLColorToken::bgWindow, PLColorToken::bgWindow, 0, false});
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto *tags = new QHBoxLayout;
    tags->setSpacing(8);
    tags->addWidget(new OnbTag(QStringLiteral("Required"), OnbTag::Tone::strong));
    tags->addWidget(new OnbTag(QStringLiteral("Optional"), OnbTag::Tone::soft));
    tags->addWidget(new OnbTag(QStringLiteral("Installed"), OnbTag::Tone::ok));
    tags->addWidget(new OnbTag(QStringLiteral("Not found"), OnbTag::Tone::warn));
    tags->addSpacing(16);
    tags->addWidget(new OnbKbd(QStringLiteral("Ctrl")));
    tags->addWidget(new OnbKbd(QStringLiteral("R")));
    tags->addSpacing(16);
    tags->addWidget(new OnbMeta(QStringLiteral("~/.local/share/app.brevicanto.Brevicanto/huggingface")));
    tags->addStretch(1);
    column->addLayout(tags);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(new OnbPrimaryButton(QStringLiteral("Continue"), {{}, QStringLiteral("arrow.right")}, {}));
    buttons->addWidget(
        new OnbPrimaryButton(QStringLiteral("Continue"), {{}, QStringLiteral("arrow.right"), true}, {}));
    buttons->addWidget(new OnbPrimaryButton(QStringLiteral("Start your first meeting"),
                                            {QStringLiteral("record.circle"), {}, false, PLColorToken::rec}, {}));
    buttons->addWidget(new OnbSecondaryButton(QStringLiteral("Grant access"), {}, false, {}));
    buttons->addWidget(new OnbSecondaryButton(QStringLiteral("Refresh"), QStringLiteral("arrow.clockwise"), true, {}));
    buttons->addWidget(new OnbGhostButton(QStringLiteral("Back"), {}));
    buttons->addStretch(1);
    column->addLayout(buttons);

    auto *cards = new QHBoxLayout;
    cards->setSpacing(12);
    for (const bool selected : {true, false}) {
        auto *card = new OnbCard(selected, selected ? std::function<void()>([] {}) : std::function<void()>());
        auto *head = new QHBoxLayout;
        head->setSpacing(8);
        head->addWidget(new OnbRadio(selected));
        head->addWidget(new MenuLabel(selected ? QStringLiteral("Ollama") : QStringLiteral("Set up later"),
                                      MenuFont::system(14, QFont::DemiBold), PLColorToken::ink1));
        head->addStretch(1);
        card->contentLayout()->addLayout(head);
        card->contentLayout()->addWidget(new OnbBullet(
            QStringLiteral("A bullet line that is long enough to wrap onto a second line inside its card.")));
        cards->addWidget(card, 1);
    }
    column->addLayout(cards);

    column->addWidget(new OnbProgressBar(0.42, QStringLiteral("252 / 600 MB")));
    column->addWidget(new OnbProgressBar(1.7, std::nullopt));
    column->addWidget(new OnbProgressBar(-0.5, QStringLiteral("0 MB")));
    auto *brand = new QHBoxLayout;
    brand->setContentsMargins(0, 0, 0, 8);
    brand->addWidget(new OnbBrandMark);
    brand->addStretch(1);
    column->addLayout(brand);
    column->addStretch(1);
    return page;
}

const ScreenRegistration kControls{"onboarding", "controls", {840, 460}, &controls};

} // namespace
