#pragma once

#include <QtGlobal>

#include <functional>

class QNetworkReply;

// How far Qt may read a reply's body ahead of what its reader has taken.
// Qt reads on a thread of its own and hands the bytes over queued, telling
// of them (readyRead, downloadProgress) only once its reader's thread has
// caught up: unlimited, it reads a fast server's endless body hundreds of
// megabytes ahead, and a check of the size as it arrives comes too late.
// Limited, it stops reading there until the body is taken; a reader that
// takes nothing before the end sets the limit a little over the most it
// accepts, and sees a larger body go past that most.
class ReadAheadLimit {
public:
    // What a reader that takes nothing before the end adds to the most it accepts.
    static constexpr qint64 kPastTheMostBytes = 64 * 1024;

    static void apply(QNetworkReply *reply, qint64 bytes);

    // For a reader that takes the body at the end: a body that says it is,
    // or grows, larger than `most` bytes is aborted, `tooLarge` called first.
    static void holdTo(QNetworkReply *reply, qint64 most, std::function<void()> tooLarge);
};
