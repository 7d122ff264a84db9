#pragma once

#include <QString>

#include <cstdint>

// The launch repair of one audio file of a recording that a crash, a kill
// or a power cut ended: a fragmented file whose last fragment was cut short
// (or is followed by zeros) is refused by FFmpeg whole, though every fragment
// before it is complete. Such a file is cut back to its complete fragments,
// so that any player opens it again.
//
// Only then: a file FFmpeg opens (it plays what it has), one that is not made
// of fragments, or one whose complete fragments hold no audio is left exactly
// as it is. Reads the whole file's fragment headers: a worker's job for a
// long recording.
class TrackRepair
{
public:
    enum class Outcome { leftAsItIs, cutBack, failed };
    struct Result {
        Outcome outcome = Outcome::leftAsItIs;
        int64_t bytesBefore = 0;
        int64_t bytesAfter = 0;
        QString error; // why the cut failed
    };

    static Result repair(const QString &path);

    // Whether the file holds no audio at all: empty (the recorders create
    // their files at the start and write the header with the first sound),
    // or an MP4 header with no fragment begun after it. A file with any audio
    // in it, readable or not, holds some.
    static bool holdsNoAudio(const QString &path);
};
