#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QIODevice>
#include <QJsonArray>
#include <QList>
#include <QString>

#include "model/LibraryChanges.h"

#include <functional>

// A library file on disk, written so that no crash loses it: each save goes
// into a fresh file that replaces the old one atomically, flushed to disk,
// the previous version kept as "<name>.bak". What the run noted about a file
// at load (kept as it is, its backup kept, its saves sent beside it) decides
// where and whether a save goes.
//
// A failed save logs, emits the notifier's brevicantoDurableJSONWriteDidFail
// and returns false; the file stays as it was. The first successful save of a
// file after a failed one emits brevicantoDurableJSONWriteDidRecover.
//
// Saves may run on any thread, one at a time per file (DurableJSONQueue
// orders them); the bookkeeping is under a lock.
class DurableFile
{
public:
    static bool saveArray(const QJsonArray &array, const QString &path);

    // The save itself, for text that `write` puts into the new file (false
    // when it could not).
    static bool saveText(const QString &path, const std::function<bool(QIODevice &)> &write);

    // Writes the changes beside `path`.
    static bool saveChanges(const QString &path, const QList<LibraryChanges::Change> &changes);

    // Temp file in the same directory, flushed to disk, renamed over `path`,
    // then the directory entry synced. Owner-only permissions. No backup, and
    // nothing announced: for the copies kept beside a file.
    static bool writeAtomically(const QString &path, const std::function<bool(QIODevice &)> &write, QString *error);
    static bool writeAtomically(const QString &path, const QByteArray &bytes, QString *error);

    // Refuses every later save to `path` for the rest of the run: for a file
    // whose content could not be taken in at all, so that the next save does
    // not replace it with a list that lacks everything it held.
    static void protectFromOverwrite(const QString &path);

    // True when saves of `path` fail because it must not be overwritten
    // (false once they go beside it).
    static bool isProtected(const QString &path);

    // For a file whose content was damaged when it was loaded: its backup
    // may hold what the file lost, so the saves of this run leave it as it is.
    static void keepBackup(const QString &path);

    // Where the run saves instead of a file it must not overwrite:
    // "meetings.json" has "meetings.beside.json".
    static QString besidePath(const QString &path);
    // Sends every later save of the protected file `path` to besidePath().
    static void saveBeside(const QString &path);
    // The file beside `path` was read in with it: the first successful save
    // of `path` removes it (and its backup).
    static void removeBesideAfterSave(const QString &path);

    // Drops what the run noted about `path` and the file beside it.
    static void forgetFile(const QString &path);
    // Moves a file that cannot be read out of the way; its new name, or
    // empty (it then stays protected from being overwritten).
    static QString setAside(const QString &path);

    // The key the run notes a file under, however its path was written.
    static QString pathKey(const QString &path);

    // A file's name without its folder, as the log names it.
    static QString fileName(const QString &path) { return QFileInfo(path).fileName(); }

    // Reading a library file before loading it. A file that exists but cannot
    // be read is not "missing": it is announced, copied aside when possible and
    // protected from being overwritten for the rest of the run.
    enum class FileStatus { missing, empty, unreadable, content };
    struct FileRead {
        FileStatus status = FileStatus::missing;
        QByteArray bytes;
        QString reason; // why an unreadable file could not be read
    };
    static FileRead readFile(const QString &path);

    // The backup's bytes, read without the announcements readFile makes.
    static FileRead readBackup(const QString &path);
};
