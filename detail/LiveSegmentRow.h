#pragma once

#include <QString>

#include "design/PLColorToken.h"
#include "state/LiveTranscriptSegment.h"

// What a line of the live transcript shows: the time it began and its text,
// dim while the recogniser may still revise it. The transcript pane's
// delegate paints it.
struct LiveSegmentRow {
    LiveTranscriptSegment segment;

    static constexpr qreal kSpacing = 8;
    static constexpr qreal kPaddingV = 2;
    static constexpr qreal kTimestampSize = 11;
    static constexpr qreal kTimestampWidth = 44;

    QString timestampText() const;
    PLColorToken timestampColor() const { return PLColorToken::ink4Text; }
    PLColorToken textColor() const;
};
