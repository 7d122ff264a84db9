#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QUuid>

#include "model/DamagedRecordMend.h"
#include "model/DamagedText.h"
#include "model/JsonDecoder.h"
#include "model/JsonRecordReader.h"
#include "model/JsonRecordWriter.h"
#include "model/LibraryChanges.h"
#include "model/Meeting.h"
#include "model/MeetingFolder.h"
#include "model/SpeakerProfile.h"
#include "platform/JsonFieldParser.h"

#include <algorithm>
#include <functional>
#include <future>
#include <optional>
#include <type_traits>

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
// beside the file ("<base>.corrupt-<time>.json", once for the same bytes),
// then recovered record by record; the records it cannot read are kept in a
// file of their own ("<base>.skipped-<time>.json"). Bytes that are no JSON array load empty.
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
        if constexpr (kMergesById<T>) {
            if (std::optional<KeptFile<T>> kept = keptFile<T>(path))
                return saveChanges(path, changesSince(*kept, records));
        }
        return saveText(path, [&records](QIODevice &file) { return JsonRecordStream::writeArray(records, file); });
    }

    static bool saveArray(const QJsonArray &array, const QString &path);

    // Records a library file of this kind holds: each has an id, and the
    // changes to it can be told and merged member by member.
    template <typename T>
    static constexpr bool kMergesById = requires(const T &record) {
        record.id;
        record.toJson();
        record == record;
    };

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
        // Records whose text held bytes that are no UTF-8, their damaged
        // members taken from the backup instead.
        qsizetype repairedFromBackup = 0;
        // The ids of records (by keyOf()) with a member that did not read
        // taken from the backup: their state may be older than what the
        // rest of them holds.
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
    // - a bad byte in the text spoils the string it is in, not the file: the
    //   string is taken from the backup where the backup holds the same text
    //   apart from the damage (and the members that change with it alike),
    //   else it shows the damage as U+FFFD, so that no later edit is undone;
    //   a record whose id is damaged finds its backup by what is left of it;
    // - a record that does not read is taken from the backup when the backup
    //   holds it whole, else kept in a file of its own; but a plain list
    //   with a record that changes beside it wait for is another version's,
    //   kept as it is like one of a newer format;
    // - a file that holds no list (damaged, zero bytes) gives way to its backup;
    // - after any of these the backup stays as it is for the rest of the run,
    //   and the damaged bytes are copied aside once, however many launches
    //   find them;
    // - a file of a newer format, or one that cannot be read at all, is never
    //   written: the run saves what it changed in it beside it (besidePath(),
    //   see LibraryChanges), and the next launch reads that file (or its
    //   backup) with it and merges the changes in. Once the file can be
    //   written again, the first save takes everything in and the file
    //   beside it goes. A file beside that cannot be read at all is set
    //   aside under a name of its own, so the run's changes still have a home.
    // No records come back when nothing holds a list: the caller keeps its
    // default, as it does for a missing file.
    template <typename T>
    struct LibraryLoad {
        std::optional<QList<T>> records;
        LoadReport report;
        LoadReport beside; // the file beside it, when there is one
        // Records of the file that the changes beside it delete. While the
        // file is kept as it is it still names them.
        QList<T> dropped;
        // The file beside it holds a whole list (an older build wrote it): it
        // is merged in again at each launch until a save puts this version's
        // changes in its place.
        bool besideHoldsWholeList = false;

        // Whether the records may be saved over the file at once: its only
        // damage was bytes that are no UTF-8, each of its records read with
        // that text mended, and the damaged bytes are kept in their copy.
        // Unsaved, the file keeps its bad bytes and every later launch
        // repairs them again; saved, it reads whole, while its backup stays
        // as it is for the run. A file with anything else to it (records
        // left out or taken whole from the backup, one kept as it is,
        // changes beside it) waits for a save as before.
        bool mendedTextToSave() const
        {
            return records && report.source == LoadReport::Source::file && !report.corruptCopy.isEmpty()
                && (report.textRepaired || report.repairedFromBackup > 0) && report.skipped == 0
                && report.fromBackup == 0 && report.unreadableIds.isEmpty() && report.besideFile.isEmpty()
                && beside.fileName.isEmpty() && dropped.isEmpty();
        }
    };
    template <typename T>
    static LibraryLoad<T> loadLibraryFile(const QString &path)
    {
        // Comparing damaged text with its backup costs at most a few passes
        // over the files, however the damage is made.
        DamagedText::Budget comparisons(kComparisonWorkPerByte * filesSize(path) + (1 << 20));
        // What an earlier load of the file in this process found is history.
        forgetFile(path);
        {
            QMutexLocker lock(&keptFilesMutex());
            keptFiles<T>().remove(pathKey(path));
        }
        const QString beside = besidePath(path);
        const bool besideExists = QFileInfo(beside).exists() || QFileInfo(beside).isSymLink();
        // The changes beside the file are read first: a record they change
        // that the file holds but does not read is another version's, never
        // damage to drop, whatever form the file is in.
        BesideLoad<T> saved = besideExists ? loadBesideFile<T>(beside) : BesideLoad<T>{};
        QSet<QString> awaited;
        if (saved.changes)
            for (const LibraryChanges::Change &change : std::as_const(*saved.changes))
                awaited.insert(keyOfId<T>(change.id));
        LibraryLoad<T> result = loadOneLibraryFile<T>(path, true, awaited);
        using Source = LoadReport::Source;
        const Source source = result.report.source;
        const bool fileKnown = source == Source::file || source == Source::newer || source == Source::backup;
        KeptFile<T> kept;
        kept.records = result.records.value_or(QList<T>());
        if (besideExists) {
            if (saved.changes) {
                QList<T> records = kept.records;
                const QSet<QString> unreadable(result.report.unreadableIds.cbegin(), result.report.unreadableIds.cend());
                if (applyChanges<T>(records, fileKnown, unreadable, beside, saved, kept, result.dropped)
                    || result.records)
                    result.records = std::move(records);
            } else if (saved.records) {
                // Kept by an older build, it holds this version's records as
                // they were at its last save. The other version may have
                // written the file since: its records are then the later ones,
                // and the list adds only what the file lacks.
                const bool fileRead = source == Source::file || source == Source::newer;
                result.records = mergeById(std::move(result.records).value_or(QList<T>()), *saved.records,
                                           fileRead ? listOrder<T>(path, saved.readFrom) : ListOrder<T>(),
                                           result.report.unreadableIds);
                result.besideHoldsWholeList = true;
            }
            result.beside = std::move(saved.report);
        }
        if (isProtected(path)) {
            for (qsizetype i = 0; i < kept.records.size(); ++i)
                if (const QString key = keyOf(kept.records.at(i)); !kept.index.contains(key))
                    kept.index.insert(key, i);
            // A record the file holds twice shows once, as its first copy:
            // the one the changes beside it are told against.
            if (result.records && kept.index.size() < kept.records.size()) {
                QSet<QString> seen;
                result.records->removeIf([&](const T &record) {
                    const QString key = keyOf(record);
                    if (seen.contains(key))
                        return true;
                    seen.insert(key);
                    return false;
                });
            }
            {
                QMutexLocker lock(&keptFilesMutex());
                keptFiles<T>().insert(pathKey(path), std::move(kept));
            }
            saveBeside(path);
            result.report.besideFile = QFileInfo(beside).fileName();
        } else if (besideExists && !isProtected(beside)) {
            removeBesideAfterSave(path);
        }
        return result;
    }

    // The work comparing damaged text may do in a load, for each byte of its
    // files (the file, the one beside it and their backups).
    static constexpr qint64 kComparisonWorkPerByte = 64;
    static qint64 filesSize(const QString &path);

    // Whether `path` is a file this run keeps as it is, and it names the
    // record (by its id): the record's own files must stay while it does.
    template <typename T>
    static bool keptFileHolds(const QString &path, const T &record)
    {
        QMutexLocker lock(&keptFilesMutex());
        const auto kept = keptFiles<T>().constFind(pathKey(path));
        return kept != keptFiles<T>().cend() && kept->index.contains(keyOf(record));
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
    enum class Damage {
        unknown, // a record that does not read marks the file as damaged: its bytes are copied aside
        known,   // the damage is already kept aside
        none,    // a file that is not damaged (a newer format): nothing is copied
    };

    // A file the run keeps as it is, as its saves beside it see it.
    template <typename T>
    struct KeptFile {
        QList<T> records;                // what the file holds, as far as is known
        QHash<QString, qsizetype> index; // positions by keyOf(); the first of a repeated id
        // Changes to records the file holds but could not show this run
        // (they do not read, or the file does not): they wait, as they
        // were, until the file shows the records again.
        QList<LibraryChanges::Change> waiting;
    };
    template <typename T>
    static QHash<QString, KeptFile<T>> &keptFiles()
    {
        static QHash<QString, KeptFile<T>> files;
        return files;
    }
    static QMutex &keptFilesMutex();
    static QString pathKey(const QString &path);
    template <typename T>
    static std::optional<KeptFile<T>> keptFile(const QString &path)
    {
        QMutexLocker lock(&keptFilesMutex());
        const auto kept = keptFiles<T>().constFind(pathKey(path));
        if (kept == keptFiles<T>().cend())
            return std::nullopt;
        return *kept;
    }

    // A record's identifier as the same text whatever case or braces it was written in.
    template <typename T>
    static QString keyOfId(const QString &text)
    {
        if constexpr (std::is_same_v<decltype(T::id), QUuid>) {
            const QUuid id = QUuid::fromString(text);
            return id.isNull() ? text : id.toString(QUuid::WithoutBraces);
        } else {
            return text;
        }
    }
    template <typename T>
    static QString keyOf(const T &record)
    {
        if constexpr (std::is_same_v<decltype(T::id), QUuid>)
            return record.id.toString(QUuid::WithoutBraces);
        else
            return record.id;
    }

    // What `records` changed in the kept file.
    template <typename T>
    static QList<LibraryChanges::Change> changesSince(const KeptFile<T> &kept, const QList<T> &records)
    {
        QList<LibraryChanges::Change> changes;
        QSet<QString> present;
        for (const T &record : records) {
            const QString key = keyOf(record);
            if (present.contains(key))
                continue;
            present.insert(key);
            const auto at = kept.index.constFind(key);
            if (at == kept.index.cend()) {
                changes.append(LibraryChanges::added(record.toJson()));
                continue;
            }
            const T &inFile = kept.records.at(*at);
            if (inFile == record)
                continue;
            if (std::optional<LibraryChanges::Change> edit = editOf(inFile, record))
                changes.append(*std::move(edit));
        }
        for (const T &inFile : kept.records)
            if (const QString key = keyOf(inFile); !present.contains(key)) {
                present.insert(key);
                changes.append(LibraryChanges::deletion(idText(inFile)));
            }
        for (const LibraryChanges::Change &change : kept.waiting)
            if (const QString key = keyOfId<T>(change.id); !present.contains(key) && !kept.index.contains(key))
                changes.append(change);
        return changes;
    }
    // The edit that turns `inFile` into `record`: of the members they differ
    // in only, where the record type tells them without its whole JSON.
    template <typename T>
    static std::optional<LibraryChanges::Change> editOf(const T &inFile, const T &record)
    {
        if constexpr (requires { T::changedMembers(inFile, record); }) {
            const QStringList members = LibraryChanges::partners(T::changedMembers(inFile, record));
            return LibraryChanges::edit(idText(record), JsonRecordWriter::object(inFile, members),
                                        JsonRecordWriter::object(record, members));
        } else {
            return LibraryChanges::edit(idText(record), inFile.toJson(), record.toJson());
        }
    }
    // The record's id as its JSON form writes it.
    template <typename T>
    static QString idText(const T &record)
    {
        static const QStringList kId{QStringLiteral("id")};
        return JsonRecordWriter::object(record, kId).value(QLatin1String("id")).toString();
    }
    // `record` with an edit applied, from the edit's members alone where the
    // record type can take them so.
    template <typename T>
    static Result<T> withEdit(const T &record, const LibraryChanges::Change &edit)
    {
        if constexpr (requires { T::withMembers(record, QJsonObject(), QStringList()); }) {
            const QStringList members = LibraryChanges::partners(LibraryChanges::members(edit));
            return T::withMembers(record,
                                  LibraryChanges::applied(edit, JsonRecordWriter::object(record, members)), members);
        } else {
            return T::fromJson(LibraryChanges::applied(edit, record.toJson()));
        }
    }
    // Writes the changes beside `path`.
    static bool saveChanges(const QString &path, const QList<LibraryChanges::Change> &changes);

    // The file beside a library file: this version's changes, or, written by
    // an older version, the whole list.
    template <typename T>
    struct BesideLoad {
        std::optional<QList<LibraryChanges::Change>> changes;
        std::optional<QList<T>> records;
        QJsonArray unreadable; // entries that could not be applied
        LoadReport report;
        QString readFrom; // the file they were read from: the file beside, or its backup
    };

    // Merges the changes read beside the file into `records` (the file's).
    // A change to a record the file holds but that does not read
    // (`unreadable`), or to any record when the file could not be read at
    // all, waits in `kept` for the record to read again; records added here
    // are shown all the same. True when a record was added.
    template <typename T>
    static bool applyChanges(QList<T> &records, bool fileKnown, const QSet<QString> &unreadable,
                             const QString &besideFile, BesideLoad<T> &beside, KeptFile<T> &kept, QList<T> &dropped)
    {
        QHash<QString, qsizetype> at;
        for (qsizetype i = 0; i < records.size(); ++i)
            if (const QString key = keyOf(records.at(i)); !at.contains(key))
                at.insert(key, i);
        QSet<QString> deleted;
        bool added = false;
        // A record whose id is damaged is noted by what is left of it.
        QStringList damagedIds;
        for (const QString &id : unreadable)
            if (DamagedText::marked(id))
                damagedIds << id.toLower();
        const auto isUnreadable = [&](const QString &key) {
            return unreadable.contains(key)
                || std::any_of(damagedIds.cbegin(), damagedIds.cend(), [&](const QString &id) {
                       return DamagedText::sameApartFromDamage(id, key.toLower());
                   });
        };
        for (const LibraryChanges::Change &change : std::as_const(*beside.changes)) {
            const QString key = keyOfId<T>(change.id);
            const auto found = at.constFind(key);
            const bool inList = found != at.cend() && !deleted.contains(key);
            if (!inList && (isUnreadable(key) || (!fileKnown && (change.deleted || change.edit)))) {
                kept.waiting.append(change);
            } else if (change.deleted) {
                if (inList) {
                    deleted.insert(key);
                    dropped.append(records.at(*found));
                }
            } else if (inList && change.edit) {
                Result<T> merged = withEdit(records.at(*found), change);
                if (merged.ok())
                    records[*found] = std::move(merged).value();
                else
                    beside.unreadable.append(LibraryChanges::entryJson(change));
            } else if (!inList && !change.edit) {
                // Added here.
                Result<T> record = T::fromJson(change.record);
                if (!record.ok()) {
                    beside.unreadable.append(LibraryChanges::entryJson(change));
                    continue;
                }
                at.insert(key, records.size());
                records.append(std::move(record).value());
                added = true;
            }
            // An edit of a record the file no longer holds: the other version
            // deleted it, and a deletion on either side stands.
        }
        records.removeIf([&](const T &record) { return deleted.contains(keyOf(record)); });
        if (!beside.unreadable.isEmpty()) {
            beside.report.skipped += beside.unreadable.size();
            beside.report.skippedCopy = preserveSkippedRecords(besideFile, beside.unreadable);
        }
        return added;
    }

    // Reads the file beside a library file, or else its backup. One that
    // cannot be read at all is set aside, its bytes kept, so that the run's
    // changes can be saved in its place.
    template <typename T>
    static BesideLoad<T> loadBesideFile(const QString &beside)
    {
        BesideLoad<T> result;
        LoadReport &report = result.report;
        report.fileName = QFileInfo(beside).fileName();
        const FileRead read = readFile(beside);
        report.reason = read.reason;
        result.readFrom = beside;
        if (read.status == FileStatus::content) {
            if (readBeside<T>(read.bytes, beside, result, Damage::unknown)) {
                report.source = LoadReport::Source::file;
                return result;
            }
            report.corruptCopy = startRecovery(beside, read.bytes);
            if (const std::optional<QByteArray> repaired = repairText(read.bytes)) {
                if (readBeside<T>(changesMendedFromBackup(*repaired, readBackup(beside).bytes), beside, result,
                                  Damage::known)) {
                    logTextRepaired(beside);
                    report.textRepaired = true;
                    report.source = LoadReport::Source::file;
                    keepBackup(beside);
                    return result;
                }
            }
        }
        const FileRead backup = readBackup(beside);
        if (backup.status == FileStatus::content && readBeside<T>(backup.bytes, beside, result, Damage::unknown)) {
            result.readFrom = beside + QStringLiteral(".bak");
            logLoadedFromBackup(beside);
            keepBackup(beside);
            report.source = LoadReport::Source::backup;
            return result;
        }
        if (read.status == FileStatus::empty && backup.status == FileStatus::missing)
            return result;
        logNothingReadable(beside);
        keepBackup(beside);
        report.source = LoadReport::Source::none;
        // Damaged bytes are already kept in their copy; anything else
        // (unreadable, a folder) is moved aside whole.
        if (report.corruptCopy.isEmpty())
            report.setAsideAs = setAside(beside);
        return result;
    }
    template <typename T>
    static bool readBeside(const QByteArray &bytes, const QString &beside, BesideLoad<T> &into, Damage damage)
    {
        if (std::optional<LibraryChanges::Parsed> parsed = LibraryChanges::fromJson(bytes, changedFileName(beside))) {
            into.changes = std::move(parsed->changes);
            into.unreadable = std::move(parsed->unreadable);
            return true;
        }
        if (std::optional<QList<T>> records = readIntact<T>(bytes)) {
            into.records = std::move(records);
            return true;
        }
        if (const std::optional<QJsonArray> array = parseArray(bytes)) {
            into.records = fromArray<T>(*array, beside, &into.report, damage, bytes, Backup::used);
            return true;
        }
        return false;
    }
    // The changes in `repaired` (a file beside read with its bad bytes as
    // U+FFFD) with the damaged text of each taken from the same change in
    // `backup` where that holds the same apart from the damage: a damaged id
    // finds its change there by what is left of it. Other bytes are
    // returned as they are.
    static QByteArray changesMendedFromBackup(const QByteArray &repaired, const QByteArray &backup);
    // Drops what the run noted about `path` and the file beside it.
    static void forgetFile(const QString &path);
    // The name of the file whose changes are kept in `beside`.
    static QString changedFileName(const QString &beside);
    // Moves a file that cannot be read out of the way; its new name, or
    // empty (it then stays protected from being overwritten).
    static QString setAside(const QString &path);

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

    // The elements of the JSON array the bytes begin, as far as they are
    // whole: what a file cut short still holds.
    static QJsonArray wholeElements(const QByteArray &bytes);
    // The bytes as a JSON array; none when they are no JSON or no array.
    static std::optional<QJsonArray> parseArray(const QByteArray &bytes);
    // The list inside a file of a newer format (an object with a
    // "schemaVersion", the list under the file's base name); none for
    // anything else.
    static std::optional<QJsonArray> parseNewerFormat(const QByteArray &bytes, const QString &path);
    // The bytes with every sequence that is no UTF-8 replaced by U+FFFD; none
    // when there is no such sequence.
    static std::optional<QByteArray> repairText(const QByteArray &bytes);
    // Appends `bytes` to `out` with every such sequence replaced so, room
    // for the parser's padding kept behind it; the number of bad bytes.
    static qsizetype appendRepaired(QByteArrayView bytes, QByteArray &out);

    // What repairMembers() and membersFromBackup() did to a record.
    struct TextRepair {
        bool fromBackup = false; // a damaged member was taken from the backup
        bool shown = false;      // one shows its bad bytes as U+FFFD
        // A member that did not read, even mended, is the backup's: the
        // record's state may be older than the rest of it.
        bool stateFromBackup = false;
    };
    // How fromArray() may use the file's backup.
    enum class Backup {
        unused,
        used, // for records that do not read (whole) and damaged text (member by member)
        forText, // for damaged text only: records that do not read are another version's, kept as they are
    };
    // The records of `array` that read as T. In place of one that does not,
    // its backup's version when that reads (matched by "id"); records that
    // do not read either way are kept beside `path` in a file of their own.
    // A record whose text had bytes that are no UTF-8 (`damagedText`: by
    // index, the members they were in) is repaired by repairMembers().
    // A plain list holding a record that does not read and that changes
    // kept beside the file wait for (`awaited`, by keyOfId()) is another
    // version's: its records that do not read are noted, never replaced by
    // their backup nor copied out as damage.
    template <typename T>
    static QList<T> fromArray(const QJsonArray &array, const QString &path, LoadReport *report, Damage damage,
                              const QByteArray &bytes, Backup useBackup = Backup::unused,
                              const QHash<qsizetype, QStringList> &damagedText = {}, const QSet<QString> &awaited = {})
    {
        QList<ElementRead<T>> reads;
        reads.reserve(array.size());
        for (const QJsonValue element : array)
            reads.append(ElementRead<T>{.original = element});
        return fromReads<T>(reads, path, report, damage, bytes, useBackup, damagedText, awaited);
    }
    // Each element of a list as it reads once its damaged text is repaired.
    template <typename T>
    struct ElementRead {
        QJsonValue original; // as the file holds it (its bad bytes as U+FFFD)
        QJsonValue element;
        std::optional<T> record; // set before fromReads() for one already read
        std::optional<QJsonObject> older; // its backup's version, where that was looked up
        TextRepair repair;
    };
    // fromArray() of the elements as far as they are not read already.
    template <typename T>
    static QList<T> fromReads(QList<ElementRead<T>> &reads, const QString &path, LoadReport *report, Damage damage,
                              const QByteArray &bytes, Backup useBackup, const QHash<qsizetype, QStringList> &damagedText,
                              const QSet<QString> &awaited)
    {
        std::optional<QHash<QString, QJsonValue>> backup;
        const auto backupOf = [&](const QJsonObject &record) -> std::optional<QJsonObject> {
            if (useBackup == Backup::unused)
                return std::nullopt;
            if (!backup)
                backup = backupRecordsById(path);
            return recordById(*backup, record.value(QLatin1String("id")).toString());
        };
        // Records that do not read are another version's, kept as they are
        // in the file and noted, not copied out as damage: those of a newer
        // format, and those of a plain list that holds a record changes wait
        // for (the other version wrote the list).
        bool anotherForm = useBackup == Backup::forText || damage == Damage::none;
        for (qsizetype i = 0; i < reads.size(); ++i) {
            ElementRead<T> &read = reads[i];
            if (read.record)
                continue;
            read.element = read.original;
            const auto damagedMembers = damagedText.constFind(i);
            if (damagedMembers != damagedText.cend()) {
                QJsonObject record = read.element.toObject();
                read.older = backupOf(record);
                read.repair = repairMembers(record, *damagedMembers, read.older);
                read.element = record;
            }
            // A damaged record is read mending what is left of its keys,
            // states, dates and ids (a damaged key must not leave its member
            // at a default), and so is one holding U+FFFD that another
            // program read bad bytes as and wrote back.
            const bool damagedHere = damagedMembers != damagedText.cend();
            Result<T> record = damagedHere ? readMending<T>(read.element) : T::fromJson(read.element);
            if (!record.ok() && !damagedHere && holdsMarks(read.element)) {
                record = readMending<T>(read.element);
                if (!record.ok())
                    read.older = backupOf(read.element.toObject());
            }
            if (!record.ok() && read.older) {
                QJsonObject fallback = read.element.toObject();
                record = membersFromBackup<T>(fallback, *read.older, read.repair);
                if (record.ok())
                    read.element = fallback;
            }
            const QString id = read.element.toObject().value(QLatin1String("id")).toString();
            if (!record.ok() && useBackup != Backup::unused && damagedMembers == damagedText.cend()
                && DamagedText::marked(id)) {
                // Bad bytes another program read as U+FFFD and wrote back:
                // the id is the backup's record's it is apart from them.
                read.older = backupOf(read.element.toObject());
                if (read.older) {
                    QJsonObject mended = read.element.toObject();
                    mended.insert(QLatin1String("id"), read.older->value(QLatin1String("id")));
                    record = T::fromJson(mended);
                    read.repair.fromBackup = record.ok();
                }
            }
            if (record.ok())
                read.record = std::move(record).value();
            else
                anotherForm = anotherForm || awaited.contains(keyOfId<T>(id));
        }
        QList<T> kept;
        kept.reserve(reads.size());
        QJsonArray skipped;
        QJsonArray damaged; // the skipped records that are damage, not another version's
        qsizetype restored = 0;
        qsizetype repairedRestored = 0;
        bool repairedShown = false;
        for (qsizetype i = 0; i < reads.size(); ++i) {
            ElementRead<T> &read = reads[i];
            if (read.record) {
                if (read.repair.stateFromBackup && report)
                    report->stateFromBackup << keyOf(*read.record);
                kept.append(*std::move(read.record));
                repairedRestored += read.repair.fromBackup ? 1 : 0;
                repairedShown = repairedShown || read.repair.shown;
                continue;
            }
            if (useBackup == Backup::used && !anotherForm) {
                if (!read.older && !damagedText.contains(i))
                    read.older = backupOf(read.element.toObject());
                if (read.older) {
                    if (Result<T> whole = T::fromJson(*read.older); whole.ok()) {
                        kept.append(std::move(whole).value());
                        ++restored;
                        continue;
                    }
                }
            }
            if (anotherForm && report)
                report->unreadableIds << keyOfId<T>(read.element.toObject().value(QLatin1String("id")).toString());
            skipped.append(read.original);
            if (!anotherForm)
                damaged.append(read.original);
        }
        if (repairedRestored > 0)
            logRepairedFromBackup(repairedRestored, path);
        if (report) {
            report->repairedFromBackup += repairedRestored;
            report->textRepaired = report->textRepaired || repairedShown;
        }
        if (skipped.isEmpty() && restored == 0)
            return kept;
        const bool copyBytes = damage == Damage::unknown && (restored > 0 || !damaged.isEmpty());
        const QString corrupt = copyBytes ? startRecovery(path, bytes) : QString();
        if (restored > 0)
            logRestoredFromBackup(restored, path);
        logRecovered(kept.size() - restored, reads.size(), path);
        const QString skippedCopy = damaged.isEmpty() ? QString() : preserveSkippedRecords(path, damaged);
        if (report) {
            if (!corrupt.isEmpty())
                report->corruptCopy = corrupt;
            report->skipped += skipped.size();
            report->skippedCopy = skippedCopy;
            report->fromBackup += restored;
        }
        return kept;
    }

    // Where an element of a list lies in a file's bytes.
    struct ElementSpan {
        qsizetype from = 0;
        qsizetype to = -1; // past its closing brace; -1 where it has none
    };
    // fromArray() of the list in `bytes` (a file's text holding bytes that
    // are no UTF-8; `objects`: where its records lie), read as the intact
    // file is: each record by the fast parser, in place where it holds no
    // bad bytes; else the backup's record where the damaged bytes are its
    // text but for the damage (told on the bytes as they are, before any
    // repair), else repaired on its own (a whole repaired copy of a large
    // file costs more than all of its records one by one) and mended from
    // the backup on the parsed text (DamagedRecordMend). A record that does
    // not read so takes the long way after them, as fromArray() reads it.
    // None when the fast parser would not read the repaired list;
    // `parsed` is called once it did, before a record is kept.
    template <typename T>
    static std::optional<QList<T>> fromDamagedText(const QByteArray &bytes, const QList<ElementSpan> &objects,
                                                   const QString &path, LoadReport *report, Backup useBackup,
                                                   const QHash<qsizetype, QStringList> &damagedText,
                                                   const QSet<QString> &awaited, const std::function<void()> &parsed)
    {
        if (!isListFrame(bytes, objects))
            return std::nullopt;
        QList<ElementRead<T>> reads;
        DamagedRecordMend mend(path + QStringLiteral(".bak"));
        if (!readDamagedRecords(bytes, objects, useBackup, damagedText, mend, reads))
            return std::nullopt;
        // A backup with a record that does not parse is no list a mend may
        // take from: the records are read again as mends without it read them.
        if (!mend.backupParses()) {
            mend.dropBackup();
            if (!readDamagedRecords(bytes, objects, useBackup, damagedText, mend, reads))
                return std::nullopt;
        }
        parsed();
        return fromReads<T>(reads, path, report, Damage::known, bytes, useBackup, damagedText, awaited);
    }
    // Each record of fromDamagedText() into `reads`, as far as the fast
    // parser and `mend` read it; false when one does not parse there.
    template <typename T>
    static bool readDamagedRecords(const QByteArray &bytes, const QList<ElementSpan> &objects, Backup useBackup,
                                   const QHash<qsizetype, QStringList> &damagedText, DamagedRecordMend &mend,
                                   QList<ElementRead<T>> &reads)
    {
        reads.clear();
        reads.reserve(objects.size());
        JsonFieldParser elements;
        QByteArray repaired; // the damaged record's text, its room kept for the next one
        for (qsizetype i = 0; i < objects.size(); ++i) {
            ElementRead<T> &read = reads.emplace_back();
            const std::string_view text(bytes.constData() + objects.at(i).from,
                                        size_t(objects.at(i).to - objects.at(i).from));
            const auto damagedMembers = damagedText.constFind(i);
            if (damagedMembers == damagedText.cend()) {
                // The rest of the file, and its padding, follow the record.
                const std::optional<JsonField> element = elements.parseWithin(text);
                if (!element || !element->isObject())
                    return false;
                if (Result<T> record = T::fromJson(*element); record.ok())
                    read.record = std::move(record).value();
                else
                    read.original = element->toQJsonValue();
                continue;
            }
            if (useBackup != Backup::unused) {
                if (const auto older = mend.backupsOwn(text, *damagedMembers)) {
                    Result<T> record = older->marked ? readMending<T>(older->record) : T::fromJson(older->record);
                    if (record.ok()) {
                        read.record = std::move(record).value();
                        read.repair = TextRepair{.fromBackup = true};
                        continue;
                    }
                }
            }
            repaired.resize(0);
            appendRepaired(QByteArrayView(text.data(), qsizetype(text.size())), repaired);
            const std::string_view repairedText(repaired.constData(), size_t(repaired.size()));
            const std::optional<JsonField> element = elements.parseWithin(repairedText);
            if (!element || !element->isObject())
                return false;
            const std::optional<DamagedRecordMend::Mended> mended =
                mend.mend(*element, repairedText, *damagedMembers, useBackup != Backup::unused);
            Result<T> record = mended ? readMending<T>(mended->record) : Result<T>::failure(QString());
            if (record.ok()) {
                read.record = std::move(record).value();
                read.repair = TextRepair{.fromBackup = mended->fromBackup, .shown = mended->shown};
            } else {
                read.original = element->toQJsonValue();
            }
        }
        return true;
    }

    // A damaged record read with its keys, states, dates and ids mended
    // where what is left of them tells (JsonRecordReader::Mending).
    template <typename T>
    static Result<T> readMending(const JsonField &element)
    {
        JsonRecordReader::Mending mending;
        return T::fromJson(element);
    }
    // A damaged record that does not read, mended, member by member from
    // its backup (`older`): only the member that fails to read, first its
    // damaged text where the backup holds the same apart from the damage,
    // then, if that does not do, the member whole with the members that
    // change with it. Every other member keeps its own value.
    template <typename T>
    static Result<T> membersFromBackup(QJsonObject &record, const QJsonObject &older, TextRepair &repair)
    {
        Result<T> read = readMending<T>(record);
        QSet<QString> tried;
        while (!read.ok()) {
            const QString member = JsonRecordReader::failedMember(read.error());
            if (member.isEmpty() || tried.contains(member) || !holdsDamage(record, member))
                return read;
            tried.insert(member);
            if (record.contains(member)) {
                record.insert(member, withBackupText(record.value(member), older.value(member)));
                read = readMending<T>(record);
                if (read.ok() || JsonRecordReader::failedMember(read.error()) != member) {
                    repair.fromBackup = true;
                    continue;
                }
            }
            for (const QString &partner : LibraryChanges::partners({member})) {
                dropDamagedKeys(record, partner);
                if (older.contains(partner))
                    record.insert(partner, older.value(partner));
                else
                    record.remove(partner);
            }
            repair.fromBackup = true;
            repair.stateFromBackup = true;
            read = readMending<T>(record);
        }
        return read;
    }
    // Whether the member of `record` (or a damaged key that can be its
    // name) holds text with bad bytes shown as U+FFFD.
    static bool holdsDamage(const QJsonObject &record, const QString &member);
    // A damaged member name of `object`: the one name of `older` it can be
    // that `object` lacks; else the name as it is.
    static QString nameItCanBe(const QString &name, const QJsonObject &object, const QJsonObject &older);
    // Whether any text of `value`, keys included, holds a U+FFFD.
    static bool holdsMarks(const QJsonValue &value);
    // The record's damaged keys that can be `member`'s name, removed.
    static void dropDamagedKeys(QJsonObject &record, const QString &member);
    // `shown` with each damaged text (keys included) that `older` holds in
    // the same place and the same apart from the damage taken from `older`.
    static QJsonValue withBackupText(const QJsonValue &shown, const QJsonValue &older);
    // Repairs the damaged members of `record` (read with their bad bytes as
    // U+FFFD). A member is taken from the record's backup (`older`) only
    // where the backup holds what it holds apart from the damage, and so do
    // the members that change with it (LibraryChanges::partners): anything
    // else was changed since the backup was made, and a backup's value would
    // undo that change. Such a member keeps its own value, its bad bytes
    // shown as U+FFFD: one character lost instead of an edit. A damaged
    // member name becomes the backup's one name it can be.
    static TextRepair repairMembers(QJsonObject &record, const QStringList &damaged,
                                 const std::optional<QJsonObject> &older);
    // The backup's record of the id `id`; where the id is damaged, the one
    // record whose id it is apart from the damage.
    static std::optional<QJsonObject> recordById(const QHash<QString, QJsonValue> &records, const QString &id);
    // For each element of the list in `bytes` (the top-level array, or the
    // one under `listKey` in a top-level object) whose text holds bytes that
    // are no UTF-8, by its index: the members they are in. `objects`: where
    // each object that is an element of a top-level array lies.
    static QHash<qsizetype, QStringList> damagedMembers(const QByteArray &bytes, const QString &listKey = {},
                                                       QList<ElementSpan> *objects = nullptr);
    // Whether `bytes` are a top-level array of the `objects` alone, as the
    // fast parser takes it (a byte order mark before it dropped).
    static bool isListFrame(const QByteArray &bytes, const QList<ElementSpan> &objects);

    // A plain list holding records that do not read but that changes beside
    // it wait for (`awaited`) is another version's list: it is kept as it is
    // like a file of a newer format, so that the records stay in it and the
    // changes keep waiting for them.
    template <typename T>
    static LibraryLoad<T> loadOneLibraryFile(const QString &path, bool mayUseBackup, const QSet<QString> &awaited)
    {
        LibraryLoad<T> result;
        LoadReport &report = result.report;
        report.fileName = QFileInfo(path).fileName();
        const FileRead read = readFile(path);
        report.reason = read.reason;
        if (read.status == FileStatus::missing)
            return result;
        const Backup backupUse = mayUseBackup ? Backup::used : Backup::unused;
        const Backup textFromBackup = mayUseBackup ? Backup::forText : Backup::unused;
        // Bytes that are no UTF-8 are no JSON either: no parser is tried on them.
        const bool text = read.status == FileStatus::content && QByteArrayView(read.bytes).isValidUtf8();
        if (text) {
            if (std::optional<QList<T>> records = readIntact<T>(read.bytes)) {
                result.records = std::move(records);
                report.source = LoadReport::Source::file;
                return result;
            }
            if (std::optional<QList<T>> records = readNewerIntact<T>(read.bytes, path, report)) {
                result.records = std::move(records);
                report.source = LoadReport::Source::newer;
                protectFromOverwrite(path);
                return result;
            }
            if (const std::optional<QJsonArray> array = parseArray(read.bytes)) {
                result.records =
                    fromArray<T>(*array, path, &report, Damage::unknown, read.bytes, backupUse, {}, awaited);
                report.source = LoadReport::Source::file;
                if (report.skipped > 0 || report.fromBackup > 0)
                    keepBackup(path);
                if (!report.unreadableIds.isEmpty())
                    protectFromOverwrite(path);
                return result;
            }
            if (const std::optional<QJsonArray> array = parseNewerFormat(read.bytes, path)) {
                result.records = fromArray<T>(*array, path, &report, Damage::none, read.bytes, textFromBackup);
                report.source = LoadReport::Source::newer;
                protectFromOverwrite(path);
                return result;
            }
        }
        if (read.status == FileStatus::content) {
            // The damaged bytes are kept aside while their records are read:
            // written and flushed to disk on a thread of their own.
            std::future<QString> copying =
                std::async(std::launch::async, [&path, bytes = read.bytes] { return startRecovery(path, bytes); });
            // Where the damage lies could not be told: it is somewhere.
            const auto repairedIn = [&](const QHash<qsizetype, QStringList> &damaged) {
                logTextRepaired(path);
                report.textRepaired = damaged.isEmpty();
            };
            QList<ElementSpan> objects;
            const QHash<qsizetype, QStringList> damaged = damagedMembers(read.bytes, {}, &objects);
            // Text that is no UTF-8, or that starts with a byte order mark, is
            // what the repair below takes; a list of it is read record by record.
            std::optional<QList<T>> records;
            if (!text || read.bytes.startsWith("\xEF\xBB\xBF"))
                records = fromDamagedText<T>(read.bytes, objects, path, &report, backupUse, damaged, awaited,
                                             [&] { repairedIn(damaged); });
            // Else the whole text repaired, and read by the slower parser.
            const std::optional<QByteArray> repaired = records ? std::nullopt : repairText(read.bytes);
            if (const std::optional<QJsonArray> array = repaired ? parseArray(*repaired) : std::nullopt) {
                repairedIn(damaged);
                records = fromArray<T>(*array, path, &report, Damage::known, read.bytes, backupUse, damaged, awaited);
            }
            // Done before anything else: the backup's bytes may be kept aside
            // under the same kind of name.
            report.corruptCopy = copying.get();
            if (records) {
                result.records = std::move(records);
                report.source = LoadReport::Source::file;
                keepBackup(path);
                if (!report.unreadableIds.isEmpty())
                    protectFromOverwrite(path);
                return result;
            }
            if (const std::optional<QJsonArray> array = repaired ? parseNewerFormat(*repaired, path) : std::nullopt) {
                const QHash<qsizetype, QStringList> damaged = damagedMembers(read.bytes, listKeyOf(path));
                repairedIn(damaged);
                result.records = fromArray<T>(*array, path, &report, Damage::known, read.bytes, textFromBackup,
                                              damaged);
                report.source = LoadReport::Source::newer;
                protectFromOverwrite(path);
                return result;
            }
        }
        const FileRead backup = mayUseBackup ? readBackup(path) : FileRead{};
        // The backup as far as it reads: its list, its damaged text shown as U+FFFD.
        std::optional<QJsonArray> backupArray = parseArray(backup.bytes);
        if (!backupArray && backup.status == FileStatus::content)
            if (const std::optional<QByteArray> repaired = repairText(backup.bytes)) {
                backupArray = parseArray(*repaired);
                report.textRepaired = report.textRepaired || backupArray.has_value();
            }
        // A file cut short still holds the records before the cut: they
        // are later than the backup's, which stands in for the rest.
        if (read.status == FileStatus::content && backupArray) {
            const QJsonArray front = wholeElements(repairText(read.bytes).value_or(read.bytes));
            if (!front.isEmpty()) {
                QJsonArray merged = front;
                QSet<QString> present;
                for (const QJsonValue element : front)
                    present.insert(keyOfId<T>(element.toObject().value(QLatin1String("id")).toString()));
                // Where the backup holds the file's records in the file's
                // order, its records before the last one the file still holds,
                // and not in it, were deleted since; those after it were cut
                // off. In another order it cannot be told: all come back, as
                // a deletion can be made again and a lost meeting cannot.
                const auto keyAt = [&](qsizetype i) {
                    return keyOfId<T>(backupArray->at(i).toObject().value(QLatin1String("id")).toString());
                };
                QHash<QString, qsizetype> frontOrder;
                for (qsizetype i = 0; i < front.size(); ++i)
                    frontOrder.insert(keyOfId<T>(front.at(i).toObject().value(QLatin1String("id")).toString()), i);
                qsizetype cutAt = 0;
                qsizetype lastInFront = -1;
                for (qsizetype i = 0; i < backupArray->size(); ++i) {
                    const auto inFront = frontOrder.constFind(keyAt(i));
                    if (inFront == frontOrder.cend())
                        continue;
                    if (*inFront < lastInFront) {
                        cutAt = 0;
                        break;
                    }
                    lastInFront = *inFront;
                    cutAt = i + 1;
                }
                for (qsizetype i = cutAt; i < backupArray->size(); ++i)
                    if (!present.contains(keyAt(i))) {
                        merged.append(backupArray->at(i));
                        ++report.fromBackup;
                    }
                logRestoredFromBackup(report.fromBackup, path);
                keepBackup(path);
                result.records = fromArray<T>(merged, path, &report, Damage::known, read.bytes, backupUse, {}, awaited);
                report.source = LoadReport::Source::file;
                if (!report.unreadableIds.isEmpty())
                    protectFromOverwrite(path);
                return result;
            }
        }
        if (backupArray) {
            logLoadedFromBackup(path);
            keepBackup(path);
            result.records = fromArray<T>(*backupArray, path, &report, Damage::unknown, backup.bytes);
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

    // The records of an intact file of a newer format, read by the fast
    // parser as the plain list is; a record that does not read is the other
    // version's, its id noted. None when the bytes are no such file or do
    // not parse there (the slower path then reads them).
    template <typename T>
    static std::optional<QList<T>> readNewerIntact(const QByteArray &bytes, const QString &path, LoadReport &report)
    {
        JsonFieldParser parser;
        QList<T> records;
        QStringList unreadable;
        QByteArray version;
        const QByteArray listKey = listKeyOf(path).toUtf8();
        const bool read = parser.readObjects(
            bytes, std::string_view(listKey.constData(), size_t(listKey.size())),
            [&](const JsonField &element) {
                Result<T> record = T::fromJson(element);
                // U+FFFD that another program read bad bytes as and wrote
                // back: what is left of a state, a date or a key may tell it.
                if (!record.ok() && holdsMarks(element.toQJsonValue()))
                    record = readMending<T>(element.toQJsonValue());
                if (record.ok()) {
                    records.append(std::move(record).value());
                    return true;
                }
                // An id with U+FFFD in it is damage another program read and
                // wrote back, not another version's form: the slower path
                // finds it in the backup.
                const QString id = element.member(QLatin1String("id")).toString();
                unreadable << keyOfId<T>(id);
                return !DamagedText::marked(id);
            },
            [&](std::string_view key, const JsonField &value) {
                if (key == "schemaVersion")
                    version = QJsonDocument(QJsonArray{value.toQJsonValue()})
                                  .toJson(QJsonDocument::Compact)
                                  .mid(1)
                                  .chopped(1);
            });
        if (!read || version.isNull())
            return std::nullopt;
        logNewerFormat(path, version);
        if (!unreadable.isEmpty()) {
            logRecovered(records.size(), records.size() + unreadable.size(), path);
            report.skipped += unreadable.size();
            report.unreadableIds += unreadable;
        }
        return records;
    }
    // The member of a file of a newer format that holds its list: the
    // file's base name ("meetings").
    static QString listKeyOf(const QString &path) { return QFileInfo(path).completeBaseName(); }

    // The order of the file and a whole list an older build kept beside it,
    // record by record. Where the list holds a record as the file's backup
    // does and the file holds another, the file's last save changed it after
    // the list took its copy: the file's record is later, whenever either
    // was written. Elsewhere only the times the two were written tell, and
    // a file written in the same instant as the list is not later. Two saves
    // in the same millisecond (or a clock set back between them) so never
    // undo what the other version changed at its last save.
    template <typename T>
    struct ListOrder {
        bool fileWrittenLater = false;
        QHash<QString, T> fileBefore; // the file's backup's records that read, by keyOf()

        bool fileLater(const T &inFile, const T &inList) const
        {
            if (fileWrittenLater || inFile == inList)
                return fileWrittenLater;
            const auto was = fileBefore.constFind(keyOf(inList));
            return was != fileBefore.cend() && *was == inList;
        }
    };
    // The order of the file `path` and the whole list read from `list`.
    template <typename T>
    static ListOrder<T> listOrder(const QString &path, const QString &list)
    {
        ListOrder<T> order{.fileWrittenLater = QFileInfo(path).lastModified() > QFileInfo(list).lastModified()};
        const QHash<QString, QJsonValue> backup = backupRecordsById(path);
        for (auto it = backup.cbegin(); it != backup.cend(); ++it)
            if (Result<T> record = T::fromJson(*it); record.ok()) {
                const QString key = keyOf(record.value());
                order.fileBefore.insert(key, std::move(record).value());
            }
        return order;
    }

    // `saved` over `records`: a record of the same identifier is replaced
    // unless the file's is the later one, the others follow in their order.
    // Records the file holds but could not read (`unreadable`) are the
    // file's too, where it was written after the list.
    template <typename T>
    static QList<T> mergeById(QList<T> records, const QList<T> &saved, const ListOrder<T> &order,
                              const QStringList &unreadable)
    {
        for (const T &record : saved) {
            const auto same = std::find_if(records.begin(), records.end(), [&](const T &r) { return r.id == record.id; });
            if (same != records.end()) {
                if (!order.fileLater(*same, record))
                    *same = record;
            } else if (!order.fileWrittenLater || !unreadable.contains(keyOf(record))) {
                records.append(record);
            }
        }
        return records;
    }

    // The records of the backup that have an "id", by that id.
    static QHash<QString, QJsonValue> backupRecordsById(const QString &path);

    // The backup's bytes, read without the announcements readFile makes.
    static FileRead readBackup(const QString &path);
    // Logs the failed strict read and keeps the bytes, once: a file kept as
    // it is, or one no save replaced, holds the same bytes at every launch,
    // and a copy of them already there stands for them.
    static QString startRecovery(const QString &path, const QByteArray &bytes);
    static void logNotRecoverable(const QString &path);
    static void logRecovered(qsizetype kept, qsizetype total, const QString &path);
    static void logLoadedFromBackup(const QString &path);
    static void logRestoredFromBackup(qsizetype restored, const QString &path);
    static void logRepairedFromBackup(qsizetype restored, const QString &path);
    static void logTextRepaired(const QString &path);
    static void logNothingReadable(const QString &path);
    static void logNewerFormat(const QString &path, const QByteArray &version);
};
