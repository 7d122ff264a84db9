#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QString>

#include "model/JsonDecoder.h"
#include "model/Meeting.h"
#include "model/MeetingFolder.h"
#include "model/SpeakerProfile.h"

#include <optional>

// The library files: one JSON array per file, always read and written whole.
//
// save() encodes the list (sorted keys, pretty-printed, whole-second UTC
// dates), keeps the previous file as "<name>.bak" and replaces the file
// atomically, flushed to disk. A failed save logs, emits the notifier's
// brevicantoDurableJSONWriteDidFail and returns false; the file stays as it was.
//
// load() never fails: bytes that do not decode strictly are first copied
// beside the file ("<base>.corrupt-<time>.json"), then recovered record by
// record, skipping unreadable records; bytes that are no JSON array load empty.
//
// All calls come from the main thread; nothing here takes a lock except
// the small set of files that must not be overwritten.
class DurableJSON
{
public:
    template <typename T>
    static bool save(const QList<T> &records, const QString &path)
    {
        QJsonArray array;
        for (const T &record : records)
            array.append(record.toJson());
        return saveArray(array, path);
    }

    static bool saveArray(const QJsonArray &array, const QString &path);

    template <typename T>
    static QList<T> load(const QByteArray &bytes, const QString &path)
    {
        Result<QJsonDocument> doc = sharedISO8601Decoder().parse(bytes);
        const bool isArray = doc.ok() && doc->isArray();
        QList<T> kept;
        qsizetype total = 0;
        if (isArray) {
            const QJsonArray array = doc->array();
            total = array.size();
            kept.reserve(total);
            for (const QJsonValue element : array) {
                Result<T> record = T::fromJson(element);
                if (record.ok())
                    kept.append(std::move(record).value());
            }
            if (kept.size() == total)
                return kept;
        }
        startRecovery(path, bytes);
        if (!isArray) {
            logNotRecoverable(path);
            return {};
        }
        logRecovered(kept.size(), total, path);
        return kept;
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

    // Writes the damaged bytes beside the file under a name no other copy has.
    static void preserveCorruptFile(const QString &path, const QByteArray &bytes);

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
    static void startRecovery(const QString &path, const QByteArray &bytes);
    static void logNotRecoverable(const QString &path);
    static void logRecovered(qsizetype kept, qsizetype total, const QString &path);
};
