#pragma once

#include <QHash>
#include <QString>
#include <QUuid>

#include <cmath>

#include "speech/SpeechText.h"

// One result of the live transcript: a provisional ("volatile") reading of
// the utterance being heard, or the final text of one that ended. Every
// result is a new segment with a new id, even for the same stretch of speech.
struct LiveSegment {
    QUuid id;
    double startTime = 0; // seconds from the first frame the mix bus yielded
    double endTime = 0;
    QString text;
    bool isFinal = false;

    bool operator==(const LiveSegment &) const = default;

    // A segment for a result: a fresh id, non-finite times as 0, the text
    // trimmed of spaces and tabs (not line breaks) at both ends.
    static LiveSegment make(double start, double end, const QString &text, bool isFinal)
    {
        auto finite = [](double t) { return std::isfinite(t) ? t : 0.0; };
        return {QUuid::createUuid(), finite(start), finite(end), trimSpacesAndTabs(text), isFinal};
    }
};

inline size_t qHash(const LiveSegment &segment, size_t seed = 0)
{
    return qHashMulti(seed, segment.id, segment.startTime, segment.endTime, segment.text, segment.isFinal);
}
