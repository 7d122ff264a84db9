#pragma once

// Root passes every permission check, so a folder made read-only stops
// nobody. While this object lives, the calling thread (only it) gives up the
// capabilities that let root write, read or search past a file's mode bits,
// and obeys them like any user; other threads, and a process without root,
// are as before.
class WithoutFileOverride
{
public:
    WithoutFileOverride();
    ~WithoutFileOverride();
    WithoutFileOverride(const WithoutFileOverride &) = delete;
    WithoutFileOverride &operator=(const WithoutFileOverride &) = delete;

    // False when the capabilities were held and could not be given up.
    bool ok() const { return m_ok; }

private:
    bool m_dropped = false;
    bool m_ok = true;
};
