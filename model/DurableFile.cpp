#include "model/DurableFile.h"

#include "model/DamagedFileCopies.h"
#include "model/DurableJSONNotifier.h"
#include "platform/FileSync.h"
#include "platform/JsonFieldParser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStorageInfo>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

Q_DECLARE_LOGGING_CATEGORY(lcDurableJSON)

namespace {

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
    Q_EMIT DurableJSONNotifier::instance()->brevicantoDurableJSONWriteDidFail(DurableFile::fileName(path));
}

void announceFailure(const QString &path, DurableJSONNotifier::Cause cause, const QString &detail)
{
    Q_EMIT DurableJSONNotifier::instance()->writeFailedBecause(DurableFile::fileName(path), cause, detail);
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
        const QString beside = DurableFile::besidePath(path);
        if (QFile::remove(beside))
            qCInfo(lcDurableJSON, "%s now holds what %s held; removed it", qPrintable(DurableFile::fileName(path)),
                   qPrintable(DurableFile::fileName(beside)));
        QFile::remove(beside + QStringLiteral(".bak"));
    }
    if (recovered)
        Q_EMIT DurableJSONNotifier::instance()->brevicantoDurableJSONWriteDidRecover(DurableFile::fileName(path));
}

bool backupKept(const QString &path)
{
    QMutexLocker lock(&book().mutex);
    return book().backupKept.contains(canonicalKey(path));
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

std::function<bool(QIODevice &)> writing(const QByteArray &bytes)
{
    return [&bytes](QIODevice &file) { return file.write(bytes) == bytes.size(); };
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
        qCDebug(lcDurableJSON, "No backup of %s: copy failed", qPrintable(DurableFile::fileName(path)));
        return;
    }
    if (!FileSync::replace(staging, backup, &error))
        qCDebug(lcDurableJSON, "No backup of %s: %s", qPrintable(DurableFile::fileName(path)), qPrintable(error));
    if (QFileInfo(staging).exists() || QFileInfo(staging).isSymLink())
        QFile::remove(staging);
}

} // namespace

bool DurableFile::writeAtomically(const QString &path, const std::function<bool(QIODevice &)> &write, QString *error)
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

bool DurableFile::writeAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    return writeAtomically(path, writing(bytes), error);
}

bool DurableFile::saveArray(const QJsonArray &array, const QString &path)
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

bool DurableFile::saveText(const QString &path, const std::function<bool(QIODevice &)> &write)
{
    {
        QMutexLocker lock(&book().mutex);
        if (book().savedBeside.contains(canonicalKey(path))) {
            lock.unlock();
            return saveText(besidePath(path), write);
        }
    }
    const QString name = fileName(path);
    if (DurableFile::isProtected(path)) {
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

DurableFile::FileRead DurableFile::readBackup(const QString &path)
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

void DurableFile::forgetFile(const QString &path)
{
    QMutexLocker lock(&book().mutex);
    for (const QString &file : {path, besidePath(path)}) {
        const QString key = canonicalKey(file);
        for (QSet<QString> *noted :
             {&book().protectedFiles, &book().backupKept, &book().savedBeside, &book().besideToRemove})
            noted->remove(key);
    }
}

void DurableFile::protectFromOverwrite(const QString &path)
{
    QMutexLocker lock(&book().mutex);
    book().protectedFiles.insert(canonicalKey(path));
}

bool DurableFile::isProtected(const QString &path)
{
    QMutexLocker lock(&book().mutex);
    return book().protectedFiles.contains(canonicalKey(path)) && !book().savedBeside.contains(canonicalKey(path));
}

QString DurableFile::pathKey(const QString &path)
{
    return canonicalKey(path);
}

bool DurableFile::saveChanges(const QString &path, const QList<LibraryChanges::Change> &changes)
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

QString DurableFile::setAside(const QString &path)
{
    const QString aside = DamagedFileCopies::freshCopyPath(path, QStringLiteral("unreadable"));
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

void DurableFile::keepBackup(const QString &path)
{
    QMutexLocker lock(&book().mutex);
    book().backupKept.insert(canonicalKey(path));
}

QString DurableFile::besidePath(const QString &path)
{
    const QFileInfo info(path);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".beside.") + info.suffix());
}

void DurableFile::saveBeside(const QString &path)
{
    qCCritical(lcDurableJSON, "%s is kept as it is; this run saves to %s", qPrintable(fileName(path)),
               qPrintable(fileName(besidePath(path))));
    QMutexLocker lock(&book().mutex);
    book().savedBeside.insert(canonicalKey(path));
}

void DurableFile::removeBesideAfterSave(const QString &path)
{
    QMutexLocker lock(&book().mutex);
    book().besideToRemove.insert(canonicalKey(path));
}

DurableFile::FileRead DurableFile::readFile(const QString &path)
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
    const QString copy = DamagedFileCopies::freshCopyPath(path, QStringLiteral("unreadable"));
    if (QFile::copy(path, copy))
        qCInfo(lcDurableJSON, "Kept a copy of %s as %s", qPrintable(fileName(path)), qPrintable(fileName(copy)));
    return {FileStatus::unreadable, {}, reason};
}
