/*
 * Derives the texts, label colour and rename rules of a transcript line from its segment and the
 * meeting's speakers, without keeping any results.
 */
#include "detail/BatchSegmentRow.h"

#include "design/PLColor.h"
#include "model/Transcript.h"

QString BatchSegmentRow::timestampText() const
{
    return Transcript::timestamp(segment.startTime);
}

QString BatchSegmentRow::labelText() const
{
    // A missing speaker gives an empty string.
    return segment.speaker.value_or(QString()).toUpper();
}

PLColorToken BatchSegmentRow::speakerColor() const
{
    if (segment.speaker == QLatin1String(kLocalSpeaker))
        return PLColorToken::spk1;
    if (segment.speakerProfileId && meetingSpeakers) {
        for (const MeetingSpeakerInfo &speaker : *meetingSpeakers) {
            // The index wraps round the six palette colours: 7 becomes 1, the same colour as index
            // 1.
            if (speaker.id == *segment.speakerProfileId)
                return PLColor::speakerToken(int(speaker.colorIndex % 6));
        }
    }
    return PLColorToken::spk4;
}

bool BatchSegmentRow::canRename() const
{
    // The profile id alone is not enough, since a local user's segment may carry one too.
    return segment.speakerProfileId.has_value() && segment.speaker != QLatin1String(kLocalSpeaker);
}

std::optional<QString> BatchSegmentRow::renamedName(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}
