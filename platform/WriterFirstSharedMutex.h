#pragma once

#include <condition_variable>
#include <mutex>

// A shared mutex whose writers go first: once a writer waits, readers that
// come later wait behind it, so a writer waits only for the readers already
// inside. std::shared_mutex on glibc prefers readers instead: readers that
// overlap without a gap (two threads decoding one after the other) keep a
// writer out for as long as they run. Meant for rare, short writers;
// not recursive (a reader that takes it again while a writer waits would
// wait for itself). Works with std::shared_lock and std::unique_lock.
class WriterFirstSharedMutex {
public:
    void lock()
    {
        std::unique_lock guard(m_mutex);
        ++m_waitingWriters;
        m_changed.wait(guard, [this] { return !m_writing && m_readers == 0; });
        --m_waitingWriters;
        m_writing = true;
    }

    void unlock()
    {
        {
            std::lock_guard guard(m_mutex);
            m_writing = false;
        }
        m_changed.notify_all();
    }

    void lock_shared()
    {
        std::unique_lock guard(m_mutex);
        m_changed.wait(guard, [this] { return !m_writing && m_waitingWriters == 0; });
        ++m_readers;
    }

    bool try_lock_shared()
    {
        std::lock_guard guard(m_mutex);
        if (m_writing || m_waitingWriters > 0)
            return false;
        ++m_readers;
        return true;
    }

    void unlock_shared()
    {
        bool last = false;
        {
            std::lock_guard guard(m_mutex);
            last = --m_readers == 0;
        }
        if (last)
            m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_readers = 0;
    int m_waitingWriters = 0;
    bool m_writing = false;
};
