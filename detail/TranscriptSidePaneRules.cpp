// The rules of TranscriptSidePane over plain values: what the header counts,
// which lines the find text and the speaker filter keep, which line is under
// the playhead and what an empty list says.
#include "detail/TranscriptSidePane.h"

#include "detail/NotesHeroPane.h"
#include "detail/SpeakersPill.h"

// Uses the notes pane's test, so both panes agree on which meeting is live.
bool TranscriptSidePane::isLiveMeeting(const AppState &state, const QUuid &meetingId)
{
    return NotesHeroPane::isLiveMeeting(state, meetingId);
}

QString TranscriptSidePane::countsLabel(const Meeting &meeting)
{
    const qsizetype lines = meeting.transcript ? meeting.transcript->segments.size() : 0;
    // Without lines the label is empty even when a speaker count is known. With 42 lines, 3
    // speakers give "42 lines · 3 spk" and 0 speakers give "42 lines".
    if (lines == 0)
        return {};
    const int speakers = speakersCounted(meeting);
    if (speakers > 0)
        return tr("%n lines", nullptr, int(lines)) + QStringLiteral(" · %1 spk").arg(speakers);
    return tr("%n lines", nullptr, int(lines));
}

int TranscriptSidePane::speakersCounted(const Meeting &meeting)
{
    // A named count of 0 is false here and falls through to the detected count: 0 named and 3
    // detected give 3.
    if (const int named = SpeakersPill::namedSpeakerCount(meeting))
        return named;
    return meeting.speakerCount.value_or(0);
}

std::optional<QStringList> TranscriptSidePane::transcriptSpeakers(const Meeting &meeting)
{
    // No transcript gives nullopt, while a transcript whose lines carry no labels gives an empty
    // list.
    if (!meeting.transcript)
        return std::nullopt;
    QStringList labels;
    QSet<QString> seen;
    for (const TranscriptSegment &segment : meeting.transcript->segments) {
        // The set makes the repeat check quick and the list keeps the order: "Speaker 2", "Speaker
        // 1", "Speaker 2" gives "Speaker 2", "Speaker 1".
        if (!segment.speaker || segment.speaker->isEmpty() || seen.contains(*segment.speaker))
            continue;
        seen.insert(*segment.speaker);
        labels.append(*segment.speaker);
    }
    return labels;
}

QString TranscriptSidePane::normalisedQuery(const QString &query)
{
    // Callers lower-case the text they search as well, so matching ignores case. " Budget "
    // becomes "budget", and a query of spaces alone becomes empty.
    return query.trimmed().toLower();
}

QList<LiveTranscriptSegment> TranscriptSidePane::filteredLiveSegments(const QList<LiveTranscriptSegment> &live,
                                                                      const QString &query)
{
    const QString needle = normalisedQuery(query);
    if (needle.isEmpty())
        return live;
    QList<LiveTranscriptSegment> kept;
    for (const LiveTranscriptSegment &segment : live) {
        if (segment.text.toLower().contains(needle))
            kept.append(segment);
    }
    return kept;
}

std::optional<QList<TranscriptSegment>> TranscriptSidePane::filteredSegments(const Meeting &meeting,
                                                                             const QString &query,
                                                                             const QSet<QString> &hiddenSpeakers)
{
    if (!meeting.transcript)
        return std::nullopt;
    const QString needle = normalisedQuery(query);
    const QList<TranscriptSegment> &all = meeting.transcript->segments;
    // Nothing to filter by, so the list is returned as it is, without the loop.
    if (needle.isEmpty() && hiddenSpeakers.isEmpty())
        return all;
    QList<TranscriptSegment> kept;
    for (const TranscriptSegment &segment : all) {
        // Checked before the find text, so a hidden speaker's line stays out even when it matches.
        // A line without a label cannot be hidden.
        if (segment.speaker && hiddenSpeakers.contains(*segment.speaker))
            continue;
        // A match in either the text or the speaker label keeps the line, so "speaker 2" finds
        // that speaker's lines whatever they say.
        if (!needle.isEmpty() && !segment.text.toLower().contains(needle)
            && !(segment.speaker && segment.speaker->toLower().contains(needle)))
            continue;
        kept.append(segment);
    }
    return kept;
}

bool TranscriptSidePane::isActiveLine(const TranscriptSegment &segment, std::optional<double> playerTime)
{
    return playerTime && segment.startTime <= *playerTime && *playerTime < segment.endTime;
}

TranscriptSidePane::Placeholder TranscriptSidePane::placeholderFor(const Meeting &meeting, bool hasLines)
{
    if (hasLines)
        return Placeholder::none;
    // There are lines but the filters kept none. Checked before the status, so a meeting with an
    // earlier transcript says this even while it is being transcribed again.
    if (meeting.transcript && !meeting.transcript->segments.isEmpty())
        return Placeholder::noMatches;
    switch (meeting.transcriptionStatus) {
    case TranscriptionStatus::transcribing:
        return Placeholder::transcribing;
    case TranscriptionStatus::failed:
        return Placeholder::failed;
    default:
        return Placeholder::noTranscript;
    }
}

QString TranscriptSidePane::placeholderText(const Meeting &meeting, Placeholder placeholder)
{
    switch (placeholder) {
    case Placeholder::none:
        return {};
    case Placeholder::noMatches:
        return QString::fromUtf8(kNoMatches);
    case Placeholder::transcribing:
        return QString::fromUtf8(kTranscribing);
    case Placeholder::failed:
        // The stored error takes precedence; the general text stands in only when none is set.
        return meeting.transcriptionError.value_or(QString::fromUtf8(kTranscriptionFailed));
    case Placeholder::noTranscript:
        return QString::fromUtf8(kNoTranscript);
    }
    return {};
}

bool TranscriptSidePane::showsSpeakerCountRow(const Meeting &meeting)
{
    // Both parts are needed: a known count and a diarization that has ended, failed ones included.
    // The row is hidden while diarization runs.
    return meeting.speakerCount
        && (meeting.diarizationStatus == DiarizationStatus::done
            || meeting.diarizationStatus == DiarizationStatus::failed);
}

bool TranscriptSidePane::showsDiarizing(const Meeting &meeting, bool live)
{
    return !live && meeting.diarizationStatus == DiarizationStatus::diarizing;
}
