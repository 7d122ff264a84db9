#pragma once

#include <sys/resource.h>

// Caps the size any file of this process may grow to while it lives (a full
// disk, for the files written meanwhile); writes past it fail with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool ok() const { return m_ok; }
    void lift();

private:
    rlimit m_previous{};
    bool m_ok = false;
};
