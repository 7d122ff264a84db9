#include "model/DurableJSON.h"

#include "model/DurableJSONNotifier.h"
#include "model/ISO8601.h"
#include "platform/FileSync.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStorageInfo>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

BREVICANTO_LOG_CATEGORY(lcDurableJSON, "DurableJSON")

namespace {

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString canonicalKey(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

// What the run knows about its files, shared by every thread that saves.
struct FileBook {
    QMutex mutex;
    // Found unreadable at load time; saving over them would replace the
    // user's library with whatever default the caller fell back to.
    QSet<QString> protectedFiles;
    // Files damaged at load: their backup is not replaced during the run.
    QSet<QString> backupKept;
    // Protected files whose saves go to the file beside them.
    QSet<QString> savedBeside;
    // Files whose first successful save takes in the file beside them.
    QSet<QString> besideToRemove;
    // Files whose last save failed.
    QSet<QString> failing;
    // Backups whose leftover staging names are already removed this run.
    QSet<QString> stagingSwept;
};

FileBook &book()
{
    static FileBook files;
    return files;
}

// Why a write of `path` failed: the cause the window tells, and the log's
// words for it (none where the system's error is all there is to say).
struct WriteFailure {
    DurableJSONNotifier::Cause cause;
    QString words;
};

WriteFailure causeOf(const QString &path, const QString &error)
{
    using Cause = DurableJSONNotifier::Cause;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir())
        return {Cause::folderMissing, QStringLiteral("the folder is missing")};
    const QString readOnlyMount = QStringLiteral("read-only file system");
    if (QString refusal; !FileSync::mayCreateIn(folder, &refusal)) {
        return {Cause::notPermitted, refusal == QString::fromLocal8Bit(std::strerror(EROFS))
                                         ? readOnlyMount
                                         : QStringLiteral("the folder is not writable")};
    }
    if (QStorageInfo(folder).isReadOnly())
        return {Cause::notPermitted, readOnlyMount};
    if (QFileInfo(path).isFile() && !QFileInfo(path).isWritable())
        return {Cause::notPermitted, QStringLiteral("the file is read-only")};
    const QStorageInfo storage(folder);
    if (error == QString::fromLocal8Bit(std::strerror(ENOSPC)) || error == QString::fromLocal8Bit(std::strerror(EDQUOT))
        || (storage.isValid() && storage.bytesAvailable() == 0))
        return {Cause::diskFull, QStringLiteral("disk full?")};
    if (error == QString::fromLocal8Bit(std::strerror(EFBIG)))
        return {Cause::other, QStringLiteral("the file is too large for this file system or its limits")};
    return {Cause::other, QString()};
}

void announceFailure(const QString &path)
{
    {
        QMutexLocker lock(&book().mutex);
        book().failing.insert(canonicalKey(path));
    }
    Q_EMIT DurableJSONNotifier::instance()->brevicantoDurableJSONWriteDidFail(fileName(path));
}

void announceFailure(const QString &path, DurableJSONNotifier::Cause cause, const QString &detail)
{
    Q_EMIT DurableJSONNotifier::instance()->writeFailedBecause(fileName(path), cause, detail);
    announceFailure(path);
}

void announceSuccess(const QString &path)
{
    bool recovered = false;
    bool removeBeside = false;
    {
        QMutexLocker lock(&book().mutex);
        recovered = book().failing.remove(canonicalKey(path));
        removeBeside = book().besideToRemove.remove(canonicalKey(path));
    }
    if (removeBeside) {
        const QString beside = DurableJSON::besidePath(path);
        if (QFile::remove(beside))
            qCInfo(lcDurableJSON, "%s now holds what %s held; removed it", qPrintable(fileName(path)),
                   qPrintable(fileName(beside)));
        QFile::remove(beside + QStringLiteral(".bak"));
    }
    if (recovered)
        Q_EMIT DurableJSONNotifier::instance()->brevicantoDurableJSONWriteDidRecover(fileName(path));
}

bool backupKept(const QString &path)
{
    QMutexLocker lock(&book().mutex);
    return book().backupKept.contains(canonicalKey(path));
}

// A copy beside `path` named "<base>.<kind>-<time>.json"; a second one within
// the same second gets a number instead of replacing the first.
QString freshCopyPath(const QString &path, const QString &kind)
{
    QString copy = DurableJSON::corruptCopyPath(path, QDateTime::currentDateTimeUtc())
                       .replace(QStringLiteral(".corrupt-"), QLatin1Char('.') + kind + QLatin1Char('-'));
    const QString stem = copy.chopped(5);
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = stem + QStringLiteral("-%1.json").arg(n);
    return copy;
}

// The name of a copy beside `path` of this kind ("<base>.<kind>-*.json")
// that holds exactly `bytes`; empty when there is none.
QString copyHolding(const QString &path, const QString &kind, const QByteArray &bytes)
{
    const QFileInfo info(path);
    const QDir folder = info.dir();
    const QString pattern = info.completeBaseName() + QLatin1Char('.') + kind + QStringLiteral("-*.json");
    // A large library is compared a piece at a time, each read into the
    // same buffer (fresh memory for every piece costs more than reading it).
    constexpr qsizetype kPiece = 1 << 20;
    QByteArray piece;
    for (const QString &name : folder.entryList({pattern}, QDir::Files)) {
        QFile copy(folder.filePath(name));
        if (copy.size() != bytes.size() || !copy.open(QIODevice::ReadOnly))
            continue;
        piece.resize(std::min(kPiece, bytes.size()));
        bool same = true;
        for (qsizetype at = 0; same && at < bytes.size(); at += kPiece) {
            const qsizetype length = std::min(kPiece, bytes.size() - at);
            same = copy.read(piece.data(), length) == length
                && QByteArrayView(piece).first(length) == QByteArrayView(bytes).sliced(at, length);
        }
        if (same)
            return name;
    }
    return {};
}

// Finds a number the JSON text cannot hold. QJsonDocument would silently
// write it as null, which the readers then reject.
bool findNonFinite(const QJsonValue &value)
{
    if (value.isDouble())
        return !std::isfinite(value.toDouble());
    if (value.isArray()) {
        for (const QJsonValue element : value.toArray())
            if (findNonFinite(element))
                return true;
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (findNonFinite(it.value()))
                return true;
    }
    return false;
}

// Temp file in the same directory, flushed to disk, renamed over `path`,
// then the directory entry synced. Owner-only permissions.
bool writeAtomically(const QString &path, const std::function<bool(QIODevice &)> &write, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Qt calls a write refused for the file's size (EFBIG: past the process's
    // file-size limit or the file system's largest file) "Unknown error":
    // the system's own words for it instead.
    errno = 0;
    if (!write(file) || !file.flush()) {
        *error = errno == EFBIG ? QString::fromLocal8Bit(std::strerror(EFBIG)) : file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!FileSync::syncFile(file.handle(), error)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    QString syncError;
    if (!FileSync::syncDirectory(QFileInfo(path).absolutePath(), &syncError))
        qCWarning(lcDurableJSON, "Could not sync the folder of %s: %s", qPrintable(fileName(path)),
                  qPrintable(syncError));
    return true;
}

std::function<bool(QIODevice &)> writing(const QByteArray &bytes)
{
    return [&bytes](QIODevice &file) { return file.write(bytes) == bytes.size(); };
}

bool writeAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    return writeAtomically(path, writing(bytes), error);
}

// The file's bytes with room for the fast parser's padding behind them, so
// that it reads them where they are.
QByteArray readWithPadding(QFile &file)
{
    QByteArray bytes;
    const qint64 expected = file.size();
    if (expected <= 0 || expected > std::numeric_limits<qsizetype>::max() - JsonFieldParser::kPadding)
        return file.readAll();
    bytes.reserve(qsizetype(expected) + JsonFieldParser::kPadding);
    bytes.resize(qsizetype(expected));
    const qint64 got = file.read(bytes.data(), expected);
    bytes.resize(qsizetype(std::max<qint64>(got, 0)));
    // A file that grew meanwhile: the rest as well.
    if (got == expected && !file.atEnd())
        bytes += file.readAll();
    return bytes;
}

// Removes the staging names "<backup>.tmp-XXXXXXXX" that a killed save left
// beside `backup`, once per run: each holds an old version of the file.
void removeLeftStagingFiles(const QString &backup)
{
    {
        QMutexLocker lock(&book().mutex);
        if (book().stagingSwept.contains(canonicalKey(backup)))
            return;
        book().stagingSwept.insert(canonicalKey(backup));
    }
    const QFileInfo info(backup);
    static const QRegularExpression staging(QStringLiteral("^\\.tmp-[0-9a-f]{8}$"));
    const QString prefix = info.fileName();
    for (const QString &name : info.dir().entryList({prefix + QStringLiteral(".tmp-*")}, QDir::Files | QDir::Hidden)) {
        if (staging.match(name.mid(prefix.size())).hasMatch() && QFile::remove(info.dir().filePath(name)))
            qCInfo(lcDurableJSON, "Removed %s, left by a save that was cut off", qPrintable(name));
    }
}

// Keeps the current file as "<path>.bak". The old backup is replaced only
// once the new one is complete. Failures are not the save's concern.
//
// A save never writes into the current file: it writes a new file and
// renames it over the old one (QSaveFile), so the old content stays as it
// is under a second name. The backup is that second name (a hard link)
// rather than a copy, which for a large library cost as much as writing
// it; a file system without hard links gets a copy.
//
// The backup's staging name never outlives the save: when the backup already
// is the file (a save interrupted after this step, or one whose write then
// failed), rename(2) of one link onto another of the same file does nothing
// and succeeds, so the staging name is removed by hand. Staging names left
// by a save that was killed go at the first save of the run.
void refreshBackup(const QString &path)
{
    const QString backup = path + QStringLiteral(".bak");
    removeLeftStagingFiles(backup);
    const QString staging = backup + QStringLiteral(".tmp-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    QString error;
    if (!FileSync::link(path, staging) && !QFile::copy(path, staging)) {
        qCDebug(lcDurableJSON, "No backup of %s: copy failed", qPrintable(fileName(path)));
        return;
    }
    if (!FileSync::replace(staging, backup, &error))
        qCDebug(lcDurableJSON, "No backup of %s: %s", qPrintable(fileName(path)), qPrintable(error));
    if (QFileInfo(staging).exists() || QFileInfo(staging).isSymLink())
        QFile::remove(staging);
}

} // namespace

bool DurableJSON::saveArray(const QJsonArray &array, const QString &path)
{
    const QString name = fileName(path);
    if (findNonFinite(array)) {
        qCCritical(lcDurableJSON, "Encode failed for %s: %s", qPrintable(name),
                   "a number is not finite and cannot be written as JSON");
        announceFailure(path, DurableJSONNotifier::Cause::other, QStringLiteral("a number is not finite"));
        return false;
    }
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Indented);
    return saveText(path, writing(bytes));
}

bool DurableJSON::saveText(const QString &path, const std::function<bool(QIODevice &)> &write)
{
    {
        QMutexLocker lock(&book().mutex);
        if (book().savedBeside.contains(canonicalKey(path))) {
            lock.unlock();
            return saveText(besidePath(path), write);
        }
    }
    const QString name = fileName(path);
    if (DurableJSON::isProtected(path)) {
        qCCritical(lcDurableJSON, "Write failed for %s: %s", qPrintable(name),
                   "the file could not be read at launch and is kept as it is");
        announceFailure(path, DurableJSONNotifier::Cause::keptAsItIs, QString());
        return false;
    }
    if (QFileInfo::exists(path) && !backupKept(path))
        refreshBackup(path);

    QString error;
    if (!writeAtomically(path, write, &error)) {
        const WriteFailure failure = causeOf(path, error);
        if (failure.words.isEmpty())
            qCCritical(lcDurableJSON, "Write failed for %s: %s", qPrintable(name), qPrintable(error));
        else
            qCCritical(lcDurableJSON, "Write failed for %s (%s): %s", qPrintable(name), qPrintable(failure.words),
                       qPrintable(error));
        announceFailure(path, failure.cause, error);
        return false;
    }
    announceSuccess(path);
    return true;
}

QString DurableJSON::corruptCopyPath(const QString &path, const QDateTime &when)
{
    const QFileInfo info(path);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".corrupt-") + ISO8601::fileNameStamp(when)
                               + QStringLiteral(".json"));
}

QString DurableJSON::preserveCorruptFile(const QString &path, const QByteArray &bytes)
{
    const QString copy = freshCopyPath(path, QStringLiteral("corrupt"));
    QString error;
    if (writeAtomically(copy, bytes, &error)) {
        qCInfo(lcDurableJSON, "Preserved corrupt %s as %s", qPrintable(fileName(path)), qPrintable(fileName(copy)));
        return fileName(copy);
    }
    qCCritical(lcDurableJSON, "Could not preserve corrupt %s: %s", qPrintable(fileName(path)), qPrintable(error));
    return {};
}

QString DurableJSON::preserveSkippedRecords(const QString &path, const QJsonArray &records)
{
    const QByteArray bytes = QJsonDocument(records).toJson(QJsonDocument::Indented);
    // A launch that ended before a save finds the same records again.
    if (const QString kept = copyHolding(path, QStringLiteral("skipped"), bytes); !kept.isEmpty())
        return kept;
    const QString copy = freshCopyPath(path, QStringLiteral("skipped"));
    QString error;
    if (writeAtomically(copy, bytes, &error)) {
        qCInfo(lcDurableJSON, "Kept %lld unreadable record(s) of %s in %s", qlonglong(records.size()),
               qPrintable(fileName(path)), qPrintable(fileName(copy)));
        return fileName(copy);
    }
    qCCritical(lcDurableJSON, "Could not keep the unreadable records of %s: %s", qPrintable(fileName(path)),
               qPrintable(error));
    return {};
}

std::optional<QJsonArray> DurableJSON::parseArray(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    Result<QJsonDocument> doc = sharedISO8601Decoder().parse(bytes);
    if (!doc.ok() || !doc->isArray())
        return std::nullopt;
    return doc->array();
}

QJsonArray DurableJSON::wholeElements(const QByteArray &bytes)
{
    QJsonArray elements;
    qsizetype at = 0;
    while (at < bytes.size() && QChar::isSpace(uchar(bytes.at(at))))
        ++at;
    if (at == bytes.size() || bytes.at(at) != '[')
        return elements;
    int depth = 0;
    qsizetype start = -1;
    for (qsizetype i = at; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '"') {
            for (++i; i < bytes.size() && bytes.at(i) != '"'; ++i)
                if (bytes.at(i) == '\\')
                    ++i;
            continue;
        }
        if (c == '[' || c == '{') {
            if (++depth == 2)
                start = i;
        } else if (c == ']' || c == '}') {
            if (--depth == 1 && start >= 0) {
                const QByteArray element = '[' + bytes.mid(start, i + 1 - start) + ']';
                const std::optional<QJsonArray> parsed = parseArray(element);
                if (!parsed || parsed->size() != 1)
                    break;
                elements.append(parsed->at(0));
                start = -1;
            } else if (depth <= 0) {
                break;
            }
        }
    }
    return elements;
}

std::optional<QJsonArray> DurableJSON::parseNewerFormat(const QByteArray &bytes, const QString &path)
{
    Result<QJsonDocument> doc = sharedISO8601Decoder().parse(bytes);
    if (!doc.ok() || !doc->isObject())
        return std::nullopt;
    const QJsonObject object = doc->object();
    if (!object.contains(QLatin1String("schemaVersion")))
        return std::nullopt;
    logNewerFormat(path, QJsonDocument(QJsonArray{object.value(QLatin1String("schemaVersion"))})
                             .toJson(QJsonDocument::Compact)
                             .mid(1)
                             .chopped(1));
    return object.value(listKeyOf(path)).toArray();
}

void DurableJSON::logNewerFormat(const QString &path, const QByteArray &version)
{
    qCCritical(lcDurableJSON, "%s is of a newer format (schemaVersion %s); it is read as far as it can be and "
               "never written by this version", qPrintable(fileName(path)), version.constData());
}

std::optional<QByteArray> DurableJSON::repairText(const QByteArray &bytes)
{
    // A byte order mark at the start is dropped, as QString::fromUtf8 does.
    const qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    QByteArray repaired;
    if (appendRepaired(QByteArrayView(bytes).sliced(start), repaired) == 0 && start == 0)
        return std::nullopt;
    return repaired;
}

qsizetype DurableJSON::appendRepaired(QByteArrayView bytes, QByteArray &out)
{
    // As QString::fromUtf8 reads them: each byte that starts no character
    // one U+FFFD. Written out here, without the text in UTF-16, as a library
    // in another encoding has a bad byte in every word: one pass writes the
    // text into room for the worst case (every byte a bad one, three bytes
    // each; pages never written are never touched), ASCII eight bytes at a
    // time.
    const auto *text = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype size = bytes.size();
    const qsizetype before = out.size();
    out.reserve(before + 3 * size + JsonFieldParser::kPadding);
    out.resize(before + 3 * size);
    auto *const first = reinterpret_cast<uchar *>(out.data());
    uchar *to = first + before;
    constexpr quint64 kHighBits = 0x8080808080808080ULL;
    qsizetype bad = 0;
    for (qsizetype at = 0; at < size;) {
        quint64 eight = 0;
        while (at + 8 <= size && (std::memcpy(&eight, text + at, 8), (eight & kHighBits) == 0)) {
            std::memcpy(to, &eight, 8);
            to += 8;
            at += 8;
        }
        if (at == size)
            break;
        if (text[at] < 0x80) {
            *to++ = text[at++];
            continue;
        }
        if (const qsizetype length = DamagedText::characterLength(text, at, size); length > 0) {
            to = std::copy(text + at, text + at + length, to);
            at += length;
            continue;
        }
        *to++ = 0xEF;
        *to++ = 0xBF;
        *to++ = 0xBD;
        ++at;
        ++bad;
    }
    out.resize(to - first);
    return bad;
}

QHash<QString, QJsonValue> DurableJSON::backupRecordsById(const QString &path)
{
    QHash<QString, QJsonValue> records;
    const QByteArray bytes = readBackup(path).bytes;
    std::optional<QJsonArray> array = parseArray(bytes);
    if (!array) {
        // A backup of a newer format holds its list in an object.
        Result<QJsonDocument> doc = sharedISO8601Decoder().parse(bytes);
        if (!doc.ok() || !doc->isObject() || !doc->object().value(listKeyOf(path)).isArray())
            return records;
        array = doc->object().value(listKeyOf(path)).toArray();
    }
    for (const QJsonValue element : *array)
        if (const QString id = element.toObject().value(QLatin1String("id")).toString(); !id.isEmpty())
            records.insert(id, element);
    return records;
}

std::optional<QJsonObject> DurableJSON::recordById(const QHash<QString, QJsonValue> &records, const QString &id)
{
    if (const auto same = records.constFind(id); !id.isEmpty() && same != records.cend())
        return same->toObject();
    if (!DamagedText::marked(id))
        return std::nullopt;
    // What is left of a damaged id finds its record when only one fits it.
    std::optional<QJsonObject> found;
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        if (!DamagedText::sameApartFromDamage(id.toLower(), it.key().toLower()))
            continue;
        if (found)
            return std::nullopt;
        found = it->toObject();
    }
    return found;
}

DurableJSON::TextRepair DurableJSON::repairMembers(QJsonObject &record, const QStringList &damaged,
                                                   const std::optional<QJsonObject> &older)
{
    TextRepair repair;
    for (const QString &member : damaged) {
        if (!record.contains(member))
            continue;
        // A damaged name: the one name of the backup's record it can be
        // that this record lacks.
        const QString name = older ? nameItCanBe(member, record, *older) : member;
        const auto sameAsBackup = [&](const QString &partner) {
            if (partner == name)
                return DamagedText::sameApartFromDamage(record.value(member), older->value(name));
            if (damaged.contains(partner))
                return DamagedText::sameApartFromDamage(record.value(partner), older->value(partner));
            return record.value(partner) == older->value(partner);
        };
        const QStringList group = LibraryChanges::partners({name});
        const bool fromBackup =
            older && older->contains(name) && std::all_of(group.cbegin(), group.cend(), sameAsBackup);
        const QJsonValue value = fromBackup ? older->value(name) : record.value(member);
        record.remove(member);
        record.insert(name, value);
        repair.fromBackup = repair.fromBackup || fromBackup;
        repair.shown = repair.shown || !fromBackup;
    }
    return repair;
}

qint64 DurableJSON::filesSize(const QString &path)
{
    qint64 size = 0;
    const QString beside = besidePath(path);
    for (const QString &file : QStringList{path, path + QStringLiteral(".bak"), beside, beside + QStringLiteral(".bak")})
        size += std::max<qint64>(QFileInfo(file).size(), 0);
    return size;
}

QString DurableJSON::nameItCanBe(const QString &name, const QJsonObject &object, const QJsonObject &older)
{
    if (older.contains(name) || !DamagedText::marked(name))
        return name;
    QStringList names;
    for (auto it = older.begin(); it != older.end(); ++it)
        if (!object.contains(it.key()) && DamagedText::sameApartFromDamage(name, it.key()))
            names << it.key();
    return names.size() == 1 ? names.first() : name;
}

bool DurableJSON::holdsMarks(const QJsonValue &value)
{
    if (value.isString())
        return DamagedText::marked(value.toString());
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::any_of(array.begin(), array.end(), [](const QJsonValue &v) { return holdsMarks(v); });
    }
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (DamagedText::marked(it.key()) || holdsMarks(it.value()))
            return true;
    return false;
}

bool DurableJSON::holdsDamage(const QJsonObject &record, const QString &member)
{
    if (holdsMarks(record.value(member)))
        return true;
    for (auto it = record.begin(); it != record.end(); ++it)
        if (DamagedText::marked(it.key()) && DamagedText::sameApartFromDamage(it.key(), member))
            return true;
    return false;
}

void DurableJSON::dropDamagedKeys(QJsonObject &record, const QString &member)
{
    for (const QString &key : record.keys())
        if (DamagedText::marked(key) && DamagedText::sameApartFromDamage(key, member))
            record.remove(key);
}

QJsonValue DurableJSON::withBackupText(const QJsonValue &shown, const QJsonValue &older)
{
    if (shown.isString()) {
        const bool same = older.isString() && DamagedText::marked(shown.toString())
            && DamagedText::sameApartFromDamage(shown.toString(), older.toString());
        return same ? older : shown;
    }
    if (shown.isArray() && older.isArray()) {
        QJsonArray array = shown.toArray();
        const QJsonArray olderArray = older.toArray();
        for (qsizetype i = 0; i < std::min(array.size(), olderArray.size()); ++i)
            array.replace(i, withBackupText(array.at(i), olderArray.at(i)));
        return array;
    }
    if (shown.isObject() && older.isObject()) {
        QJsonObject object = shown.toObject();
        const QJsonObject olderObject = older.toObject();
        for (const QString &key : object.keys()) {
            const QString name = nameItCanBe(key, object, olderObject);
            const QJsonValue value = withBackupText(object.value(key), olderObject.value(name));
            object.remove(key);
            object.insert(name, value);
        }
        return object;
    }
    return shown;
}

QByteArray DurableJSON::changesMendedFromBackup(const QByteArray &repaired, const QByteArray &backup)
{
    QJsonParseError error;
    QJsonObject document = QJsonDocument::fromJson(repaired, &error).object();
    const QJsonObject older = QJsonDocument::fromJson(QString::fromUtf8(backup).toUtf8()).object();
    if (error.error != QJsonParseError::NoError || !document.value(QLatin1String("changes")).isArray())
        return repaired;
    QHash<QString, QJsonValue> olderChanges;
    for (const QJsonValue entry : older.value(QLatin1String("changes")).toArray())
        if (const QString id = entry.toObject().value(QLatin1String("id")).toString(); !id.isEmpty())
            olderChanges.insert(id, entry);
    QJsonArray changes = document.value(QLatin1String("changes")).toArray();
    bool mended = false;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        if (!holdsMarks(changes.at(i)))
            continue;
        const std::optional<QJsonObject> same =
            recordById(olderChanges, changes.at(i).toObject().value(QLatin1String("id")).toString());
        if (!same)
            continue;
        changes.replace(i, withBackupText(changes.at(i), *same));
        mended = true;
    }
    if (!mended)
        return repaired;
    document.insert(QLatin1String("changes"), changes);
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

QString DurableJSON::startRecovery(const QString &path, const QByteArray &bytes)
{
    qCCritical(lcDurableJSON, "%s failed strict decode; attempting per-element recovery", qPrintable(fileName(path)));
    if (const QString kept = copyHolding(path, QStringLiteral("corrupt"), bytes); !kept.isEmpty()) {
        qCInfo(lcDurableJSON, "The damaged %s is already kept as %s", qPrintable(fileName(path)), qPrintable(kept));
        return kept;
    }
    return preserveCorruptFile(path, bytes);
}

DurableJSON::FileRead DurableJSON::readBackup(const QString &path)
{
    QFile file(path + QStringLiteral(".bak"));
    if (!file.exists())
        return {FileStatus::missing, {}};
    if (!file.open(QIODevice::ReadOnly))
        return {FileStatus::unreadable, {}};
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {FileStatus::unreadable, {}};
    return {bytes.isEmpty() ? FileStatus::empty : FileStatus::content, bytes};
}

void DurableJSON::logLoadedFromBackup(const QString &path)
{
    qCCritical(lcDurableJSON, "%s holds no readable list; loaded its backup %s.bak instead", qPrintable(fileName(path)),
               qPrintable(fileName(path)));
}

void DurableJSON::logRestoredFromBackup(qsizetype restored, const QString &path)
{
    qCCritical(lcDurableJSON, "Took %lld unreadable record(s) of %s whole from %s.bak", qlonglong(restored),
               qPrintable(fileName(path)), qPrintable(fileName(path)));
}

void DurableJSON::logRepairedFromBackup(qsizetype restored, const QString &path)
{
    qCCritical(lcDurableJSON, "Took the damaged text of %lld record(s) of %s from %s.bak", qlonglong(restored),
               qPrintable(fileName(path)), qPrintable(fileName(path)));
}

void DurableJSON::logTextRepaired(const QString &path)
{
    qCCritical(lcDurableJSON, "%s holds bytes that are no UTF-8 text; they read as U+FFFD", qPrintable(fileName(path)));
}

void DurableJSON::logNothingReadable(const QString &path)
{
    qCCritical(lcDurableJSON, "Neither %s nor its backup holds a readable list; both are kept as they are",
               qPrintable(fileName(path)));
}

void DurableJSON::logNotRecoverable(const QString &path)
{
    qCCritical(lcDurableJSON, "%s is not a recoverable array; loading empty", qPrintable(fileName(path)));
}

void DurableJSON::logRecovered(qsizetype kept, qsizetype total, const QString &path)
{
    qCCritical(lcDurableJSON, "Recovered %lld of %lld records from %s; %lld unreadable record(s) skipped",
               qlonglong(kept), qlonglong(total), qPrintable(fileName(path)), qlonglong(total - kept));
}

QHash<qsizetype, QStringList> DurableJSON::damagedMembers(const QByteArray &bytes, const QString &listKey,
                                                          QList<ElementSpan> *objects)
{
    // Walks the text's frame: bytes that are no UTF-8 are all above 0x7f,
    // so they never look like the quotes, brackets and commas it follows.
    struct Level {
        bool object = false;
        bool expectsKey = true; // an object's next string is a key
        QByteArrayView key;     // an object's current member, in `bytes`
        qsizetype index = 0;    // an array's current element
    };
    QList<Level> levels;
    const QByteArray listKeyText = listKey.toUtf8();
    // Inside a record: the list's element, itself an object.
    const qsizetype recordDepth = listKey.isEmpty() ? 2 : 3;
    const auto inRecord = [&] {
        if (levels.size() != recordDepth || !levels.last().object || levels.at(recordDepth - 2).object)
            return false;
        return listKey.isEmpty() || (levels.first().object && levels.first().key == listKeyText);
    };
    QHash<qsizetype, QStringList> damaged;
    qsizetype memberStart = -1;
    const auto endMember = [&](qsizetype end) {
        if (memberStart >= 0 && !QByteArrayView(bytes).sliced(memberStart, end - memberStart).isValidUtf8())
            damaged[levels.at(recordDepth - 2).index] << QString::fromUtf8(levels.last().key);
        memberStart = -1;
    };
    const char *const text = bytes.constData();
    const qsizetype size = bytes.size();
    // The quote that ends the string opened at `open`: the next one after no
    // escape, found by memchr as a note is a long string.
    const auto stringEnd = [&](qsizetype open) {
        for (qsizetype from = open + 1;;) {
            const auto *quote = static_cast<const char *>(std::memchr(text + from, '"', size_t(size - from)));
            if (!quote)
                return size;
            const qsizetype end = quote - text;
            qsizetype escapes = 0;
            while (end - escapes - 1 > open && text[end - escapes - 1] == '\\')
                ++escapes;
            if (escapes % 2 == 0)
                return end;
            from = end + 1;
        }
    };
    // The bytes the frame is made of; white space and the bytes of numbers
    // and literals are passed over without a second look.
    static constexpr auto kFrame = [] {
        std::array<bool, 256> frame{};
        for (const char c : std::string_view("\"[]{},"))
            frame[static_cast<uchar>(c)] = true;
        return frame;
    }();
    for (qsizetype i = 0; i < size; ++i) {
        while (i < size && !kFrame[static_cast<uchar>(text[i])])
            ++i;
        if (i == size)
            break;
        const char c = text[i];
        if (c == '"') {
            const qsizetype end = stringEnd(i);
            if (!levels.isEmpty() && levels.last().object && levels.last().expectsKey) {
                levels.last().key = QByteArrayView(bytes).sliced(i + 1, std::min(end, size) - i - 1);
                levels.last().expectsKey = false;
                if (inRecord())
                    memberStart = i;
            }
            i = end;
            continue;
        }
        switch (c) {
        case '[':
        case '{':
            if (objects && c == '{' && levels.size() == 1 && !levels.first().object)
                objects->append(ElementSpan{.from = i});
            levels.append(Level{.object = c == '{'});
            break;
        case ']':
        case '}':
            if (inRecord())
                endMember(i);
            if (objects && c == '}' && levels.size() == 2 && !levels.first().object && !objects->isEmpty())
                objects->last().to = i + 1;
            if (!levels.isEmpty())
                levels.removeLast();
            break;
        case ',':
            if (inRecord())
                endMember(i);
            if (!levels.isEmpty()) {
                if (levels.last().object)
                    levels.last().expectsKey = true;
                else
                    ++levels.last().index;
            }
            break;
        default:
            break;
        }
    }
    return damaged;
}

bool DurableJSON::isListFrame(const QByteArray &bytes, const QList<ElementSpan> &objects)
{
    // What the fast parser takes around the elements: white space, a comma
    // between two, the brackets, and nothing after them; a byte order mark
    // before, as the repaired text drops it.
    const qsizetype size = bytes.size();
    qsizetype at = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const auto skipSpace = [&] {
        while (at < size && (bytes.at(at) == ' ' || bytes.at(at) == '\n' || bytes.at(at) == '\r' || bytes.at(at) == '\t'))
            ++at;
    };
    const auto expect = [&](char c) {
        skipSpace();
        if (at >= size || bytes.at(at) != c)
            return false;
        ++at;
        return true;
    };
    if (!expect('['))
        return false;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        if (i > 0 && !expect(','))
            return false;
        skipSpace();
        if (objects.at(i).from != at || objects.at(i).to <= at)
            return false;
        at = objects.at(i).to;
    }
    if (!expect(']'))
        return false;
    skipSpace();
    return at == size;
}

void DurableJSON::forgetFile(const QString &path)
{
    QMutexLocker lock(&book().mutex);
    for (const QString &file : {path, besidePath(path)}) {
        const QString key = canonicalKey(file);
        for (QSet<QString> *noted :
             {&book().protectedFiles, &book().backupKept, &book().savedBeside, &book().besideToRemove})
            noted->remove(key);
    }
}

QString DurableJSON::changedFileName(const QString &beside)
{
    // "meetings.beside.json" holds the changes to "meetings.json".
    const QFileInfo info(beside);
    QString base = info.completeBaseName();
    base.chop(QStringLiteral(".beside").size());
    return base + QLatin1Char('.') + info.suffix();
}

void DurableJSON::protectFromOverwrite(const QString &path)
{
    QMutexLocker lock(&book().mutex);
    book().protectedFiles.insert(canonicalKey(path));
}

bool DurableJSON::isProtected(const QString &path)
{
    QMutexLocker lock(&book().mutex);
    return book().protectedFiles.contains(canonicalKey(path)) && !book().savedBeside.contains(canonicalKey(path));
}

QMutex &DurableJSON::keptFilesMutex()
{
    static QMutex mutex;
    return mutex;
}

QString DurableJSON::pathKey(const QString &path)
{
    return canonicalKey(path);
}

bool DurableJSON::saveChanges(const QString &path, const QList<LibraryChanges::Change> &changes)
{
    const QJsonObject document = LibraryChanges::toJson(changes, fileName(path));
    const QString beside = besidePath(path);
    if (findNonFinite(document)) {
        qCCritical(lcDurableJSON, "Encode failed for %s: %s", qPrintable(fileName(beside)),
                   "a number is not finite and cannot be written as JSON");
        announceFailure(beside, DurableJSONNotifier::Cause::other, QStringLiteral("a number is not finite"));
        return false;
    }
    const QByteArray bytes = QJsonDocument(document).toJson(QJsonDocument::Indented);
    return saveText(beside, writing(bytes));
}

QString DurableJSON::setAside(const QString &path)
{
    const QString aside = freshCopyPath(path, QStringLiteral("unreadable"));
    if (!QDir().rename(path, aside)) {
        qCCritical(lcDurableJSON, "Could not move %s aside; it is kept as it is and will not be overwritten",
                   qPrintable(fileName(path)));
        protectFromOverwrite(path);
        return {};
    }
    qCCritical(lcDurableJSON, "Moved %s aside as %s; this run saves a new one", qPrintable(fileName(path)),
               qPrintable(fileName(aside)));
    QMutexLocker lock(&book().mutex);
    book().protectedFiles.remove(canonicalKey(path));
    return fileName(aside);
}

void DurableJSON::keepBackup(const QString &path)
{
    QMutexLocker lock(&book().mutex);
    book().backupKept.insert(canonicalKey(path));
}

QString DurableJSON::besidePath(const QString &path)
{
    const QFileInfo info(path);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".beside.") + info.suffix());
}

void DurableJSON::saveBeside(const QString &path)
{
    qCCritical(lcDurableJSON, "%s is kept as it is; this run saves to %s", qPrintable(fileName(path)),
               qPrintable(fileName(besidePath(path))));
    QMutexLocker lock(&book().mutex);
    book().savedBeside.insert(canonicalKey(path));
}

void DurableJSON::removeBesideAfterSave(const QString &path)
{
    QMutexLocker lock(&book().mutex);
    book().besideToRemove.insert(canonicalKey(path));
}

DurableJSON::FileRead DurableJSON::readFile(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return {FileStatus::missing, {}};
    QByteArray bytes;
    bool readOk = file.open(QIODevice::ReadOnly);
    if (readOk) {
        bytes = readWithPadding(file);
        readOk = file.error() == QFileDevice::NoError;
    }
    if (readOk)
        return {bytes.isEmpty() ? FileStatus::empty : FileStatus::content, bytes};

    const QString reason = QFileInfo(path).isDir() ? QStringLiteral("it is a folder") : file.errorString();
    qCCritical(lcDurableJSON, "Could not read %s: %s; it is kept as it is and will not be overwritten",
               qPrintable(fileName(path)), qPrintable(reason));
    protectFromOverwrite(path);
    const QString copy = freshCopyPath(path, QStringLiteral("unreadable"));
    if (QFile::copy(path, copy))
        qCInfo(lcDurableJSON, "Kept a copy of %s as %s", qPrintable(fileName(path)), qPrintable(fileName(copy)));
    return {FileStatus::unreadable, {}, reason};
}
