#pragma once

#include <QString>

// Durability for files written by rename: after a new file has replaced an
// old one, the directory entry itself must reach the disk.
namespace FileSync {

// fsync() on an open file descriptor.
bool syncFile(int fd, QString *error = nullptr);

// fsync() on the directory; false (with errno text in `error`) on failure.
bool syncDirectory(const QString &directoryPath, QString *error = nullptr);

// Renames `from` over `to`, replacing `to` atomically when it exists.
bool replace(const QString &from, const QString &to, QString *error = nullptr);

// Gives the file at `from` (followed through symbolic links) the second
// name `to`, which must not exist yet: both names then hold the same
// content without copying it. False on a file system without hard links
// or when the system refuses the link (errno text in `error`).
bool link(const QString &from, const QString &to, QString *error = nullptr);

// Whether this process may create files in the folder, as the system
// decides it (the effective user, a read-only mount); false with the errno
// text in `error` when not.
bool mayCreateIn(const QString &directoryPath, QString *error = nullptr);

} // namespace FileSync
