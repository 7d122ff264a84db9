/*
 * Holds the onboarding choices and check results in memory, announces each change by a signal, and
 * copies the choices to the settings in finish(). Setters go through assign(), which stays silent
 * when the value is the same. The Ollama and audio checks are asynchronous: their continuations
 * store the answer through the same setters, while the calendar is read directly. Step moves and
 * captions both build on visibleSteps(), which is worked out anew on each call, so the numbering
 * follows whether Claude is present.
 */
#include "onboarding/OnboardingState.h"

#include "audio/AudioRecorder.h"
#include "audio/SystemAudioRecorder.h"
#include "integrations/CalendarService.h"
#include "integrations/ClaudeDesktopConnector.h"
#include "model/AppSettings.h"
#include "notes_engines/OllamaProvider.h"
#include "notes_engines/OllamaTestedModels.h"
#include "platform/FutureContinuation.h"
#include "speech/OnDeviceLanguageModel.h"

namespace {

using PermissionStatus = OnboardingState::PermissionStatus;

// Turns a finished check into a status. The test for a result comes first because result() may
// only be read when there is one.
PermissionStatus checkResult(const QFuture<bool> &future)
{
    // A check that could not run says nothing either way.
    if (future.isCanceled() || future.resultCount() == 0)
        return PermissionStatus::notDetermined;
    return future.result() ? PermissionStatus::granted : PermissionStatus::denied;
}

// A missing calendar service and an undecided one give the same answer, so callers need no null
// check.
PermissionStatus calendarPermission(const CalendarService *calendar)
{
    if (!calendar)
        return PermissionStatus::notDetermined;
    switch (calendar->authStatus()) {
    case CalendarService::AuthStatus::FullAccess:
        return PermissionStatus::granted;
    case CalendarService::AuthStatus::Denied:
        return PermissionStatus::denied;
    case CalendarService::AuthStatus::NotDetermined:
        break;
    }
    return PermissionStatus::notDetermined;
}

} // namespace

// The audio checks return futures, while the two model checks answer at once. Eligibility excludes
// only deviceNotEligible, so a model that is not ready yet can be eligible without being
// available.
OnboardingState::Checks OnboardingState::Checks::system()
{
    return {&AudioRecorder::requestMicrophonePermission, &SystemAudioRecorder::requestSystemAudioAccess,
            [] { return OnDeviceLanguageModel::readiness() == LanguageModelAvailability::Status::available; },
            [] {
                return OnDeviceLanguageModel::shared()->availability().status
                    != LanguageModelAvailability::Status::deviceNotEligible;
            }};
}

// Starting values go straight into the members, so no change signals are sent. A backend other
// than parakeet starts as whisper, and an empty stored Ollama model is replaced by the first
// tested one, which needs that list to be non-empty.
OnboardingState::OnboardingState(AppSettings &settings, CalendarService *calendar, Checks checks, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_calendar(calendar)
    , m_checks(std::move(checks))
    , m_calendarStatus(calendarPermission(calendar))
    , m_calendarsAdded(calendar && !calendar->sources().isEmpty())
    , m_transcriptionChoice(settings.transcriptionBackend() == TranscriptionBackend::parakeet
                                ? DownloadableModel::parakeet
                                : DownloadableModel::whisper)
    , m_selectedOllamaModel(settings.ollamaModel().isEmpty() ? OllamaTestedModels::ids().constFirst()
                                                            : settings.ollamaModel())
{
    // A calendar added or removed elsewhere (the settings window) shows here
    // at once, also when access stays denied (none of them readable).
    if (m_calendar) {
        // Either signal re-reads both the status and whether calendars were added; assign() then
        // announces just what really changed.
        connect(m_calendar, &CalendarService::sourcesChanged, this, &OnboardingState::refreshCalendarStatus);
        connect(m_calendar, &CalendarService::authStatusChanged, this, &OnboardingState::refreshCalendarStatus);
    }
}

// Stores the value before emitting, so slots that read the state back see the new one. Returning
// early on an equal value also stops a slot that sets the same value again from looping.
template <typename T, typename Signal>
static void assign(OnboardingState *state, T &field, const T &value, Signal changed)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT(state->*changed)();
}

void OnboardingState::setStep(Step step)
{
    assign(this, m_step, step, &OnboardingState::stepChanged);
}

void OnboardingState::setMicStatus(PermissionStatus status)
{
    assign(this, m_micStatus, status, &OnboardingState::micStatusChanged);
}

void OnboardingState::setSystemAudioStatus(PermissionStatus status)
{
    assign(this, m_systemAudioStatus, status, &OnboardingState::systemAudioStatusChanged);
}

void OnboardingState::setCalendarStatus(PermissionStatus status)
{
    assign(this, m_calendarStatus, status, &OnboardingState::calendarStatusChanged);
}

void OnboardingState::setTranscriptionChoice(DownloadableModel model)
{
    assign(this, m_transcriptionChoice, model, &OnboardingState::transcriptionChoiceChanged);
}

// An empty name is accepted: notesEngineSummary() then says "model not set" and finish() leaves
// the stored model alone.
void OnboardingState::setSelectedOllamaModel(const QString &name)
{
    assign(this, m_selectedOllamaModel, name, &OnboardingState::selectedOllamaModelChanged);
}

void OnboardingState::setNotesFallback(NotesFallback fallback)
{
    assign(this, m_notesFallback, fallback, &OnboardingState::notesFallbackChanged);
}

// Equality covers the kind and the list of names, so a repeated detection with the same answer
// does not emit ollamaChanged.
void OnboardingState::setOllama(const OllamaState &state)
{
    assign(this, m_ollama, state, &OnboardingState::ollamaChanged);
}

// Without the assistant step, notes is at index 3 of 6 and next() goes to index 4, privacy. At
// ready, index 5, the test 6 < 6 fails and nothing moves.
void OnboardingState::next()
{
    const QList<Step> steps = visibleSteps();
    const qsizetype i = steps.indexOf(m_step);
    if (i >= 0 && i + 1 < steps.size())
        setStep(steps.at(i + 1));
}

void OnboardingState::back()
{
    const QList<Step> steps = visibleSteps();
    const qsizetype i = steps.indexOf(m_step);
    // One test covers both the first step (0) and a step that is no longer visible (-1).
    if (i > 0)
        setStep(steps.at(i - 1));
}

// A detected server is enough whatever the fallback says. While detection is still running, the
// answer rests on the fallback, just as when no server was found.
bool OnboardingState::canContinueFromNotes() const
{
    if (m_ollama.kind == OllamaState::Kind::detected)
        return true;
    if (m_notesFallback != NotesFallback::appleIntelligence)
        return false;
    return onDeviceModelAvailable();
}

// A check that is not set counts as unavailable here, the opposite of onDeviceModelEligible().
bool OnboardingState::onDeviceModelAvailable() const
{
    return m_checks.onDeviceModel && m_checks.onDeviceModel();
}

bool OnboardingState::onDeviceModelEligible() const
{
    return !m_checks.onDeviceEligible || m_checks.onDeviceEligible();
}

void OnboardingState::detectOllama()
{
    // The previous answer stays up while the server is asked.
    continueOn(this, OllamaProvider::listModels(m_settings.ollamaBaseURL(), kOllamaTimeoutSeconds),
               [this](const QFuture<QStringList> &future) {
                   // A request without a result and a server that lists no models both end up as
                   // missing, so a detected state from here has at least one name.
                   const QStringList names = future.resultCount() > 0 ? future.result() : QStringList();
                   // Stored before the finished signal, so its listeners read the new answer; that
                   // signal is sent even if the answer is unchanged.
                   setOllama(names.isEmpty() ? OllamaState::missing() : OllamaState::detected(names));
                   Q_EMIT ollamaDetectionFinished();
               });
}

bool OnboardingState::isInstalled(const QString &name) const
{
    if (m_ollama.kind != OllamaState::Kind::detected)
        return false;
    // The colon limits the prefix match to tags of the same model: "abc" matches "abc:latest" but
    // not "abc2:latest".
    const QString tagged = name + u':';
    return std::any_of(m_ollama.installed.begin(), m_ollama.installed.end(),
                       [&](const QString &installed) { return installed == name || installed.startsWith(tagged); });
}

// Tests the same conditions in the same order as finish(), so the text matches the provider that
// will be written; keep the two in step.
QString OnboardingState::notesEngineSummary() const
{
    if (m_ollama.kind == OllamaState::Kind::detected)
        return QStringLiteral("Ollama \u00b7 ")
            + (m_selectedOllamaModel.isEmpty() ? QStringLiteral("model not set") : m_selectedOllamaModel);
    if (m_notesFallback == NotesFallback::appleIntelligence && onDeviceModelAvailable())
        return QStringLiteral("Phi-3.5 Mini \u00b7 on-device");
    return QStringLiteral("Skipped \u2014 set up later");
}

void OnboardingState::finish()
{
    switch (m_transcriptionChoice) {
    case DownloadableModel::whisper:
        m_settings.setTranscriptionBackend(TranscriptionBackend::whisper);
        break;
    case DownloadableModel::parakeet:
        m_settings.setTranscriptionBackend(TranscriptionBackend::parakeet);
        break;
    // These are not transcription backends, so the stored backend stays as it was.
    case DownloadableModel::diarization:
    case DownloadableModel::languageModel:
        break;
    }
    // A detected server wins over the fallback. If neither applies, the provider in the settings
    // is left untouched.
    if (m_ollama.kind == OllamaState::Kind::detected) {
        m_settings.setProvider(LLMProvider::ollama);
        if (!m_selectedOllamaModel.isEmpty())
            m_settings.setOllamaModel(m_selectedOllamaModel);
    } else if (m_notesFallback == NotesFallback::appleIntelligence && onDeviceModelAvailable()) {
        m_settings.setProvider(LLMProvider::appleFoundation);
    }
    // Written last, so whatever reacts to completion finds the choices already in the settings.
    m_settings.setOnboardingCompleted(true);
}

void OnboardingState::refreshPermissions()
{
    requestMicrophone();
    checkSystemAudio();
    refreshCalendarStatus();
}

void OnboardingState::refreshCalendarStatus()
{
    // Updated before the status, so a slot on calendarStatusChanged can already use
    // calendarsAdded() to tell the two meanings of "denied" apart.
    assign(this, m_calendarsAdded, m_calendar && !m_calendar->sources().isEmpty(),
           &OnboardingState::calendarsAddedChanged);
    setCalendarStatus(calendarPermission(m_calendar));
}

// With no check set, nothing happens and micCheckFinished is not sent either.
void OnboardingState::requestMicrophone()
{
    if (!m_checks.microphone)
        return;
    // Overlapping checks each store their own answer when they end.
    continueOn(this, m_checks.microphone(), [this](const QFuture<bool> &future) {
        // The status is set first, so listeners to micCheckFinished see the result, even one equal
        // to the last.
        setMicStatus(checkResult(future));
        Q_EMIT micCheckFinished();
    });
}

// Has no finished signal of its own: a check that confirms the old status passes unnoticed.
void OnboardingState::checkSystemAudio()
{
    if (!m_checks.systemAudio)
        return;
    continueOn(this, m_checks.systemAudio(),
               [this](const QFuture<bool> &future) { setSystemAudioStatus(checkResult(future)); });
}

QList<OnboardingState::Step> OnboardingState::visibleSteps()
{
    const bool assistant = ClaudeDesktopConnector::isClaudePresent();
    QList<Step> steps;
    for (Step step : {Step::welcome, Step::permissions, Step::transcribe, Step::notes, Step::assistant, Step::privacy,
                      Step::ready}) {
        if (step != Step::assistant || assistant)
            steps.append(step);
    }
    return steps;
}

// Privacy is number 6 while the assistant step is visible and number 5 without it.
int OnboardingState::stepNumber(Step step)
{
    const qsizetype i = visibleSteps().indexOf(step);
    return i < 0 ? 1 : int(i) + 1;
}

// A title that is given but empty still adds the separator; only an absent one leaves it out.
QString OnboardingState::stepCaption(Step step, const std::optional<QString> &title)
{
    QString caption = QStringLiteral("Step %1 of %2").arg(stepNumber(step)).arg(visibleSteps().size());
    if (title)
        caption += QStringLiteral(" \u00b7 ") + *title;
    return caption;
}
