/*
 * Works out which banners and rows a meeting gets from its stored statuses and error texts,
 * keeping no state of its own. The entry point fills one value from the predicates below it, and
 * these build on each other: the empty hint first asks whether the strip or the insights banner
 * applies and gives way to both.
 */
#include "detail/NotesPaneStatus.h"

#include "model/LLMProvider.h"

NotesPaneStatus NotesPaneStatus::of(const Meeting &meeting, bool isLiveMeeting, bool hasSystemAudioError)
{
    NotesPaneStatus status;
    status.systemAudioBanner = isLiveMeeting && hasSystemAudioError;
    status.deviceChangeBanner = meeting.hadAudioDeviceChange;
    // A finished transcription keeps an error text only to say it left a track out.
    if (meeting.transcriptionStatus == TranscriptionStatus::done && meeting.transcriptionError
        && !meeting.transcriptionError->isEmpty())
        status.leftOutTrack = meeting.transcriptionError;
    status.cloudProviderName = cloudProviderNameOf(meeting);
    status.insightsBanner = showsInsightsBanner(meeting);
    status.emptyHint = showsEmptyHint(meeting, isLiveMeeting);
    status.autoSavedRow = isLiveMeeting;
    // While recording, the strip stays off whatever the statuses say, so it never appears together
    // with the auto-saved row.
    status.pipelineStrip = !isLiveMeeting && showsPipelineStrip(meeting);
    return status;
}

bool NotesPaneStatus::showsPipelineStrip(const Meeting &m)
{
    // Pending insights count only once transcription is done and no insights exist; a meeting that
    // already has some does not show the strip for that reason.
    return m.transcriptionStatus == TranscriptionStatus::transcribing
        || m.diarizationStatus == DiarizationStatus::diarizing || m.insightsStatus == InsightsStatus::generating
        || m.transcriptionStatus == TranscriptionStatus::pending
        || (m.transcriptionStatus == TranscriptionStatus::done && m.insightsStatus == InsightsStatus::pending
            && !m.insights);
}

bool NotesPaneStatus::showsInsightsBanner(const Meeting &m)
{
    // The error text alone is not enough: one still stored while insights are generating shows no
    // banner.
    return m.transcriptionStatus == TranscriptionStatus::done && m.insightsError && !m.insightsError->isEmpty()
        && (m.insightsStatus == InsightsStatus::failed || m.insightsStatus == InsightsStatus::skipped);
}

bool NotesPaneStatus::showsEmptyHint(const Meeting &m, bool isLiveMeeting)
{
    // Skipped insights with an error text get the banner, those without one get this hint.
    return !isLiveMeeting && !showsPipelineStrip(m) && m.transcriptionStatus == TranscriptionStatus::done
        && !m.insights && !showsInsightsBanner(m) && m.insightsStatus == InsightsStatus::skipped;
}

std::optional<QString> NotesPaneStatus::cloudProviderNameOf(const Meeting &meeting)
{
    // With no provider stored the optional stays empty, equals neither engine below, and no name
    // results.
    const std::optional<LLMProvider> provider =
        meeting.insightsProvider ? llmProviderFromRawValue(*meeting.insightsProvider) : std::nullopt;
    if (provider == LLMProvider::openAI)
        return QStringLiteral("OpenAI");
    if (provider == LLMProvider::anthropic)
        return QStringLiteral("Anthropic");
    return std::nullopt;
}
