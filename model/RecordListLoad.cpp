/*
 * Turns the bytes of a library file into a JSON array, looks up backup records and words the log
 * lines for the loading templates in the header. load() turns to parseArray() when its fast pass
 * fails, and fromReads() calls backupRecordsById() at most once, when a record first needs its
 * backup. Bytes that do not parse come back as none or as an empty hash, so the caller decides
 * what a failure means.
 */
#include "model/RecordListLoad.h"

#include "model/DurableFile.h"
#include "model/JsonDecoder.h"

#include <QJsonDocument>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDurableJSON)

std::optional<QJsonArray> RecordListLoad::parseArray(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    Result<QJsonDocument> doc = sharedISO8601Decoder().parse(bytes);
    if (!doc.ok() || !doc->isArray())
        return std::nullopt;
    // A valid but empty list gives a set optional, which callers must tell apart from none: load()
    // treats only none as a corrupt file.
    return doc->array();
}

std::optional<QJsonArray> RecordListLoad::parseNewerFormat(const QByteArray &bytes, const QString &path)
{
    Result<QJsonDocument> doc = sharedISO8601Decoder().parse(bytes);
    if (!doc.ok() || !doc->isObject())
        return std::nullopt;
    const QJsonObject object = doc->object();
    if (!object.contains(QLatin1String("schemaVersion")))
        return std::nullopt;
    // A JSON document holds an array or an object, not a bare value, so the version is wrapped in
    // a list and the brackets are cut off: 3 becomes [3], then 3. A string keeps its quotes.
    logNewerFormat(path, QJsonDocument(QJsonArray{object.value(QLatin1String("schemaVersion"))})
                             .toJson(QJsonDocument::Compact)
                             .mid(1)
                             .chopped(1));
    // A list member that is missing or no array gives an empty list here, not none.
    return object.value(listKeyOf(path)).toArray();
}

void RecordListLoad::logNewerFormat(const QString &path, const QByteArray &version)
{
    qCCritical(lcDurableJSON, "%s is of a newer format (schemaVersion %s); it is read as far as it can be and "
               "never written by this version", qPrintable(DurableFile::fileName(path)), version.constData());
}

QHash<QString, QJsonValue> RecordListLoad::backupRecordsById(const QString &path)
{
    QHash<QString, QJsonValue> records;
    const QByteArray bytes = DurableFile::readBackup(path).bytes;
    std::optional<QJsonArray> array = parseArray(bytes);
    if (!array) {
        // A backup of a newer format holds its list in an object.
        Result<QJsonDocument> doc = sharedISO8601Decoder().parse(bytes);
        if (!doc.ok() || !doc->isObject() || !doc->object().value(listKeyOf(path)).isArray())
            return records;
        array = doc->object().value(listKeyOf(path)).toArray();
    }
    // toString() gives an empty text for an id that is no string, so such records are left out; of
    // two records with the same id the later one replaces the earlier.
    for (const QJsonValue element : *array)
        if (const QString id = element.toObject().value(QLatin1String("id")).toString(); !id.isEmpty())
            records.insert(id, element);
    return records;
}

void RecordListLoad::logLoadedFromBackup(const QString &path)
{
    qCCritical(lcDurableJSON, "%s holds no readable list; loaded its backup %s.bak instead",
               qPrintable(DurableFile::fileName(path)), qPrintable(DurableFile::fileName(path)));
}

void RecordListLoad::logRestoredFromBackup(qsizetype restored, const QString &path)
{
    qCCritical(lcDurableJSON, "Took %lld unreadable record(s) of %s whole from %s.bak", qlonglong(restored),
               qPrintable(DurableFile::fileName(path)), qPrintable(DurableFile::fileName(path)));
}

void RecordListLoad::logRepairedFromBackup(qsizetype restored, const QString &path)
{
    qCCritical(lcDurableJSON, "Took the damaged text of %lld record(s) of %s from %s.bak", qlonglong(restored),
               qPrintable(DurableFile::fileName(path)), qPrintable(DurableFile::fileName(path)));
}

void RecordListLoad::logTextRepaired(const QString &path)
{
    qCCritical(lcDurableJSON, "%s holds bytes that are no UTF-8 text; they read as U+FFFD",
               qPrintable(DurableFile::fileName(path)));
}

void RecordListLoad::logNothingReadable(const QString &path)
{
    qCCritical(lcDurableJSON, "Neither %s nor its backup holds a readable list; both are kept as they are",
               qPrintable(DurableFile::fileName(path)));
}

void RecordListLoad::logNotRecoverable(const QString &path)
{
    qCCritical(lcDurableJSON, "%s is not a recoverable array; loading empty", qPrintable(DurableFile::fileName(path)));
}

void RecordListLoad::logRecovered(qsizetype kept, qsizetype total, const QString &path)
{
    // fromReads() passes `kept` without the records restored from the backup: with 10 records, 7
    // read and 2 restored, this logs 7 of 10 and 3 skipped, the restored two among them.
    qCCritical(lcDurableJSON, "Recovered %lld of %lld records from %s; %lld unreadable record(s) skipped",
               qlonglong(kept), qlonglong(total), qPrintable(DurableFile::fileName(path)), qlonglong(total - kept));
}
