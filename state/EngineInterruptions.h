#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>

class DefaultsStore;

// Engine work for a meeting that the program's end can cut off, counted
// across launches: the work under way is marked in the defaults file while
// the engine does it, and each launch counts a cut-off mark left by the run
// before. Work that keeps ending the program (a crash in an engine, an
// out-of-memory kill of one that runs inside the program) is given up on
// after a few launches instead of being started again at every one.
//
// Both lists hold meeting ids: the marks once per piece of work under way,
// the counts once per launch that found the meeting's work cut off.
// GUI thread only.
class EngineInterruptions
{
public:
    struct Keys {
        const char *underWay;
        const char *interrupted;
    };

    // Cut-off launches a meeting's work may take and still be resumed; the next one gives up.
    static constexpr int kMostInterruptions = 2;

    // Reads what the run before left; once per launch, before any work starts.
    EngineInterruptions(DefaultsStore &defaults, Keys keys);

    // For a meeting whose unfinished work is about to be resumed: whether
    // that work was cut off while under way once too often, and is not to be
    // resumed. Otherwise the cut-off is counted. Work that was only waiting
    // its turn keeps the count it had.
    bool givesUp(const QUuid &meetingId);
    // Keeps the counts of the meetings asked about (the others' work is over)
    // and drops the marks the run before left.
    void save();

    // The engine has begun or ended one piece of the meeting's work.
    static void markUnderWay(DefaultsStore &defaults, Keys keys, const QUuid &meetingId, bool underWay);

private:
    DefaultsStore &m_defaults;
    Keys m_keys;
    QStringList m_cutOff;
    QStringList m_earlier;
    QStringList m_counted;
};
