#pragma once

class QThreadPool;

// The pool for work that keeps a core busy from start to end (decoding a
// meeting's tracks for the player, drawing its waveform): one thread per
// core, so a burst of such jobs queues instead of starting a thread each and
// slowing every one of them down, the one the person waits for included.
// Like WaitingWork it is not Qt's global pool, which the raster engine
// needs for its own fills while the GUI thread waits; work that waits on
// something other than a core belongs in WaitingWork, where nothing queues.
// The pool is waited for when the application object goes.
class ComputeWork {
public:
    static QThreadPool &pool();
};
