#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// Jobs that keep their worker thread busy until released (at the latest when
// this goes), so that a test can look at what happens while work waits for
// that thread. A job that starts after the release returns at once.
class HeldJobs {
public:
    HeldJobs() : m_state(std::make_shared<State>()) {}
    ~HeldJobs() { release(); }
    HeldJobs(const HeldJobs &) = delete;
    HeldJobs &operator=(const HeldJobs &) = delete;

    // A job to run on each thread to hold.
    std::function<void()> job() const
    {
        return [state = m_state] {
            std::unique_lock lock(state->mutex);
            state->changed.wait(lock, [&state] { return state->released; });
        };
    }

    void release()
    {
        {
            const std::lock_guard lock(m_state->mutex);
            m_state->released = true;
        }
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
    };
    std::shared_ptr<State> m_state;
};
