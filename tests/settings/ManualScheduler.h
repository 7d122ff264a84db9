#pragma once

#include <QList>
#include <QPointer>

#include <algorithm>

#include "settings/DelayScheduler.h"

// A clock the test moves by hand: callbacks run in due order when advance()
// passes their time, never on their own.
class ManualScheduler : public DelayScheduler
{
public:
    void schedule(int milliseconds, QObject *context, std::function<void()> callback) override
    {
        m_pending.append({m_now + milliseconds, m_sequence++, context, std::move(callback)});
    }

    void advance(qint64 milliseconds)
    {
        const qint64 target = m_now + milliseconds;
        for (;;) {
            auto next = std::min_element(m_pending.begin(), m_pending.end(), [](const Pending &a, const Pending &b) {
                return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
            });
            if (next == m_pending.end() || next->due > target)
                break;
            const Pending due = *next;
            m_pending.erase(next);
            m_now = due.due;
            if (due.context)
                due.callback();
        }
        m_now = target;
    }

    qint64 now() const { return m_now; }
    int pendingCount() const { return int(m_pending.size()); }

private:
    struct Pending {
        qint64 due;
        quint64 sequence;
        QPointer<QObject> context;
        std::function<void()> callback;
    };
    QList<Pending> m_pending;
    qint64 m_now = 0;
    quint64 m_sequence = 0;
};
