#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QUuid>

#include "model/DamagedFileCopies.h"
#include "model/DamagedRecordMend.h"
#include "model/DamagedText.h"
#include "model/DurableFile.h"
#include "model/JsonDecoder.h"
#include "model/JsonRecordReader.h"
#include "model/JsonRecordWriter.h"
#include "model/KeptLibraryFile.h"
#include "model/LibraryChanges.h"
#include "model/LibraryLaunchLoad.h"
#include "model/LibraryLoadReport.h"
#include "model/Meeting.h"
#include "model/MeetingFolder.h"
#include "model/RecordListLoad.h"
#include "model/SpeakerProfile.h"
#include "platform/JsonFieldParser.h"

#include <algorithm>
#include <functional>
#include <future>
#include <optional>
#include <type_traits>

// The library files: one JSON array per file, always read and written whole.
// These are the calls the rest of the program makes; each job behind them is
// a type of its own, named below.
//
// save() writes the list (sorted keys, pretty-printed, whole-second UTC
// dates) record by record into a fresh file beside the old one, keeps the
// previous file as "<name>.bak" and replaces the file atomically, flushed to
// disk (DurableFile). A failed save logs, emits the notifier's
// brevicantoDurableJSONWriteDidFail and returns false; the file stays as it was.
// The first successful save of a file after a failed one emits
// brevicantoDurableJSONWriteDidRecover. A file the run keeps as it is gets
// what the save changed in it written beside it instead (KeptLibraryFile).
//
// load() never fails (RecordListLoad): bytes that do not decode strictly are
// first copied beside the file ("<base>.corrupt-<time>.json", once for the
// same bytes, DamagedFileCopies), then recovered record by record; the
// records it cannot read are kept in a file of their own
// ("<base>.skipped-<time>.json"). Bytes that are no JSON array load empty.
// loadLibraryFile() goes further for the files the library lives on
// (LibraryLaunchLoad): no readable record is ever lost to a damaged, newer or
// unreadable file, and the run never stops saving. Damaged text is mended
// member by member (DamagedTextRepair, DamagedListRead), and the changes kept
// beside a file are read and merged in (BesideFileLoad).
//
// Saves may run on any thread, one at a time per file (DurableJSONQueue
// orders them); the bookkeeping is under a lock.
class DurableJSON
{
public:
    template <typename T>
    static bool save(const QList<T> &records, const QString &path)
    {
        if constexpr (KeptLibraryFile::kMergesById<T>) {
            if (std::optional<KeptLibraryFile::KeptFile<T>> kept = KeptLibraryFile::keptFile<T>(path))
                return DurableFile::saveChanges(path, KeptLibraryFile::changesSince(*kept, records));
        }
        return DurableFile::saveText(path, [&records](QIODevice &file) {
            return JsonRecordStream::writeArray(records, file);
        });
    }

    static bool saveArray(const QJsonArray &array, const QString &path) { return DurableFile::saveArray(array, path); }

    // The save itself, for text that `write` puts into the new file (false
    // when it could not).
    static bool saveText(const QString &path, const std::function<bool(QIODevice &)> &write)
    {
        return DurableFile::saveText(path, write);
    }

    using LoadReport = LibraryLoadReport;

    template <typename T>
    static QList<T> load(const QByteArray &bytes, const QString &path, LoadReport *report = nullptr)
    {
        return RecordListLoad::load<T>(bytes, path, report);
    }

    template <typename T>
    using LibraryLoad = LibraryLaunchLoad::LibraryLoad<T>;
    template <typename T>
    static LibraryLoad<T> loadLibraryFile(const QString &path)
    {
        return LibraryLaunchLoad::loadLibraryFile<T>(path);
    }

    // The work comparing damaged text may do in a load, for each byte of its
    // files (the file, the one beside it and their backups).
    static constexpr qint64 kComparisonWorkPerByte = LibraryLaunchLoad::kComparisonWorkPerByte;
    static qint64 filesSize(const QString &path) { return LibraryLaunchLoad::filesSize(path); }

    // Whether `path` is a file this run keeps as it is, and it names the
    // record (by its id): the record's own files must stay while it does.
    template <typename T>
    static bool keptFileHolds(const QString &path, const T &record)
    {
        return KeptLibraryFile::keptFileHolds(path, record);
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
    static void protectFromOverwrite(const QString &path) { DurableFile::protectFromOverwrite(path); }

    // True when saves of `path` fail because it must not be overwritten
    // (false once they go beside it).
    static bool isProtected(const QString &path) { return DurableFile::isProtected(path); }

    // Where the run saves instead of a file it must not overwrite:
    // "meetings.json" has "meetings.beside.json".
    static QString besidePath(const QString &path) { return DurableFile::besidePath(path); }

    // Writes the damaged bytes beside the file under a name no other copy has;
    // the copy's file name, or empty when it could not be written.
    static QString preserveCorruptFile(const QString &path, const QByteArray &bytes)
    {
        return DamagedFileCopies::preserveCorruptFile(path, bytes);
    }

    // Reading a library file before loading it. A file that exists but cannot
    // be read is not "missing": it is announced, copied aside when possible and
    // protected from being overwritten for the rest of the run.
    using FileStatus = DurableFile::FileStatus;
    using FileRead = DurableFile::FileRead;
    static FileRead readFile(const QString &path) { return DurableFile::readFile(path); }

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
    static QString corruptCopyPath(const QString &path, const QDateTime &when)
    {
        return DamagedFileCopies::corruptCopyPath(path, when);
    }
};
