/*
 * Derives a live line's time text and text colour from its segment on demand.
 */
#include "detail/LiveSegmentRow.h"

#include "model/Transcript.h"

QString LiveSegmentRow::timestampText() const
{
    return Transcript::timestamp(segment.startTime);
}

PLColorToken LiveSegmentRow::textColor() const
{
    return segment.isFinal ? PLColorToken::ink1 : PLColorToken::ink3Text;
}
