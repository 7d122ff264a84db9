#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>

// Lock-free single-producer/single-consumer ring of trivially copyable items.
// Storage is allocated once at construction, so push and pop never allocate:
// the producer side is safe to call from a real-time audio callback.
template <typename T>
class SpscRing {
public:
    explicit SpscRing(std::size_t capacity)
        : m_capacity(std::max<std::size_t>(capacity, 1)), m_items(new T[m_capacity]()) {}

    SpscRing(const SpscRing &) = delete;
    SpscRing &operator=(const SpscRing &) = delete;

    std::size_t capacity() const { return m_capacity; }

    // Producer side: free room at this moment (it only grows until the next push).
    std::size_t writable() const
    {
        return m_capacity - (m_head.load(std::memory_order_relaxed) - m_tail.load(std::memory_order_acquire));
    }

    // Consumer side: items ready at this moment.
    std::size_t readable() const
    {
        return m_head.load(std::memory_order_acquire) - m_tail.load(std::memory_order_relaxed);
    }

    // Pushes all `count` items or none; returns whether they fitted.
    bool push(const T *items, std::size_t count)
    {
        if (count > writable())
            return false;
        const std::size_t head = m_head.load(std::memory_order_relaxed);
        copyIn(head % m_capacity, items, count);
        m_head.store(head + count, std::memory_order_release);
        return true;
    }

    bool push(const T &item) { return push(&item, 1); }

    // Pops up to `count` items; returns how many were taken.
    std::size_t pop(T *out, std::size_t count)
    {
        const std::size_t n = std::min(count, readable());
        const std::size_t tail = m_tail.load(std::memory_order_relaxed);
        const std::size_t start = tail % m_capacity;
        const std::size_t first = std::min(n, m_capacity - start);
        std::copy_n(m_items.get() + start, first, out);
        if (n > first) // wrapped round the end of the storage
            std::copy_n(m_items.get(), n - first, out + first);
        m_tail.store(tail + n, std::memory_order_release);
        return n;
    }

    // Consumer side: the oldest item, without taking it. Only valid when readable() > 0.
    const T &front() const { return m_items[m_tail.load(std::memory_order_relaxed) % m_capacity]; }

private:
    void copyIn(std::size_t start, const T *items, std::size_t count)
    {
        const std::size_t first = std::min(count, m_capacity - start);
        std::copy_n(items, first, m_items.get() + start);
        if (count > first)
            std::copy_n(items + first, count - first, m_items.get());
    }

    const std::size_t m_capacity;
    std::unique_ptr<T[]> m_items;
    // Monotonic counters; their difference is the fill level.
    alignas(64) std::atomic<std::size_t> m_head{0};
    alignas(64) std::atomic<std::size_t> m_tail{0};
};
