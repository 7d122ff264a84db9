#include "model/BesideFileLoad.h"

#include <QJsonDocument>
#include <QJsonObject>

QByteArray BesideFileLoad::changesMendedFromBackup(const QByteArray &repaired, const QByteArray &backup)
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
        if (!DamagedTextRepair::holdsMarks(changes.at(i)))
            continue;
        const std::optional<QJsonObject> same =
            DamagedTextRepair::recordById(olderChanges, changes.at(i).toObject().value(QLatin1String("id")).toString());
        if (!same)
            continue;
        changes.replace(i, DamagedTextRepair::withBackupText(changes.at(i), *same));
        mended = true;
    }
    if (!mended)
        return repaired;
    document.insert(QLatin1String("changes"), changes);
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

QString BesideFileLoad::changedFileName(const QString &beside)
{
    // "meetings.beside.json" holds the changes to "meetings.json".
    const QFileInfo info(beside);
    QString base = info.completeBaseName();
    base.chop(QStringLiteral(".beside").size());
    return base + QLatin1Char('.') + info.suffix();
}
