#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Reads a whole file only when it is a regular file: a FIFO, a socket or a
// device given where a file is expected is refused without being opened, and
// is never read from (an open or read of one can wait for ever or have side
// effects). The calls block as long as the file system does, so a file on a
// network mount is read on a thread that may be given up.
class RegularFileReader {
public:
    struct Result {
        std::optional<QByteArray> data; // no value when the file was not read
        QString why;                    // the reason when it was not
        bool tooLarge = false;          // it was not for its size: `size` bytes at least
        qint64 size = 0;
    };

    // The file's bytes, or why they were not read; a file larger than
    // `maxBytes` is not read.
    static Result read(const QString &path, qsizetype maxBytes);
};
