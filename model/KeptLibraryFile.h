#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include "model/DurableFile.h"
#include "model/JsonRecordWriter.h"
#include "model/LibraryChanges.h"
#include "model/LibraryRecordKey.h"
#include "platform/Result.h"

#include <optional>

// A library file this run keeps as it is (another version's, or one it could
// not read), as its saves see it: what it holds, and what the run's records
// changed in it, told record by record and member by member, to be saved
// beside it instead of over it.
class KeptLibraryFile
{
public:
    // Records a library file of this kind holds: each has an id, and the
    // changes to it can be told and merged member by member.
    template <typename T>
    static constexpr bool kMergesById = requires(const T &record) {
        record.id;
        record.toJson();
        record == record;
    };

    // Whether `path` is a file this run keeps as it is, and it names the
    // record (by its id): the record's own files must stay while it does.
    template <typename T>
    static bool keptFileHolds(const QString &path, const T &record)
    {
        QMutexLocker lock(&keptFilesMutex());
        const auto kept = keptFiles<T>().constFind(DurableFile::pathKey(path));
        return kept != keptFiles<T>().cend() && kept->index.contains(LibraryRecordKey::keyOf(record));
    }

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
    static std::optional<KeptFile<T>> keptFile(const QString &path)
    {
        QMutexLocker lock(&keptFilesMutex());
        const auto kept = keptFiles<T>().constFind(DurableFile::pathKey(path));
        if (kept == keptFiles<T>().cend())
            return std::nullopt;
        return *kept;
    }

    // What `records` changed in the kept file.
    template <typename T>
    static QList<LibraryChanges::Change> changesSince(const KeptFile<T> &kept, const QList<T> &records)
    {
        QList<LibraryChanges::Change> changes;
        QSet<QString> present;
        for (const T &record : records) {
            const QString key = LibraryRecordKey::keyOf(record);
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
            if (const QString key = LibraryRecordKey::keyOf(inFile); !present.contains(key)) {
                present.insert(key);
                changes.append(LibraryChanges::deletion(idText(inFile)));
            }
        for (const LibraryChanges::Change &change : kept.waiting)
            if (const QString key = LibraryRecordKey::keyOfId<T>(change.id);
                !present.contains(key) && !kept.index.contains(key))
                changes.append(change);
        return changes;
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

private:
    // The launch load notes what each kept file holds.
    friend class LibraryLaunchLoad;

    template <typename T>
    static QHash<QString, KeptFile<T>> &keptFiles()
    {
        static QHash<QString, KeptFile<T>> files;
        return files;
    }
    static QMutex &keptFilesMutex();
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
};
