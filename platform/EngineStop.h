#pragma once

#include <QDeadlineTimer>

#include <functional>
#include <memory>

// Work on engine threads (speech, speakers, the on-device language model)
// that has to end before the process does: exit() tears down the engines'
// libraries under a thread still computing in them. Each service that runs
// such work registers for its lifetime how to stop it and how to wait for
// its threads; quitting asks all of them to stop, then waits.
class EngineStop
{
public:
    // Asks the work under way, and all work to come, to stop at its next
    // check. Called on the GUI thread; must not block.
    using Abort = std::function<void()>;
    // Blocks until the work's threads are idle or the deadline passes; true
    // when idle. Called on a helper thread.
    using WaitIdle = std::function<bool(QDeadlineTimer deadline)>;

    // Unregisters on destruction (waiting out a call to its functions).
    class Registration
    {
    public:
        Registration() = default;
        Registration(Registration &&) noexcept = default;
        Registration &operator=(Registration &&) noexcept;
        ~Registration();

        struct Entry; // EngineStop's own record of the service

    private:
        friend class EngineStop;
        explicit Registration(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}
        void release();
        std::shared_ptr<Entry> m_entry;
    };

    [[nodiscard]] static Registration add(Abort abort, WaitIdle waitIdle);

    // Quitting: every registered service stops its work.
    static void abortAll();
    // Whether every registered service's threads became idle by the deadline.
    static bool waitAll(QDeadlineTimer deadline);
};
