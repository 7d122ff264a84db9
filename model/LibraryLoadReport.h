#pragma once

#include <QString>
#include <QStringList>

// What a load of a library file found beyond the records themselves: where
// they came from, what could not be read and where it was kept, and where the
// run saves instead of a file it must not overwrite.
struct LibraryLoadReport {
    enum class Source {
        missing, // no file, or an empty one with no backup: the caller's default applies
        file,    // the file's list (records it could not read are left out)
        backup,  // the file held no list; its backup's list
        none,    // neither the file nor its backup holds a list; both are kept as they are
        newer,   // the file is of a newer format; its records as far as they read, the file kept as it is
    };
    Source source = Source::missing;
    QString fileName;     // e.g. "meetings.json"
    qsizetype skipped = 0; // records that could not be read
    QString skippedCopy;  // the name of the file they were kept in; empty when it could not be written
    QString corruptCopy;  // the name of the copy of damaged bytes, if one was made
    qsizetype fromBackup = 0; // unreadable records taken whole from the backup instead
    // Records whose text held bytes that are no UTF-8, their damaged
    // members taken from the backup instead.
    qsizetype repairedFromBackup = 0;
    // The ids of records (by LibraryRecordKey::keyOf()) with a member that
    // did not read taken from the backup: their state may be older than
    // what the rest of them holds.
    QStringList stateFromBackup;
    // The ids of records a file kept as it is holds but that do not read
    // (another version's form): present, never taken for deleted.
    QStringList unreadableIds;
    bool textRepaired = false; // bytes that were no valid UTF-8 are shown as U+FFFD
    QString reason;       // why the file could not be read at all (permission, a folder, ...)
    // The file this run saves to instead of a file it must not overwrite,
    // and which the next launch reads with it; empty when saves go to the file.
    QString besideFile;
    // A file beside that could not be read at all, now under this name;
    // the run saves into a fresh one.
    QString setAsideAs;
};
