#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QString>

// What a load could not take in, kept beside the library file: its damaged
// bytes ("<base>.corrupt-<time>.json"), the records it could not read
// ("<base>.skipped-<time>.json"), each once however many launches find them.
class DamagedFileCopies
{
public:
    // Logs the failed strict read and keeps the bytes, once: a file kept as
    // it is, or one no save replaced, holds the same bytes at every launch,
    // and a copy of them already there stands for them.
    static QString startRecovery(const QString &path, const QByteArray &bytes);

    // Writes the damaged bytes beside the file under a name no other copy has;
    // the copy's file name, or empty when it could not be written.
    static QString preserveCorruptFile(const QString &path, const QByteArray &bytes);

    // Writes the records a load could not read, as a JSON array, beside the
    // file ("<base>.skipped-<time>.json"); the copy's file name, or empty.
    static QString preserveSkippedRecords(const QString &path, const QJsonArray &records);

    // The name of the corrupt copy made at `when`, before collision handling.
    static QString corruptCopyPath(const QString &path, const QDateTime &when);

    // A copy beside `path` named "<base>.<kind>-<time>.json"; a second one within
    // the same second gets a number instead of replacing the first.
    static QString freshCopyPath(const QString &path, const QString &kind);
};
