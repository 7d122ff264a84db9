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
#include <QStringList>

#include "model/BesideFileLoad.h"
#include "model/DamagedFileCopies.h"
#include "model/DamagedListRead.h"
#include "model/DamagedText.h"
#include "model/DamagedTextRepair.h"
#include "model/DurableFile.h"
#include "model/KeptLibraryFile.h"
#include "model/LibraryChanges.h"
#include "model/LibraryLoadReport.h"
#include "model/LibraryRecordKey.h"
#include "model/RecordListLoad.h"
#include "platform/JsonFieldParser.h"
#include "platform/Result.h"

#include <future>
#include <optional>
#include <string_view>

// The files the library lives on, read at launch: what a damaged, cut, newer
// or unreadable file still holds is recovered (from its backup, from the
// changes saved beside it, or kept aside), and the run never stops saving.
class LibraryLaunchLoad
{
    using FileRead = DurableFile::FileRead;
    using FileStatus = DurableFile::FileStatus;
    using Damage = RecordListLoad::Damage;
    using Backup = RecordListLoad::Backup;

public:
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
        LibraryLoadReport report;
        LibraryLoadReport beside; // the file beside it, when there is one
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
            return records && report.source == LibraryLoadReport::Source::file && !report.corruptCopy.isEmpty()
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
        DurableFile::forgetFile(path);
        {
            QMutexLocker lock(&KeptLibraryFile::keptFilesMutex());
            KeptLibraryFile::keptFiles<T>().remove(DurableFile::pathKey(path));
        }
        const QString beside = DurableFile::besidePath(path);
        const bool besideExists = QFileInfo(beside).exists() || QFileInfo(beside).isSymLink();
        // The changes beside the file are read first: a record they change
        // that the file holds but does not read is another version's, never
        // damage to drop, whatever form the file is in.
        BesideFileLoad::BesideLoad<T> saved =
            besideExists ? BesideFileLoad::loadBesideFile<T>(beside) : BesideFileLoad::BesideLoad<T>{};
        QSet<QString> awaited;
        if (saved.changes)
            for (const LibraryChanges::Change &change : std::as_const(*saved.changes))
                awaited.insert(LibraryRecordKey::keyOfId<T>(change.id));
        LibraryLoad<T> result = loadOneLibraryFile<T>(path, true, awaited);
        using Source = LibraryLoadReport::Source;
        const Source source = result.report.source;
        const bool fileKnown = source == Source::file || source == Source::newer || source == Source::backup;
        KeptLibraryFile::KeptFile<T> kept;
        kept.records = result.records.value_or(QList<T>());
        if (besideExists) {
            if (saved.changes) {
                QList<T> records = kept.records;
                const QSet<QString> unreadable(result.report.unreadableIds.cbegin(), result.report.unreadableIds.cend());
                if (BesideFileLoad::applyChanges<T>(records, fileKnown, unreadable, beside, saved, kept, result.dropped)
                    || result.records)
                    result.records = std::move(records);
            } else if (saved.records) {
                // Kept by an older build, it holds this version's records as
                // they were at its last save. The other version may have
                // written the file since: its records are then the later ones,
                // and the list adds only what the file lacks.
                const bool fileRead = source == Source::file || source == Source::newer;
                result.records = BesideFileLoad::mergeById(
                    std::move(result.records).value_or(QList<T>()), *saved.records,
                    fileRead ? BesideFileLoad::listOrder<T>(path, saved.readFrom) : BesideFileLoad::ListOrder<T>(),
                    result.report.unreadableIds);
                result.besideHoldsWholeList = true;
            }
            result.beside = std::move(saved.report);
        }
        if (DurableFile::isProtected(path)) {
            for (qsizetype i = 0; i < kept.records.size(); ++i)
                if (const QString key = LibraryRecordKey::keyOf(kept.records.at(i)); !kept.index.contains(key))
                    kept.index.insert(key, i);
            // A record the file holds twice shows once, as its first copy:
            // the one the changes beside it are told against.
            if (result.records && kept.index.size() < kept.records.size()) {
                QSet<QString> seen;
                result.records->removeIf([&](const T &record) {
                    const QString key = LibraryRecordKey::keyOf(record);
                    if (seen.contains(key))
                        return true;
                    seen.insert(key);
                    return false;
                });
            }
            {
                QMutexLocker lock(&KeptLibraryFile::keptFilesMutex());
                KeptLibraryFile::keptFiles<T>().insert(DurableFile::pathKey(path), std::move(kept));
            }
            DurableFile::saveBeside(path);
            result.report.besideFile = QFileInfo(beside).fileName();
        } else if (besideExists && !DurableFile::isProtected(beside)) {
            DurableFile::removeBesideAfterSave(path);
        }
        return result;
    }

    // The work comparing damaged text may do in a load, for each byte of its
    // files (the file, the one beside it and their backups).
    static constexpr qint64 kComparisonWorkPerByte = 64;
    static qint64 filesSize(const QString &path);

private:
    // The elements of the JSON array the bytes begin, as far as they are
    // whole: what a file cut short still holds.
    static QJsonArray wholeElements(const QByteArray &bytes);
    // A plain list holding records that do not read but that changes beside
    // it wait for (`awaited`) is another version's list: it is kept as it is
    // like a file of a newer format, so that the records stay in it and the
    // changes keep waiting for them.
    template <typename T>
    static LibraryLoad<T> loadOneLibraryFile(const QString &path, bool mayUseBackup, const QSet<QString> &awaited)
    {
        LibraryLoad<T> result;
        LibraryLoadReport &report = result.report;
        report.fileName = QFileInfo(path).fileName();
        const FileRead read = DurableFile::readFile(path);
        report.reason = read.reason;
        if (read.status == FileStatus::missing)
            return result;
        const Backup backupUse = mayUseBackup ? Backup::used : Backup::unused;
        const Backup textFromBackup = mayUseBackup ? Backup::forText : Backup::unused;
        // Bytes that are no UTF-8 are no JSON either: no parser is tried on them.
        const bool text = read.status == FileStatus::content && QByteArrayView(read.bytes).isValidUtf8();
        if (text) {
            if (std::optional<QList<T>> records = RecordListLoad::readIntact<T>(read.bytes)) {
                result.records = std::move(records);
                report.source = LibraryLoadReport::Source::file;
                return result;
            }
            if (std::optional<QList<T>> records = readNewerIntact<T>(read.bytes, path, report)) {
                result.records = std::move(records);
                report.source = LibraryLoadReport::Source::newer;
                DurableFile::protectFromOverwrite(path);
                return result;
            }
            if (const std::optional<QJsonArray> array = RecordListLoad::parseArray(read.bytes)) {
                result.records = RecordListLoad::fromArray<T>(*array, path, &report, Damage::unknown, read.bytes,
                                                              backupUse, {}, awaited);
                report.source = LibraryLoadReport::Source::file;
                if (report.skipped > 0 || report.fromBackup > 0)
                    DurableFile::keepBackup(path);
                if (!report.unreadableIds.isEmpty())
                    DurableFile::protectFromOverwrite(path);
                return result;
            }
            if (const std::optional<QJsonArray> array = RecordListLoad::parseNewerFormat(read.bytes, path)) {
                result.records =
                    RecordListLoad::fromArray<T>(*array, path, &report, Damage::none, read.bytes, textFromBackup);
                report.source = LibraryLoadReport::Source::newer;
                DurableFile::protectFromOverwrite(path);
                return result;
            }
        }
        if (read.status == FileStatus::content) {
            // The damaged bytes are kept aside while their records are read:
            // written and flushed to disk on a thread of their own.
            std::future<QString> copying = std::async(std::launch::async, [&path, bytes = read.bytes] {
                return DamagedFileCopies::startRecovery(path, bytes);
            });
            // Where the damage lies could not be told: it is somewhere.
            const auto repairedIn = [&](const QHash<qsizetype, QStringList> &damaged) {
                RecordListLoad::logTextRepaired(path);
                report.textRepaired = damaged.isEmpty();
            };
            QList<DamagedTextRepair::ElementSpan> objects;
            const QHash<qsizetype, QStringList> damaged = DamagedTextRepair::damagedMembers(read.bytes, {}, &objects);
            // Text that is no UTF-8, or that starts with a byte order mark, is
            // what the repair below takes; a list of it is read record by record.
            std::optional<QList<T>> records;
            if (!text || read.bytes.startsWith("\xEF\xBB\xBF"))
                records = DamagedListRead::fromDamagedText<T>(read.bytes, objects, path, &report, backupUse, damaged,
                                                              awaited, [&] { repairedIn(damaged); });
            // Else the whole text repaired, and read by the slower parser.
            const std::optional<QByteArray> repaired =
                records ? std::nullopt : DamagedTextRepair::repairText(read.bytes);
            if (const std::optional<QJsonArray> array =
                    repaired ? RecordListLoad::parseArray(*repaired) : std::nullopt) {
                repairedIn(damaged);
                records = RecordListLoad::fromArray<T>(*array, path, &report, Damage::known, read.bytes, backupUse,
                                                       damaged, awaited);
            }
            // Done before anything else: the backup's bytes may be kept aside
            // under the same kind of name.
            report.corruptCopy = copying.get();
            if (records) {
                result.records = std::move(records);
                report.source = LibraryLoadReport::Source::file;
                DurableFile::keepBackup(path);
                if (!report.unreadableIds.isEmpty())
                    DurableFile::protectFromOverwrite(path);
                return result;
            }
            if (const std::optional<QJsonArray> array =
                    repaired ? RecordListLoad::parseNewerFormat(*repaired, path) : std::nullopt) {
                const QHash<qsizetype, QStringList> damaged =
                    DamagedTextRepair::damagedMembers(read.bytes, RecordListLoad::listKeyOf(path));
                repairedIn(damaged);
                result.records = RecordListLoad::fromArray<T>(*array, path, &report, Damage::known, read.bytes,
                                                              textFromBackup, damaged);
                report.source = LibraryLoadReport::Source::newer;
                DurableFile::protectFromOverwrite(path);
                return result;
            }
        }
        const FileRead backup = mayUseBackup ? DurableFile::readBackup(path) : FileRead{};
        // The backup as far as it reads: its list, its damaged text shown as U+FFFD.
        std::optional<QJsonArray> backupArray = RecordListLoad::parseArray(backup.bytes);
        if (!backupArray && backup.status == FileStatus::content)
            if (const std::optional<QByteArray> repaired = DamagedTextRepair::repairText(backup.bytes)) {
                backupArray = RecordListLoad::parseArray(*repaired);
                report.textRepaired = report.textRepaired || backupArray.has_value();
            }
        // A file cut short still holds the records before the cut: they
        // are later than the backup's, which stands in for the rest.
        if (read.status == FileStatus::content && backupArray) {
            const QJsonArray front = wholeElements(DamagedTextRepair::repairText(read.bytes).value_or(read.bytes));
            if (!front.isEmpty()) {
                QJsonArray merged = front;
                QSet<QString> present;
                for (const QJsonValue element : front)
                    present.insert(
                        LibraryRecordKey::keyOfId<T>(element.toObject().value(QLatin1String("id")).toString()));
                // Where the backup holds the file's records in the file's
                // order, its records before the last one the file still holds,
                // and not in it, were deleted since; those after it were cut
                // off. In another order it cannot be told: all come back, as
                // a deletion can be made again and a lost meeting cannot.
                const auto keyAt = [&](qsizetype i) {
                    return LibraryRecordKey::keyOfId<T>(
                        backupArray->at(i).toObject().value(QLatin1String("id")).toString());
                };
                QHash<QString, qsizetype> frontOrder;
                for (qsizetype i = 0; i < front.size(); ++i)
                    frontOrder.insert(
                        LibraryRecordKey::keyOfId<T>(front.at(i).toObject().value(QLatin1String("id")).toString()), i);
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
                RecordListLoad::logRestoredFromBackup(report.fromBackup, path);
                DurableFile::keepBackup(path);
                result.records = RecordListLoad::fromArray<T>(merged, path, &report, Damage::known, read.bytes,
                                                              backupUse, {}, awaited);
                report.source = LibraryLoadReport::Source::file;
                if (!report.unreadableIds.isEmpty())
                    DurableFile::protectFromOverwrite(path);
                return result;
            }
        }
        if (backupArray) {
            RecordListLoad::logLoadedFromBackup(path);
            DurableFile::keepBackup(path);
            result.records = RecordListLoad::fromArray<T>(*backupArray, path, &report, Damage::unknown, backup.bytes);
            report.source = LibraryLoadReport::Source::backup;
            return result;
        }
        // A zero-byte file with no backup has lost nothing: a fresh start.
        if (read.status == FileStatus::empty && backup.status == FileStatus::missing)
            return result;
        RecordListLoad::logNothingReadable(path);
        DurableFile::protectFromOverwrite(path);
        report.source = LibraryLoadReport::Source::none;
        return result;
    }

    // The records of an intact file of a newer format, read by the fast
    // parser as the plain list is; a record that does not read is the other
    // version's, its id noted. None when the bytes are no such file or do
    // not parse there (the slower path then reads them).
    template <typename T>
    static std::optional<QList<T>> readNewerIntact(const QByteArray &bytes, const QString &path,
                                                   LibraryLoadReport &report)
    {
        JsonFieldParser parser;
        QList<T> records;
        QStringList unreadable;
        QByteArray version;
        const QByteArray listKey = RecordListLoad::listKeyOf(path).toUtf8();
        const bool read = parser.readObjects(
            bytes, std::string_view(listKey.constData(), size_t(listKey.size())),
            [&](const JsonField &element) {
                Result<T> record = T::fromJson(element);
                // U+FFFD that another program read bad bytes as and wrote
                // back: what is left of a state, a date or a key may tell it.
                if (!record.ok() && DamagedTextRepair::holdsMarks(element.toQJsonValue()))
                    record = DamagedTextRepair::readMending<T>(element.toQJsonValue());
                if (record.ok()) {
                    records.append(std::move(record).value());
                    return true;
                }
                // An id with U+FFFD in it is damage another program read and
                // wrote back, not another version's form: the slower path
                // finds it in the backup.
                const QString id = element.member(QLatin1String("id")).toString();
                unreadable << LibraryRecordKey::keyOfId<T>(id);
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
        RecordListLoad::logNewerFormat(path, version);
        if (!unreadable.isEmpty()) {
            RecordListLoad::logRecovered(records.size(), records.size() + unreadable.size(), path);
            report.skipped += unreadable.size();
            report.unreadableIds += unreadable;
        }
        return records;
    }
};
