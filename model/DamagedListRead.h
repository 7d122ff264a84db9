#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "model/DamagedRecordMend.h"
#include "model/DamagedTextRepair.h"
#include "model/LibraryLoadReport.h"
#include "model/RecordListLoad.h"
#include "platform/JsonFieldParser.h"

#include <functional>
#include <optional>
#include <string_view>

// A library file whose text holds bytes that are no UTF-8 (a library written
// in another encoding has one in nearly every record), read as fast as an
// intact one: record by record in place, only the damaged records repaired
// and mended from the backup on their own.
class DamagedListRead
{
public:
    using Backup = RecordListLoad::Backup;
    using Damage = RecordListLoad::Damage;
    template <typename T>
    using ElementRead = RecordListLoad::ElementRead<T>;
    using ElementSpan = DamagedTextRepair::ElementSpan;
    using TextRepair = DamagedTextRepair::TextRepair;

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
                                                   const QString &path, LibraryLoadReport *report, Backup useBackup,
                                                   const QHash<qsizetype, QStringList> &damagedText,
                                                   const QSet<QString> &awaited, const std::function<void()> &parsed)
    {
        if (!DamagedTextRepair::isListFrame(bytes, objects))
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
        return RecordListLoad::fromReads<T>(reads, path, report, Damage::known, bytes, useBackup, damagedText, awaited);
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
                    Result<T> record = older->marked ? DamagedTextRepair::readMending<T>(older->record)
                                                     : T::fromJson(older->record);
                    if (record.ok()) {
                        read.record = std::move(record).value();
                        read.repair = TextRepair{.fromBackup = true};
                        continue;
                    }
                }
            }
            repaired.resize(0);
            DamagedTextRepair::appendRepaired(QByteArrayView(text.data(), qsizetype(text.size())), repaired);
            const std::string_view repairedText(repaired.constData(), size_t(repaired.size()));
            const std::optional<JsonField> element = elements.parseWithin(repairedText);
            if (!element || !element->isObject())
                return false;
            const std::optional<DamagedRecordMend::Mended> mended =
                mend.mend(*element, repairedText, *damagedMembers, useBackup != Backup::unused);
            Result<T> record =
                mended ? DamagedTextRepair::readMending<T>(mended->record) : Result<T>::failure(QString());
            if (record.ok()) {
                read.record = std::move(record).value();
                read.repair = TextRepair{.fromBackup = mended->fromBackup, .shown = mended->shown};
            } else {
                read.original = element->toQJsonValue();
            }
        }
        return true;
    }
};
