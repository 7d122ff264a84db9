/*
 * Turns the state of the set-up into plain display rows, without creating widgets or changing the
 * state. rows() reads the current statuses from OnboardingState and takes the speech model's
 * download status from the caller. The helpers map these to a text and a ready flag, so a row is a
 * snapshot: call rows() again after a change to get fresh ones.
 */
#include "onboarding/OnbReadySummary.h"

#include "design/ModelDownloadTexts.h"
#include "onboarding/OnboardingState.h"

namespace OnbReadySummary {

namespace {

using Status = OnboardingState::PermissionStatus;

// The caller supplies the wording for refused and undecided, since these differ by permission; the
// granted text is shared. Restricted reads the same as denied, and anything but granted leaves the
// row not ready.
Row permission(const QString &symbol, const QString &label, Status status, const QString &denied,
               const QString &undecided)
{
    switch (status) {
    case Status::granted:
        return {symbol, label, QStringLiteral("Granted"), true};
    case Status::denied:
    case Status::restricted:
        return {symbol, label, denied, false};
    case Status::notDetermined:
        break;
    }
    return {symbol, label, undecided, false};
}

// Notes are ready when the engine the setup picks can write them now: the
// server has the chosen model, or the on-device model is in place.
bool notesReady(const OnboardingState &state)
{
    // A detected server decides alone: if its chosen model is missing, the result is false even
    // when the on-device model is available.
    if (state.ollama().kind == OnboardingState::OllamaState::Kind::detected)
        return !state.selectedOllamaModel().isEmpty() && state.isInstalled(state.selectedOllamaModel());
    return state.notesFallback() == OnboardingState::NotesFallback::appleIntelligence
        && state.onDeviceModelAvailable();
}

// The chosen speech model: its name and size once it is on disk; while it is
// not, its name and why it is not ready, as the other rows say theirs.
Row transcriptionRow(DownloadableModel model, const ModelDownloadStatus &status)
{
    const QString name = ModelDownloadTexts::title(model);
    // This text stands for downloaded and also for checking, which therefore shows name and size
    // but still gets no ready flag.
    QString value = name + QStringLiteral(" \u00b7 ") + ModelDownloadTexts::size(model);
    switch (status.kind()) {
    case ModelDownloadStatus::Kind::downloading:
        value = name + QStringLiteral(" \u2014 downloading");
        // At a progress of 0 the text stops at "downloading" instead of adding a figure.
        if (status.progress() > 0)
            value += QStringLiteral(", ") + ModelDownloadTexts::progressText(status.progress());
        break;
    case ModelDownloadStatus::Kind::notDownloaded:
        value = name + QStringLiteral(" \u2014 not downloaded yet, downloads on first use");
        break;
    case ModelDownloadStatus::Kind::error:
        value = name + QStringLiteral(" \u2014 download failed, retry in Settings \u2192 Recording");
        break;
    case ModelDownloadStatus::Kind::checking:
    case ModelDownloadStatus::Kind::downloaded:
        break;
    }
    return {QStringLiteral("waveform.path"), QStringLiteral("Transcription"), value,
            status.kind() == ModelDownloadStatus::Kind::downloaded};
}

} // namespace

QList<Row> rows(const OnboardingState &state, const ModelDownloadStatus &transcription)
{
    const QString soundSettings = QStringLiteral("Not available \u2014 check your sound settings");
    const DownloadableModel model = state.transcriptionChoice();
    // The list order is the order of the rows. For a denied calendar, calendarsAdded() separates
    // calendars that cannot be read from having none at all.
    return {
        permission(QStringLiteral("mic.fill"), QStringLiteral("Microphone"), state.micStatus(), soundSettings,
                   QStringLiteral("Not requested")),
        permission(QStringLiteral("waveform"), QStringLiteral("System audio"), state.systemAudioStatus(), soundSettings,
                   QStringLiteral("Will check on first recording")),
        permission(QStringLiteral("calendar"), QStringLiteral("Calendar"), state.calendarStatus(),
                   state.calendarsAdded() ? QStringLiteral("None readable \u2014 fix in Settings \u2192 Calendar")
                                          : QStringLiteral("None added \u2014 add one in Settings \u2192 Calendar"),
                   QStringLiteral("Skipped")),
        transcriptionRow(model, transcription),
        {QStringLiteral("sparkles"), QStringLiteral("Notes engine"), state.notesEngineSummary(), notesReady(state)},
    };
}

} // namespace OnbReadySummary
