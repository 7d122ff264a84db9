#pragma once

#include <QString>

// Folders that hold a person's recordings and library: only the owner may
// list or enter them, whoever makes them first.
namespace PrivateFolder {

// Makes `path` (its parents with the usual rights, the folder itself 0700).
// A folder already there with rights for others (an older version's, the
// user's) is narrowed to the owner. False when it cannot be made, with the
// system's reason in `error` ("Permission denied", "Read-only file system",
// "Not a directory" when a file stands where a folder should be).
bool make(const QString &path, QString *error = nullptr);

} // namespace PrivateFolder
