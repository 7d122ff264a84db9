#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "model/DamagedFileCopies.h"
#include "model/DamagedText.h"
#include "model/DamagedTextRepair.h"
#include "model/DurableFile.h"
#include "model/KeptLibraryFile.h"
#include "model/LibraryChanges.h"
#include "model/LibraryLoadReport.h"
#include "model/LibraryRecordKey.h"
#include "model/RecordListLoad.h"
#include "platform/Result.h"

#include <algorithm>
#include <optional>

// The file beside a library file the run keeps as it is ("meetings.beside.json"):
// read at launch (else its backup; one that neither reads is set aside), and
// merged into the file's records: this version's changes applied record by
// record, or the whole list an older build kept there merged by id.
class BesideFileLoad
{
    using FileRead = DurableFile::FileRead;
    using FileStatus = DurableFile::FileStatus;
    using Damage = RecordListLoad::Damage;
    using Backup = RecordListLoad::Backup;

public:
    // The file beside a library file: this version's changes, or, written by
    // an older version, the whole list.
    template <typename T>
    struct BesideLoad {
        std::optional<QList<LibraryChanges::Change>> changes;
        std::optional<QList<T>> records;
        QJsonArray unreadable; // entries that could not be applied
        LibraryLoadReport report;
        QString readFrom; // the file they were read from: the file beside, or its backup
    };

    // Merges the changes read beside the file into `records` (the file's).
    // A change to a record the file holds but that does not read
    // (`unreadable`), or to any record when the file could not be read at
    // all, waits in `kept` for the record to read again; records added here
    // are shown all the same. True when a record was added.
    template <typename T>
    static bool applyChanges(QList<T> &records, bool fileKnown, const QSet<QString> &unreadable,
                             const QString &besideFile, BesideLoad<T> &beside, KeptLibraryFile::KeptFile<T> &kept,
                             QList<T> &dropped)
    {
        QHash<QString, qsizetype> at;
        for (qsizetype i = 0; i < records.size(); ++i)
            if (const QString key = LibraryRecordKey::keyOf(records.at(i)); !at.contains(key))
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
            const QString key = LibraryRecordKey::keyOfId<T>(change.id);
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
                Result<T> merged = KeptLibraryFile::withEdit(records.at(*found), change);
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
        records.removeIf([&](const T &record) { return deleted.contains(LibraryRecordKey::keyOf(record)); });
        if (!beside.unreadable.isEmpty()) {
            beside.report.skipped += beside.unreadable.size();
            beside.report.skippedCopy = DamagedFileCopies::preserveSkippedRecords(besideFile, beside.unreadable);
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
        LibraryLoadReport &report = result.report;
        report.fileName = QFileInfo(beside).fileName();
        const FileRead read = DurableFile::readFile(beside);
        report.reason = read.reason;
        result.readFrom = beside;
        if (read.status == FileStatus::content) {
            if (readBeside<T>(read.bytes, beside, result, Damage::unknown)) {
                report.source = LibraryLoadReport::Source::file;
                return result;
            }
            report.corruptCopy = DamagedFileCopies::startRecovery(beside, read.bytes);
            if (const std::optional<QByteArray> repaired = DamagedTextRepair::repairText(read.bytes)) {
                if (readBeside<T>(changesMendedFromBackup(*repaired, DurableFile::readBackup(beside).bytes), beside,
                                  result, Damage::known)) {
                    RecordListLoad::logTextRepaired(beside);
                    report.textRepaired = true;
                    report.source = LibraryLoadReport::Source::file;
                    DurableFile::keepBackup(beside);
                    return result;
                }
            }
        }
        const FileRead backup = DurableFile::readBackup(beside);
        if (backup.status == FileStatus::content && readBeside<T>(backup.bytes, beside, result, Damage::unknown)) {
            result.readFrom = beside + QStringLiteral(".bak");
            RecordListLoad::logLoadedFromBackup(beside);
            DurableFile::keepBackup(beside);
            report.source = LibraryLoadReport::Source::backup;
            return result;
        }
        if (read.status == FileStatus::empty && backup.status == FileStatus::missing)
            return result;
        RecordListLoad::logNothingReadable(beside);
        DurableFile::keepBackup(beside);
        report.source = LibraryLoadReport::Source::none;
        // Damaged bytes are already kept in their copy; anything else
        // (unreadable, a folder) is moved aside whole.
        if (report.corruptCopy.isEmpty())
            report.setAsideAs = DurableFile::setAside(beside);
        return result;
    }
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
            const auto was = fileBefore.constFind(LibraryRecordKey::keyOf(inList));
            return was != fileBefore.cend() && *was == inList;
        }
    };
    // The order of the file `path` and the whole list read from `list`.
    template <typename T>
    static ListOrder<T> listOrder(const QString &path, const QString &list)
    {
        ListOrder<T> order{.fileWrittenLater = QFileInfo(path).lastModified() > QFileInfo(list).lastModified()};
        const QHash<QString, QJsonValue> backup = RecordListLoad::backupRecordsById(path);
        for (auto it = backup.cbegin(); it != backup.cend(); ++it)
            if (Result<T> record = T::fromJson(*it); record.ok()) {
                const QString key = LibraryRecordKey::keyOf(record.value());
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
            } else if (!order.fileWrittenLater || !unreadable.contains(LibraryRecordKey::keyOf(record))) {
                records.append(record);
            }
        }
        return records;
    }

private:
    template <typename T>
    static bool readBeside(const QByteArray &bytes, const QString &beside, BesideLoad<T> &into, Damage damage)
    {
        if (std::optional<LibraryChanges::Parsed> parsed = LibraryChanges::fromJson(bytes, changedFileName(beside))) {
            into.changes = std::move(parsed->changes);
            into.unreadable = std::move(parsed->unreadable);
            return true;
        }
        if (std::optional<QList<T>> records = RecordListLoad::readIntact<T>(bytes)) {
            into.records = std::move(records);
            return true;
        }
        if (const std::optional<QJsonArray> array = RecordListLoad::parseArray(bytes)) {
            into.records = RecordListLoad::fromArray<T>(*array, beside, &into.report, damage, bytes, Backup::used);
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
    // The name of the file whose changes are kept in `beside`.
    static QString changedFileName(const QString &beside);
};
