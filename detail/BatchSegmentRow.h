#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

#include "design/PLColorToken.h"
#include "model/MeetingSpeakerInfo.h"
#include "model/TranscriptSegment.h"

// What a line of a processed meeting's transcript shows and allows: its time,
// its speaker's label in the speaker's colour, its text, the highlight while
// the player is inside it, and whether its label can be renamed. The
// transcript pane's delegate paints it; the pane's list handles its clicks.
struct BatchSegmentRow {
    TranscriptSegment segment;
    // The meeting's speaker list, for the label's colour.
    std::optional<QList<MeetingSpeakerInfo>> meetingSpeakers;
    QUuid meetingId;
    bool isActive = false;

    // The local user: a fixed colour, and a label no row renames.
    static constexpr const char *kLocalSpeaker = "You";

    static constexpr qreal kSpacing = 10;
    static constexpr qreal kTimestampSize = 10.5;
    static constexpr qreal kTimestampMinWidth = 44;
    static constexpr qreal kTimestampTop = 3;
    static constexpr qreal kColumnSpacing = 2;
    static constexpr qreal kLabelSize = 11;
    static constexpr qreal kLabelTracking = 0.5;
    static constexpr qreal kTextSize = 12.5;
    static constexpr qreal kTextLineSpacing = 2;
    static constexpr qreal kPaddingH = 4;
    static constexpr qreal kPaddingV = 6;
    static constexpr qreal kRadius = 6;
    static constexpr qreal kActiveFillOpacity = 0.6;
    static constexpr qreal kActiveBarWidth = 2;

    QString timestampText() const;
    PLColorToken timestampColor() const { return isActive ? PLColorToken::ink1 : PLColorToken::ink3Text; }
    PLColorToken textColor() const { return isActive ? PLColorToken::ink1 : PLColorToken::ink2; }
    // The label line shows only for a segment with a speaker label.
    bool hasLabel() const { return segment.speaker.has_value(); }
    // The speaker's label as shown: upper case.
    QString labelText() const;
    // "You" in spk1; otherwise the palette colour of the first speaker entry
    // with the segment's profile id; spk4 when there is none.
    PLColorToken speakerColor() const;
    // A tap on the label opens the rename popover only for a segment with a
    // profile id whose speaker is not the local user.
    bool canRename() const;

    // The name a rename saves: the text without white space at either end;
    // none when nothing is left.
    static std::optional<QString> renamedName(const QString &text);
};
