#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUuid>

// One piece of the live transcript of the running recording, with times in
// seconds as the live transcriber reports them. `isFinal` is false while the
// recogniser may still revise the text.
struct LiveTranscriptSegment {
    QUuid id = QUuid::createUuid();
    double startTime = 0;
    double endTime = 0;
    QString text;
    bool isFinal = false;

    bool operator==(const LiveTranscriptSegment &) const = default;
};

inline size_t qHash(const LiveTranscriptSegment &s, size_t seed = 0)
{
    return qHashMulti(seed, s.id, s.startTime, s.endTime, s.text, s.isFinal);
}
