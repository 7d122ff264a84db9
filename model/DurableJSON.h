#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QString>

#include "model/JsonDecoder.h"
#include "model/JsonRecordWriter.h"
#include "model/Meeting.h"
#include "model/MeetingFolder.h"
#include "model/SpeakerProfile.h"
#include "platform/JsonFieldParser.h"

#include <algorithm>
#include <functional>
#include <optional>

// The library files: one JSON array per file, always read and written whole.
//
// save() writes the list (sorted keys, pretty-printed, whole-second UTC
// dates) record by record into a fresh file beside the old one, keeps the
// previous file as "<name>.bak" and replaces the file atomically, flushed to
// disk. A failed save logs, emits the notifier's
// brevicantoDurableJSONWriteDidFail and returns false; the file stays as it was.
// The first successful save of a file after a failed one emits
// brevicantoDurableJSONWriteDidRecover.
//
// load() never fails: bytes that do not decode strictly are first copied
// beside the file ("<base>.corrupt-<time>.json"), then recovered record by
// record; the records it cannot read are kept in a file of their own
// ("<base>.skipped-<time>.json"). Bytes that are no JSON array load empty.
// loadLibraryFile() goes further for the files the library lives on (see
// there): no readable record is ever lost to a damaged, newer or unreadable
// file, and the run never stops saving.
//
// Saves may run on any thread, one at a time per file (DurableJSONQueue
// orders them); the bookkeeping below is under a lock.
class DurableJSON
{
public:
    template <typename T>
    static bool save(const QList<T> &records, const QString &path)
    {
        return saveText(path, [&records](QIODevice &file) { return JsonRecordStream::writeArray(records, file); });
    }

    static bool saveArray(const QJsonArray &array, const QString &path);

    // The save itself, for text that `write` puts into the new file (false
    // when it could not).
    static bool saveText(const QString &path, const std::function<bool(QIODevice &)> &write);

    // What a load found beyond the records themselves.
    struct LoadReport {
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
        bool textRepaired = false; // bytes that were no valid UTF-8 were read as U+FFFD
        QString reason;       // why the file could not be read at all (permission, a folder, ...)
        // The file this run saves to instead of a file it must not overwrite,
        // and which the next launch reads with it; empty when saves go to the file.
        QString besideFile;
        qsizetype besideRecords = 0; // records read from that file at this launch
    };

    template <typename T>
    static QList<T> load(const QByteArray &bytes, const QString &path, LoadReport *report = nullptr)
    {
        if (std::optional<QList<T>> records = readIntact<T>(bytes))
            return *std::move(records);
        const std::optional<QJsonArray> array = parseArray(bytes);
        if (!array) {
            const QString copy = startRecovery(path, bytes);
            if (report)
                report->corruptCopy = copy;
            logNotRecoverable(path);
            return {};
        }
        return fromArray<T>(*array, path, report, Damage::unknown, bytes);
    }

    // A library file (meetings, folders) read at launch; never fails, and
    // never costs a readable record:
    // - a bad byte in the text spoils the string it is in, not the file;
    // - a record that does not read is taken from the backup when the backup
    //   holds it whole, else kept in a file of its own;
    // - a file that holds no list (damaged, zero bytes) gives way to its backup;
    // - after any of these the backup stays as it is for the rest of the run;
    // - a file of a newer format, or one that cannot be read at all, is never
    //   written: the run saves beside it (besidePath()), and the next launch
    //   reads that file with it. Once the file can be written again, the
    //   first save takes everything in and the file beside it goes.
    // No records come back when nothing holds a list: the caller keeps its
    // default, as it does for a missing file.
    template <typename T>
    struct LibraryLoad {
        std::optional<QList<T>> records;
        LoadReport report;
    };
    template <typename T>
    static LibraryLoad<T> loadLibraryFile(const QString &path)
    {
        LibraryLoad<T> result = loadOneLibraryFile<T>(path, true);
        const QString beside = besidePath(path);
        if (QFileInfo(beside).exists() || QFileInfo(beside).isSymLink()) {
            LibraryLoad<T> saved = loadOneLibraryFile<T>(beside, false);
            if (saved.records) {
                result.report.besideRecords = saved.records->size();
                result.records = mergeById(std::move(result.records).value_or(QList<T>()), *saved.records);
            }
            result.report.skipped += saved.report.skipped;
        }
        if (isProtected(path)) {
            saveBeside(path);
            result.report.besideFile = QFileInfo(beside).fileName();
        } else if (QFileInfo::exists(beside) && !isProtected(beside)) {
            removeBesideAfterSave(path);
        }
        return result;
    }

    static QList<Meeting> loadMeetings(const QByteArray &bytes, const QString &path) { return load<Meeting>(bytes, path); }
    static QList<MeetingFolder> loadFolders(const QByteArray &bytes, const QString &path)
    {
        return load<MeetingFolder>(bytes, path);
    }

    static QList<SpeakerProfile> loadSpeakerProfiles(const QByteArray &bytes, const QString &path)
    {
        return load<SpeakerProfile>(bytes, path);
    }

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

    // Writes the damaged bytes beside the file under a name no other copy has;
    // the copy's file name, or empty when it could not be written.
    static QString preserveCorruptFile(const QString &path, const QByteArray &bytes);

    // Writes the records a load could not read, as a JSON array, beside the
    // file ("<base>.skipped-<time>.json"); the copy's file name, or empty.
    static QString preserveSkippedRecords(const QString &path, const QJsonArray &records);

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

    // The calling convention in one step: no value when the file is missing,
    // empty or unreadable (the caller keeps its default list), else load().
    template <typename T>
    static std::optional<QList<T>> loadFile(const QString &path)
    {
        FileRead read = readFile(path);
        if (read.status != FileStatus::content)
            return std::nullopt;
        return load<T>(read.bytes, path);
    }

    // The name of the corrupt copy made at `when`, before collision handling.
    static QString corruptCopyPath(const QString &path, const QDateTime &when);

private:
    // Every record of an intact file, each read by the fast parser in turn;
    // none when the bytes do not parse there or a record does not read (the
    // slower path then keeps the damage aside and recovers what it can).
    template <typename T>
    static std::optional<QList<T>> readIntact(const QByteArray &bytes)
    {
        JsonFieldParser parser;
        QList<T> records;
        const bool read = parser.readObjects(bytes, [&records](const JsonField &element) {
            Result<T> record = T::fromJson(element);
            if (!record.ok())
                return false;
            records.append(std::move(record).value());
            return true;
        });
        if (!read)
            return std::nullopt;
        return records;
    }

    // The bytes as a JSON array; none when they are no JSON or no array.
    static std::optional<QJsonArray> parseArray(const QByteArray &bytes);
    // The list inside a file of a newer format (an object with a
    // "schemaVersion", the list under the file's base name); none for
    // anything else.
    static std::optional<QJsonArray> parseNewerFormat(const QByteArray &bytes, const QString &path);
    // The bytes with every sequence that is no UTF-8 replaced by U+FFFD; none
    // when there is no such sequence.
    static std::optional<QByteArray> repairText(const QByteArray &bytes);

    enum class Damage {
        unknown, // a record that does not read marks the file as damaged: its bytes are copied aside
        known,   // the damage is already kept aside
        none,    // a file that is not damaged (a newer format): nothing is copied
    };

    // The records of `array` that read as T; in place of one that does not,
    // its backup's version when that reads (matched by "id"). The rest are
    // kept beside `path` in a file of their own.
    template <typename T>
    static QList<T> fromArray(const QJsonArray &array, const QString &path, LoadReport *report, Damage damage,
                              const QByteArray &bytes, bool fromFile = false)
    {
        QList<T> kept;
        kept.reserve(array.size());
        QJsonArray skipped;
        std::optional<QHash<QString, QJsonValue>> backup;
        qsizetype restored = 0;
        for (const QJsonValue element : array) {
            Result<T> record = T::fromJson(element);
            if (record.ok()) {
                kept.append(std::move(record).value());
                continue;
            }
            if (fromFile) {
                if (!backup)
                    backup = backupRecordsById(path);
                const QString id = element.toObject().value(QLatin1String("id")).toString();
                if (const auto whole = backup->constFind(id); !id.isEmpty() && whole != backup->cend()) {
                    if (Result<T> older = T::fromJson(*whole); older.ok()) {
                        kept.append(std::move(older).value());
                        ++restored;
                        continue;
                    }
                }
            }
            skipped.append(element);
        }
        if (skipped.isEmpty() && restored == 0)
            return kept;
        const QString corrupt = damage == Damage::unknown ? startRecovery(path, bytes) : QString();
        if (restored > 0)
            logRestoredFromBackup(restored, path);
        logRecovered(kept.size() - restored, array.size(), path);
        const QString skippedCopy = skipped.isEmpty() || damage == Damage::none ? QString()
                                                                                : preserveSkippedRecords(path, skipped);
        if (report) {
            if (!corrupt.isEmpty())
                report->corruptCopy = corrupt;
            report->skipped += skipped.size();
            report->skippedCopy = skippedCopy;
            report->fromBackup += restored;
        }
        return kept;
    }

    template <typename T>
    static LibraryLoad<T> loadOneLibraryFile(const QString &path, bool mayUseBackup)
    {
        LibraryLoad<T> result;
        LoadReport &report = result.report;
        report.fileName = QFileInfo(path).fileName();
        const FileRead read = readFile(path);
        report.reason = read.reason;
        if (read.status == FileStatus::missing)
            return result;
        if (read.status == FileStatus::content) {
            if (std::optional<QList<T>> records = readIntact<T>(read.bytes)) {
                result.records = std::move(records);
                report.source = LoadReport::Source::file;
                return result;
            }
            if (const std::optional<QJsonArray> array = parseArray(read.bytes)) {
                result.records = fromArray<T>(*array, path, &report, Damage::unknown, read.bytes, mayUseBackup);
                report.source = LoadReport::Source::file;
                if (report.skipped > 0 || report.fromBackup > 0)
                    keepBackup(path);
                return result;
            }
            if (const std::optional<QJsonArray> array = parseNewerFormat(read.bytes, path)) {
                result.records = fromArray<T>(*array, path, &report, Damage::none, read.bytes);
                report.source = LoadReport::Source::newer;
                protectFromOverwrite(path);
                return result;
            }
            report.corruptCopy = startRecovery(path, read.bytes);
            if (const std::optional<QByteArray> repaired = repairText(read.bytes)) {
                if (const std::optional<QJsonArray> array = parseArray(*repaired)) {
                    logTextRepaired(path);
                    report.textRepaired = true;
                    result.records = fromArray<T>(*array, path, &report, Damage::known, read.bytes, mayUseBackup);
                    report.source = LoadReport::Source::file;
                    keepBackup(path);
                    return result;
                }
            }
        }
        const FileRead backup = mayUseBackup ? readBackup(path) : FileRead{};
        if (const std::optional<QJsonArray> array = parseArray(backup.bytes)) {
            logLoadedFromBackup(path);
            keepBackup(path);
            result.records = fromArray<T>(*array, path, &report, Damage::unknown, backup.bytes);
            report.source = LoadReport::Source::backup;
            return result;
        }
        // A zero-byte file with no backup has lost nothing: a fresh start.
        if (read.status == FileStatus::empty && backup.status == FileStatus::missing)
            return result;
        logNothingReadable(path);
        protectFromOverwrite(path);
        report.source = LoadReport::Source::none;
        return result;
    }

    // `saved` over `records`: a record of the same identifier is replaced,
    // the others follow in their order.
    template <typename T>
    static QList<T> mergeById(QList<T> records, const QList<T> &saved)
    {
        for (const T &record : saved) {
            const auto same = std::find_if(records.begin(), records.end(), [&](const T &r) { return r.id == record.id; });
            if (same != records.end())
                *same = record;
            else
                records.append(record);
        }
        return records;
    }

    // The records of the backup that have an "id", by that id.
    static QHash<QString, QJsonValue> backupRecordsById(const QString &path);

    // The backup's bytes, read without the announcements readFile makes.
    static FileRead readBackup(const QString &path);
    static QString startRecovery(const QString &path, const QByteArray &bytes);
    static void logNotRecoverable(const QString &path);
    static void logRecovered(qsizetype kept, qsizetype total, const QString &path);
    static void logLoadedFromBackup(const QString &path);
    static void logRestoredFromBackup(qsizetype restored, const QString &path);
    static void logTextRepaired(const QString &path);
    static void logNothingReadable(const QString &path);
};
