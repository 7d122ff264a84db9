#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "model/DamagedFileCopies.h"
#include "model/DamagedText.h"
#include "model/DamagedTextRepair.h"
#include "model/LibraryLoadReport.h"
#include "model/LibraryRecordKey.h"
#include "platform/JsonFieldParser.h"
#include "platform/Result.h"

#include <optional>

// A library file's JSON list read into records, never failing: an intact
// file by the fast parser; else record by record, a record that does not
// read taken from the backup where the caller allows it, its damaged text
// mended member by member, and the records that still do not read kept in a
// file of their own ("<base>.skipped-<time>.json"). Bytes that do not decode
// strictly are first copied beside the file; bytes that are no JSON array
// load empty.
class RecordListLoad
{
public:
    template <typename T>
    static QList<T> load(const QByteArray &bytes, const QString &path, LibraryLoadReport *report = nullptr)
    {
        if (std::optional<QList<T>> records = readIntact<T>(bytes))
            return *std::move(records);
        const std::optional<QJsonArray> array = parseArray(bytes);
        if (!array) {
            const QString copy = DamagedFileCopies::startRecovery(path, bytes);
            if (report)
                report->corruptCopy = copy;
            logNotRecoverable(path);
            return {};
        }
        return fromArray<T>(*array, path, report, Damage::unknown, bytes);
    }

    enum class Damage {
        unknown, // a record that does not read marks the file as damaged: its bytes are copied aside
        known,   // the damage is already kept aside
        none,    // a file that is not damaged (a newer format): nothing is copied
    };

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
    static QList<T> fromArray(const QJsonArray &array, const QString &path, LibraryLoadReport *report, Damage damage,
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
        DamagedTextRepair::TextRepair repair;
    };
    // fromArray() of the elements as far as they are not read already.
    template <typename T>
    static QList<T> fromReads(QList<ElementRead<T>> &reads, const QString &path, LibraryLoadReport *report,
                              Damage damage, const QByteArray &bytes, Backup useBackup,
                              const QHash<qsizetype, QStringList> &damagedText, const QSet<QString> &awaited)
    {
        std::optional<QHash<QString, QJsonValue>> backup;
        const auto backupOf = [&](const QJsonObject &record) -> std::optional<QJsonObject> {
            if (useBackup == Backup::unused)
                return std::nullopt;
            if (!backup)
                backup = backupRecordsById(path);
            return DamagedTextRepair::recordById(*backup, record.value(QLatin1String("id")).toString());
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
                read.repair = DamagedTextRepair::repairMembers(record, *damagedMembers, read.older);
                read.element = record;
            }
            // A damaged record is read mending what is left of its keys,
            // states, dates and ids (a damaged key must not leave its member
            // at a default), and so is one holding U+FFFD that another
            // program read bad bytes as and wrote back.
            const bool damagedHere = damagedMembers != damagedText.cend();
            Result<T> record =
                damagedHere ? DamagedTextRepair::readMending<T>(read.element) : T::fromJson(read.element);
            if (!record.ok() && !damagedHere && DamagedTextRepair::holdsMarks(read.element)) {
                record = DamagedTextRepair::readMending<T>(read.element);
                if (!record.ok())
                    read.older = backupOf(read.element.toObject());
            }
            if (!record.ok() && read.older) {
                QJsonObject fallback = read.element.toObject();
                record = DamagedTextRepair::membersFromBackup<T>(fallback, *read.older, read.repair);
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
                anotherForm = anotherForm || awaited.contains(LibraryRecordKey::keyOfId<T>(id));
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
                    report->stateFromBackup << LibraryRecordKey::keyOf(*read.record);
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
                report->unreadableIds
                    << LibraryRecordKey::keyOfId<T>(read.element.toObject().value(QLatin1String("id")).toString());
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
        const QString corrupt = copyBytes ? DamagedFileCopies::startRecovery(path, bytes) : QString();
        if (restored > 0)
            logRestoredFromBackup(restored, path);
        logRecovered(kept.size() - restored, reads.size(), path);
        const QString skippedCopy =
            damaged.isEmpty() ? QString() : DamagedFileCopies::preserveSkippedRecords(path, damaged);
        if (report) {
            if (!corrupt.isEmpty())
                report->corruptCopy = corrupt;
            report->skipped += skipped.size();
            report->skippedCopy = skippedCopy;
            report->fromBackup += restored;
        }
        return kept;
    }

    // The member of a file of a newer format that holds its list: the
    // file's base name ("meetings").
    static QString listKeyOf(const QString &path) { return QFileInfo(path).completeBaseName(); }

    // The records of the backup that have an "id", by that id.
    static QHash<QString, QJsonValue> backupRecordsById(const QString &path);

    // What the loads of the library files tell the log, in the same words
    // whichever of them finds it.
    static void logRecovered(qsizetype kept, qsizetype total, const QString &path);
    static void logLoadedFromBackup(const QString &path);
    static void logRestoredFromBackup(qsizetype restored, const QString &path);
    static void logTextRepaired(const QString &path);
    static void logNothingReadable(const QString &path);
    static void logNewerFormat(const QString &path, const QByteArray &version);

private:
    static void logNotRecoverable(const QString &path);
    static void logRepairedFromBackup(qsizetype restored, const QString &path);
};
