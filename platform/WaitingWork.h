#pragma once

class QThreadPool;

// The pool for work that waits: on a model being loaded or downloaded, on a
// lock, on the sound server's or the network's reply, on a slow disk. Such
// work never goes to Qt's global thread pool, which Qt keeps for its own
// short jobs: the raster engine splits a large fill across that pool and
// waits for it on the GUI thread, so a global pool held by waiting work
// freezes the window. Here every job gets a thread of its own (a wait costs
// a thread, not a core) and never queues behind another wait; idle threads
// end after half a minute. The pool is waited for when the application
// object goes, as Qt waits for its global one.
class WaitingWork {
public:
    static QThreadPool &pool();
};
