/*
 * Runs one cancellable wait at a time. A scheduled call cannot be withdrawn, so it shares a flag
 * with this object and does nothing once the flag is set.
 */
#include "sidebar/FolderSpringLoad.h"

#include <QTimer>

FolderSpringLoad::FolderSpringLoad(Scheduler scheduler) : m_schedule(std::move(scheduler))
{
    if (!m_schedule) {
        m_schedule = [](int delay, std::function<void()> fire) {
            QTimer::singleShot(delay, Qt::PreciseTimer, std::move(fire));
        };
    }
}

FolderSpringLoad::~FolderSpringLoad()
{
    if (m_done)
        *m_done = true;
}

void FolderSpringLoad::dropTargetChanged(bool isDropTarget, bool hasContents, bool isExpanded,
                                         std::function<void()> onSpringLoad)
{
    // Set before the reset, which would otherwise drop the flag and leave the old call live.
    if (m_done)
        *m_done = true;
    m_done.reset();
    if (!isDropTarget || !hasContents || isExpanded)
        return;
    auto done = std::make_shared<bool>(false);
    m_done = done;
    m_schedule(kDelayMilliseconds, [done, onSpringLoad = std::move(onSpringLoad)] {
        if (*done)
            return;
        *done = true;
        onSpringLoad();
    });
}

bool FolderSpringLoad::isPending() const
{
    // No flag means that no wait was started since the last change.
    return m_done && !*m_done;
}
