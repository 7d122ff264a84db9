#pragma once

#include <QPointF>

#include "model/TranscriptionStatus.h"

class QPainter;
struct Meeting;

// The mark at the leading edge of a sidebar meeting row, always in an 18 x 18
// square so the titles line up: the red dot with its halo while the meeting
// records, else the state of its transcription (a clock, a small spinner, a
// check mark, a warning triangle). Only the transcription status counts.
class SidebarStatusGlyph
{
public:
    static constexpr qreal kSide = 18;
    static constexpr int kPulseMilliseconds = 1000;

    enum class Mark { recording, pending, transcribing, done, failed };

    static Mark mark(const Meeting &meeting, bool isActiveRecording);
    static Mark mark(TranscriptionStatus status);
    // Whether the mark moves (the halo, the spinner).
    static bool isAnimated(Mark mark) { return mark == Mark::recording || mark == Mark::transcribing; }

    // Draws the mark centred on `centre`. `phase` (0..1) runs once a second
    // while animated: the halo grows to 1.25 and fades out, the spinner turns.
    static void paint(QPainter &painter, const QPointF &centre, Mark mark, qreal phase);
};
