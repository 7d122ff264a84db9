/*
 * Shows three permission rows and keeps them in step with OnboardingState. A row's button acts on
 * the state or calls one of the supplied links; it does not change the row directly. Instead the
 * state's change signals lead to follow(), which reads the statuses again and updates the rows and
 * the continue button. Control thus runs from click to state to signal to row, and the state must
 * outlive the page, since the page and its handlers hold references to it.
 */
#include "onboarding/OnbStep2Permissions.h"

#include <QPointer>
#include <QVBoxLayout>

#include "integrations/CalendarService.h"
#include "onboarding/OnbBody.h"
#include "onboarding/OnbGhostButton.h"
#include "onboarding/OnbPermissionRow.h"
#include "onboarding/OnbPrimaryButton.h"
#include "onboarding/OnboardingState.h"

namespace {

using Step = OnboardingState::Step;
using Status = OnboardingState::PermissionStatus;

const QString kOpenSoundSettings = QStringLiteral("Open Sound Settings");

// `grantable` is left at its default of true, so an undecided microphone offers a button that runs
// the check.
OnbPermissionRow::Content microphoneContent()
{
    return {QStringLiteral("mic.fill"), QStringLiteral("Microphone"), QStringLiteral("Required"),
            OnbTag::Tone::strong, QStringLiteral("Capture your voice during meetings."),
            QStringLiteral("No microphone could be opened. Connect one, make sure it is not disabled in your "
                           "desktop's sound settings, then come back."),
            kOpenSoundSettings};
}

OnbPermissionRow::Content systemAudioContent()
{
    // The final false marks this row as having nothing to ask for, which is why the constructor
    // gives it an empty grant handler: while undecided it shows the checking note and no button.
    return {QStringLiteral("waveform"), QStringLiteral("System audio"), QStringLiteral("Required"),
            OnbTag::Tone::strong,
            QStringLiteral("Capture the other side of the call (Zoom, Meet, Teams) without joining as a bot."),
            QStringLiteral("The sound server would not let Brevicanto listen to your output. Check that PulseAudio "
                           "or PipeWire is running and an output is selected."),
            kOpenSoundSettings, false};
}

// Its fix lies in the program's own settings, not the desktop's, so the button title differs from
// the other two and goes with links.openCalendarSettings.
OnbPermissionRow::Content calendarContent()
{
    return {QStringLiteral("calendar"), QStringLiteral("Calendar (.ics files and subscriptions)"),
            QStringLiteral("Optional"), OnbTag::Tone::soft,
            QStringLiteral("Detect upcoming meetings and offer to auto-record. Read-only \u2014 events are never "
                           "modified."),
            QStringLiteral("No calendar could be read yet. Add a calendar file or a subscription address in "
                           "Settings \u2192 Calendar."),
            QStringLiteral("Open Settings")};
}

QWidget *calendarTip(QWidget *parent)
{
    return OnbSurface::note({6, PLColorToken::bgSunken, PLColorToken::line2, 0.5, false},
                            {QStringLiteral("info.circle"), 11, 14,
                             QStringLiteral("Skip Calendar if you'd rather start recordings manually. You can grant "
                                            "it later in Settings \u2192 Calendar."),
                             12, 10, 10},
                            parent);
}

} // namespace

OnbStep2Permissions::OnbStep2Permissions(OnboardingState &state, Links links, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    auto *content = new QWidget;
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    m_microphone = new OnbPermissionRow(microphoneContent(), [&state] { state.requestMicrophone(); },
                                        links.openSoundSettings, content);
    m_systemAudio = new OnbPermissionRow(systemAudioContent(), {}, links.openSoundSettings, content);
    m_calendar = new OnbPermissionRow(
        calendarContent(),
        [&state] {
            // Fetched at the click and not at construction, so the handler uses whatever service
            // the state has then; without one the click does nothing.
            CalendarService *calendar = state.calendar();
            if (!calendar)
                return;
            // The answer may arrive after the state is gone. QPointer turns null when its object
            // is destroyed, so a late callback is dropped instead of touching a dead object.
            calendar->requestAccessIfNeeded([guard = QPointer(&state)] {
                if (guard)
                    guard->refreshCalendarStatus();
            });
        },
        links.openCalendarSettings, content);
    rows->addWidget(m_microphone);
    rows->addWidget(m_systemAudio);
    rows->addWidget(m_calendar);
    rows->addSpacing(4);
    rows->addWidget(calendarTip(content));

    auto *back = new OnbGhostButton(QStringLiteral("Back"), [&state] { state.back(); });
    back->setObjectName(QStringLiteral("onboardingBack"));
    m_continue = new OnbPrimaryButton(QStringLiteral("Continue"), {{}, QStringLiteral("arrow.right")},
                                      [&state] { state.next(); });
    m_continue->setObjectName(QStringLiteral("onboardingContinue"));
    m_body = new OnbBody(
        {OnboardingState::stepCaption(Step::permissions, QStringLiteral("Permissions")),
         QStringLiteral("Grant the three things Brevicanto needs."),
         QStringLiteral("Microphone and system audio are required to record. Calendar is optional but recommended "
                        "\u2014 it lets Brevicanto offer to record meetings as they start.")},
        content,
        {OnbBody::footerNote(QStringLiteral("lock.shield"),
                             QStringLiteral("Nothing is asked of you here: Brevicanto checks your devices itself."))},
        {back, m_continue}, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_body);

    // The three signals share one slot. It reads each status afresh, so it doesn't matter which
    // signal fired or in what order they come.
    connect(&state, &OnboardingState::micStatusChanged, this, &OnbStep2Permissions::follow);
    connect(&state, &OnboardingState::systemAudioStatusChanged, this, &OnbStep2Permissions::follow);
    connect(&state, &OnboardingState::calendarStatusChanged, this, &OnbStep2Permissions::follow);
    // Signals report later changes only, so the first fill is done by hand. It must come after the
    // rows and m_continue are created, because follow() uses them unchecked.
    follow();
}

void OnbStep2Permissions::follow()
{
    m_microphone->setStatus(m_state.micStatus());
    m_systemAudio->setStatus(m_state.systemAudioStatus());
    m_calendar->setStatus(m_state.calendarStatus());
    // The microphone alone holds the step back: with it granted and system audio denied, the
    // button is enabled. It is disabled again if the microphone status later leaves granted.
    m_continue->setDisabled(m_state.micStatus() != Status::granted);
}
