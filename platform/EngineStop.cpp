#include "platform/EngineStop.h"

#include <algorithm>
#include <mutex>
#include <vector>

struct EngineStop::Registration::Entry {
    // Held while a function runs, so the service cannot go away under it.
    std::mutex lock;
    bool alive = true;
    Abort abort;
    WaitIdle waitIdle;
};

namespace {

std::mutex g_lock;

std::vector<std::shared_ptr<EngineStop::Registration::Entry>> &entries()
{
    // Never destroyed: registrations held in statics go after it at exit.
    static auto *list = new std::vector<std::shared_ptr<EngineStop::Registration::Entry>>;
    return *list;
}

std::vector<std::shared_ptr<EngineStop::Registration::Entry>> snapshot()
{
    std::lock_guard guard(g_lock);
    return entries();
}

} // namespace

EngineStop::Registration &EngineStop::Registration::operator=(Registration &&other) noexcept
{
    if (this != &other) {
        release();
        m_entry = std::move(other.m_entry);
    }
    return *this;
}

EngineStop::Registration::~Registration()
{
    release();
}

void EngineStop::Registration::release()
{
    if (!m_entry)
        return;
    {
        std::lock_guard guard(g_lock);
        std::erase(entries(), m_entry);
    }
    std::lock_guard guard(m_entry->lock);
    m_entry->alive = false;
    m_entry.reset();
}

EngineStop::Registration EngineStop::add(Abort abort, WaitIdle waitIdle)
{
    auto entry = std::make_shared<Registration::Entry>();
    entry->abort = std::move(abort);
    entry->waitIdle = std::move(waitIdle);
    std::lock_guard guard(g_lock);
    entries().push_back(entry);
    return Registration(entry);
}

void EngineStop::abortAll()
{
    for (const auto &entry : snapshot()) {
        std::lock_guard guard(entry->lock);
        if (entry->alive && entry->abort)
            entry->abort();
    }
}

bool EngineStop::waitAll(QDeadlineTimer deadline)
{
    bool idle = true;
    for (const auto &entry : snapshot()) {
        std::lock_guard guard(entry->lock);
        if (entry->alive && entry->waitIdle && !entry->waitIdle(deadline))
            idle = false;
    }
    return idle;
}
