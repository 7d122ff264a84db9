#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "model/JsonRecordReader.h"
#include "model/LibraryChanges.h"
#include "platform/JsonField.h"
#include "platform/Result.h"

#include <optional>

// Bytes that are no UTF-8 in a library file's text: found member by member
// without parsing, shown as U+FFFD, and each damaged member of a record
// mended from the record's backup where the backup holds the same apart
// from the damage, so that no later edit is undone.
class DamagedTextRepair
{
public:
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
    // Where an element of a list lies in a file's bytes.
    struct ElementSpan {
        qsizetype from = 0;
        qsizetype to = -1; // past its closing brace; -1 where it has none
    };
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
    // Whether any text of `value`, keys included, holds a U+FFFD.
    static bool holdsMarks(const QJsonValue &value);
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

private:
    // Whether the member of `record` (or a damaged key that can be its
    // name) holds text with bad bytes shown as U+FFFD.
    static bool holdsDamage(const QJsonObject &record, const QString &member);
    // A damaged member name of `object`: the one name of `older` it can be
    // that `object` lacks; else the name as it is.
    static QString nameItCanBe(const QString &name, const QJsonObject &object, const QJsonObject &older);
    // The record's damaged keys that can be `member`'s name, removed.
    static void dropDamagedKeys(QJsonObject &record, const QString &member);
};
