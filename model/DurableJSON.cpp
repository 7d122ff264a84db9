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
#include <QSaveFile>
#include <QSet>

#include <cmath>

BREVICANTO_LOG_CATEGORY(lcDurableJSON, "DurableJSON")

namespace {

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

void announceFailure(const QString &path)
{
    Q_EMIT DurableJSONNotifier::instance()->brevicantoDurableJSONWriteDidFail(fileName(path));
}

// Files found unreadable at load time; saving over them would replace the
// user's library with whatever default the caller fell back to.
QMutex protectedMutex;
QSet<QString> &protectedFiles()
{
    static QSet<QString> files;
    return files;
}

QString canonicalKey(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

bool isProtected(const QString &path)
{
    QMutexLocker lock(&protectedMutex);
    return protectedFiles().contains(canonicalKey(path));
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
bool writeAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        *error = file.errorString();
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

// Copies the current file to "<path>.bak". The old backup is replaced only
// once the new copy is complete. Failures are not the save's concern.
void refreshBackup(const QString &path)
{
    const QString backup = path + QStringLiteral(".bak");
    const QString staging = backup + QStringLiteral(".tmp-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    QString error;
    if (!QFile::copy(path, staging)) {
        qCDebug(lcDurableJSON, "No backup of %s: copy failed", qPrintable(fileName(path)));
        return;
    }
    if (!FileSync::replace(staging, backup, &error)) {
        qCDebug(lcDurableJSON, "No backup of %s: %s", qPrintable(fileName(path)), qPrintable(error));
        QFile::remove(staging);
    }
}

} // namespace

bool DurableJSON::saveArray(const QJsonArray &array, const QString &path)
{
    const QString name = fileName(path);
    if (findNonFinite(array)) {
        qCCritical(lcDurableJSON, "Encode failed for %s: %s", qPrintable(name),
                   "a number is not finite and cannot be written as JSON");
        announceFailure(path);
        return false;
    }
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Indented);

    if (isProtected(path)) {
        qCCritical(lcDurableJSON, "Write failed for %s (disk full?): %s", qPrintable(name),
                   "the file could not be read at launch and is kept as it is");
        announceFailure(path);
        return false;
    }
    if (QFileInfo::exists(path))
        refreshBackup(path);

    QString error;
    if (!writeAtomically(path, bytes, &error)) {
        qCCritical(lcDurableJSON, "Write failed for %s (disk full?): %s", qPrintable(name), qPrintable(error));
        announceFailure(path);
        return false;
    }
    return true;
}

QString DurableJSON::corruptCopyPath(const QString &path, const QDateTime &when)
{
    const QFileInfo info(path);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".corrupt-") + ISO8601::fileNameStamp(when)
                               + QStringLiteral(".json"));
}

void DurableJSON::preserveCorruptFile(const QString &path, const QByteArray &bytes)
{
    QString copy = corruptCopyPath(path, QDateTime::currentDateTimeUtc());
    // A second copy within the same second gets a number instead of replacing the first.
    const QString stem = copy.chopped(5);
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = stem + QStringLiteral("-%1.json").arg(n);

    QString error;
    if (writeAtomically(copy, bytes, &error))
        qCInfo(lcDurableJSON, "Preserved corrupt %s as %s", qPrintable(fileName(path)), qPrintable(fileName(copy)));
    else
        qCCritical(lcDurableJSON, "Could not preserve corrupt %s: %s", qPrintable(fileName(path)), qPrintable(error));
}

void DurableJSON::startRecovery(const QString &path, const QByteArray &bytes)
{
    qCCritical(lcDurableJSON, "%s failed strict decode; attempting per-element recovery", qPrintable(fileName(path)));
    preserveCorruptFile(path, bytes);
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

void DurableJSON::protectFromOverwrite(const QString &path)
{
    QMutexLocker lock(&protectedMutex);
    protectedFiles().insert(canonicalKey(path));
}

DurableJSON::FileRead DurableJSON::readFile(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return {FileStatus::missing, {}};
    QByteArray bytes;
    bool readOk = file.open(QIODevice::ReadOnly);
    if (readOk) {
        bytes = file.readAll();
        readOk = file.error() == QFileDevice::NoError;
    }
    if (readOk)
        return {bytes.isEmpty() ? FileStatus::empty : FileStatus::content, bytes};

    qCCritical(lcDurableJSON, "Could not read %s: %s; it is kept as it is and will not be overwritten",
               qPrintable(fileName(path)), qPrintable(file.errorString()));
    protectFromOverwrite(path);
    const QString copy = corruptCopyPath(path, QDateTime::currentDateTimeUtc())
                             .replace(QStringLiteral(".corrupt-"), QStringLiteral(".unreadable-"));
    if (!QFileInfo::exists(copy) && QFile::copy(path, copy))
        qCInfo(lcDurableJSON, "Kept a copy of %s as %s", qPrintable(fileName(path)), qPrintable(fileName(copy)));
    announceFailure(path);
    return {FileStatus::unreadable, {}};
}
