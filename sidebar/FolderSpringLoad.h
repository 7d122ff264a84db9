#pragma once

#include <functional>
#include <memory>

// The wait before a collapsed folder springs open under a dragged meeting:
// each change of the drop target cancels the pending wait, and a new one
// starts only for a collapsed folder that has contents. A wait that was
// cancelled never fires. The wait runs on a scheduler (a single-shot timer
// on the event loop unless a test gives its own clock).
class FolderSpringLoad
{
public:
    static constexpr int kDelayMilliseconds = 600;
    using Scheduler = std::function<void(int delayMilliseconds, std::function<void()> fire)>;

    explicit FolderSpringLoad(Scheduler scheduler = {});
    // A wait still pending never fires after its owner is gone.
    ~FolderSpringLoad();
    FolderSpringLoad(const FolderSpringLoad &) = delete;
    FolderSpringLoad &operator=(const FolderSpringLoad &) = delete;

    void dropTargetChanged(bool isDropTarget, bool hasContents, bool isExpanded, std::function<void()> onSpringLoad);
    bool isPending() const;

private:
    Scheduler m_schedule;
    // Shared with the scheduled call: set when cancelled or fired.
    std::shared_ptr<bool> m_done;
};
