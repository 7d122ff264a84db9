#include "model/DamagedFileCopies.h"

#include "model/DurableFile.h"
#include "model/ISO8601.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcDurableJSON)

namespace {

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

} // namespace

QString DamagedFileCopies::corruptCopyPath(const QString &path, const QDateTime &when)
{
    const QFileInfo info(path);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".corrupt-") + ISO8601::fileNameStamp(when)
                               + QStringLiteral(".json"));
}

QString DamagedFileCopies::preserveCorruptFile(const QString &path, const QByteArray &bytes)
{
    const QString copy = freshCopyPath(path, QStringLiteral("corrupt"));
    QString error;
    if (DurableFile::writeAtomically(copy, bytes, &error)) {
        qCInfo(lcDurableJSON, "Preserved corrupt %s as %s", qPrintable(DurableFile::fileName(path)),
               qPrintable(DurableFile::fileName(copy)));
        return DurableFile::fileName(copy);
    }
    qCCritical(lcDurableJSON, "Could not preserve corrupt %s: %s", qPrintable(DurableFile::fileName(path)),
               qPrintable(error));
    return {};
}

QString DamagedFileCopies::preserveSkippedRecords(const QString &path, const QJsonArray &records)
{
    const QByteArray bytes = QJsonDocument(records).toJson(QJsonDocument::Indented);
    // A launch that ended before a save finds the same records again.
    if (const QString kept = copyHolding(path, QStringLiteral("skipped"), bytes); !kept.isEmpty())
        return kept;
    const QString copy = freshCopyPath(path, QStringLiteral("skipped"));
    QString error;
    if (DurableFile::writeAtomically(copy, bytes, &error)) {
        qCInfo(lcDurableJSON, "Kept %lld unreadable record(s) of %s in %s", qlonglong(records.size()),
               qPrintable(DurableFile::fileName(path)), qPrintable(DurableFile::fileName(copy)));
        return DurableFile::fileName(copy);
    }
    qCCritical(lcDurableJSON, "Could not keep the unreadable records of %s: %s",
               qPrintable(DurableFile::fileName(path)), qPrintable(error));
    return {};
}

QString DamagedFileCopies::startRecovery(const QString &path, const QByteArray &bytes)
{
    qCCritical(lcDurableJSON, "%s failed strict decode; attempting per-element recovery",
               qPrintable(DurableFile::fileName(path)));
    if (const QString kept = copyHolding(path, QStringLiteral("corrupt"), bytes); !kept.isEmpty()) {
        qCInfo(lcDurableJSON, "The damaged %s is already kept as %s", qPrintable(DurableFile::fileName(path)),
               qPrintable(kept));
        return kept;
    }
    return preserveCorruptFile(path, bytes);
}

QString DamagedFileCopies::freshCopyPath(const QString &path, const QString &kind)
{
    QString copy = corruptCopyPath(path, QDateTime::currentDateTimeUtc())
                       .replace(QStringLiteral(".corrupt-"), QLatin1Char('.') + kind + QLatin1Char('-'));
    const QString stem = copy.chopped(5);
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = stem + QStringLiteral("-%1.json").arg(n);
    return copy;
}
