#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QJsonArray>
#include <QList>
#include <QString>

#include "model/JsonDecoder.h"
#include "model/JsonRecordWriter.h"
#include "model/Meeting.h"
#include "model/MeetingFolder.h"
#include "model/SpeakerProfile.h"
#include "platform/JsonFieldParser.h"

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
// loadLibraryFile() goes further for the files the library lives on: a file
// holding no list falls back to its backup, and when neither can be read
// both are kept as they are for the rest of the run.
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
        };
        Source source = Source::missing;
        QString fileName;     // e.g. "meetings.json"
        qsizetype skipped = 0; // records that could not be read
        QString skippedCopy;  // the name of the file they were kept in; empty when it could not be written
        QString corruptCopy;  // the name of the copy of damaged bytes, if one was made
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
        return fromArray<T>(*array, bytes, path, report);
    }

    // A library file (meetings, folders) read at launch. A file that holds no
    // list (damaged, zero bytes, unreadable) gives way to its backup, and the
    // next save leaves that backup as it is. When neither holds a list, the
    // file is protected from being overwritten for the rest of the run (the
    // backup then stays untouched too) and no records come back: the caller
    // keeps its default, as it does for a missing file.
    template <typename T>
    struct LibraryLoad {
        std::optional<QList<T>> records;
        LoadReport report;
    };
    template <typename T>
    static LibraryLoad<T> loadLibraryFile(const QString &path)
    {
        LibraryLoad<T> result;
        result.report.fileName = QFileInfo(path).fileName();
        const FileRead read = readFile(path);
        if (read.status == FileStatus::missing)
            return result;
        if (read.status == FileStatus::content) {
            if (std::optional<QList<T>> records = readIntact<T>(read.bytes)) {
                result.records = std::move(records);
                result.report.source = LoadReport::Source::file;
                return result;
            }
            if (const std::optional<QJsonArray> array = parseArray(read.bytes)) {
                result.records = fromArray<T>(*array, read.bytes, path, &result.report);
                result.report.source = LoadReport::Source::file;
                return result;
            }
            result.report.corruptCopy = startRecovery(path, read.bytes);
        }
        const FileRead backup = readBackup(path);
        if (const std::optional<QJsonArray> array = parseArray(backup.bytes)) {
            logLoadedFromBackup(path);
            keepBackupAtNextSave(path);
            result.records = fromArray<T>(*array, backup.bytes, path, &result.report);
            result.report.source = LoadReport::Source::backup;
            return result;
        }
        // A zero-byte file with no backup has lost nothing: a fresh start.
        if (read.status == FileStatus::empty && backup.status == FileStatus::missing)
            return result;
        logNothingReadable(path);
        protectFromOverwrite(path);
        result.report.source = LoadReport::Source::none;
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

    static bool isProtected(const QString &path);

    // For a file whose current content is damaged while its backup is good:
    // the next successful save writes the file without first copying it over
    // the backup.
    static void keepBackupAtNextSave(const QString &path);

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
    // Every record of an intact file, read in one pass of the fast parser;
    // none when the bytes do not parse there or a record does not read (the
    // slower path then keeps the damage aside and recovers what it can).
    template <typename T>
    static std::optional<QList<T>> readIntact(const QByteArray &bytes)
    {
        JsonFieldParser parser;
        const std::optional<JsonField> root = parser.parse(bytes);
        if (!root || !root->isArray())
            return std::nullopt;
        const QList<JsonField> elements = root->elements();
        QList<T> records;
        records.reserve(elements.size());
        for (const JsonField &element : elements) {
            Result<T> record = T::fromJson(element);
            if (!record.ok())
                return std::nullopt;
            records.append(std::move(record).value());
        }
        return records;
    }

    // The bytes as a JSON array; none when they are no JSON or no array.
    static std::optional<QJsonArray> parseArray(const QByteArray &bytes);

    // The records of `array` that read as T. When some do not, the damaged
    // bytes and the unreadable records are kept beside `path`.
    template <typename T>
    static QList<T> fromArray(const QJsonArray &array, const QByteArray &bytes, const QString &path, LoadReport *report)
    {
        QList<T> kept;
        kept.reserve(array.size());
        QJsonArray skipped;
        for (const QJsonValue element : array) {
            Result<T> record = T::fromJson(element);
            if (record.ok())
                kept.append(std::move(record).value());
            else
                skipped.append(element);
        }
        if (skipped.isEmpty())
            return kept;
        const QString corrupt = startRecovery(path, bytes);
        logRecovered(kept.size(), array.size(), path);
        const QString skippedCopy = preserveSkippedRecords(path, skipped);
        if (report) {
            report->corruptCopy = corrupt;
            report->skipped = skipped.size();
            report->skippedCopy = skippedCopy;
        }
        return kept;
    }

    // The backup's bytes, read without the announcements readFile makes.
    static FileRead readBackup(const QString &path);
    static QString startRecovery(const QString &path, const QByteArray &bytes);
    static void logNotRecoverable(const QString &path);
    static void logRecovered(qsizetype kept, qsizetype total, const QString &path);
    static void logLoadedFromBackup(const QString &path);
    static void logNothingReadable(const QString &path);
};
