#pragma once

#include <QString>

// A file's size for people, in decimal kilobytes or megabytes only:
// "Zero KB", "1 KB" (any size under a kilobyte that is not empty), "842 KB",
// "1 MB", "12.3 MB", "1,234.5 MB".
class ByteCountText
{
public:
    static QString format(qint64 bytes);
};
