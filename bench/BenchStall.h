#pragma once

// Measuring how long a thread is held up: its own time against the machine's.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

// The calling thread's time on a CPU and its time waiting for one while
// runnable, in nanoseconds.
struct ThreadTimes {
    qint64 running = 0;
    qint64 waiting = 0;
};

// Read without allocating: the measuring itself must not take the
// allocator's locks, which a worker thread may hold.
inline ThreadTimes threadTimes()
{
    const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char text[128] = {};
    const ssize_t length = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (length <= 0)
        return {};
    char *rest = nullptr;
    ThreadTimes times;
    times.running = std::strtoll(text, &rest, 10);
    times.waiting = std::strtoll(rest, nullptr, 10);
    return times;
}

// A thread of its own that sleeps 1 ms at a time, measuring its longest pause
// beyond its run-queue wait as ThreadTimes does for the GUI thread: what the
// machine alone does to a thread (its virtual CPUs held back, say) in the
// same time.
class ControlThread
{
public:
    ControlThread()
        : m_thread([this] {
              QElapsedTimer clock;
              clock.start();
              qint64 last = clock.nsecsElapsed();
              ThreadTimes lastTimes = threadTimes();
              while (!m_stop) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  const qint64 now = clock.nsecsElapsed();
                  const ThreadTimes times = threadTimes();
                  const double stall = (now - last - (times.waiting - lastTimes.waiting)) / 1e6;
                  m_longest = std::max(m_longest.load(), stall);
                  last = now;
                  lastTimes = times;
              }
          })
    {
    }
    ~ControlThread()
    {
        m_stop = true;
        m_thread.join();
    }
    double longestStall() const { return m_longest; }

private:
    std::atomic_bool m_stop = false;
    std::atomic<double> m_longest = 0;
    std::thread m_thread;
};


// The event loop's longest pause while it ran: whole, and without the time
// the thread waited for a free core (what the thread itself spent or was
// blocked on), with the time it ran in that longest stall.
struct LoopPauses {
    double pauseMs = 0;
    double stallMs = 0;
    double stallRunningMs = 0;
};

// Runs the event loop until `done` holds, a 1 ms timer measuring its pauses.
inline LoopPauses runLoopUntil(const std::function<bool()> &done)
{
    LoopPauses out;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    ThreadTimes lastTimes = threadTimes();
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        const ThreadTimes times = threadTimes();
        out.pauseMs = std::max(out.pauseMs, (now - last) / 1e6);
        const double stall = (now - last - (times.waiting - lastTimes.waiting)) / 1e6;
        if (stall > out.stallMs) {
            out.stallMs = stall;
            out.stallRunningMs = (times.running - lastTimes.running) / 1e6;
        }
        last = now;
        lastTimes = times;
        if (done())
            loop.quit();
    });
    tick.start(1);
    loop.exec();
    return out;
}
