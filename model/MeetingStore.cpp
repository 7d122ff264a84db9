#include "model/MeetingStore.h"

#include "model/DurableJSON.h"
#include "platform/DefaultsStore.h"
#include "platform/FileSync.h"
#include "platform/Log.h"
#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QStandardPaths>

BREVICANTO_LOG_CATEGORY(lcAppSupport, "AppSupport")

namespace {

bool somethingAt(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Rewrites micAudioURL/systemAudioURL values under `from` to lie under `to`,
// working on the raw JSON so no record or unknown key is lost.
void rewriteAudioLocations(const QString &meetingsPath, const QString &from, const QString &to)
{
    DurableJSON::FileRead read = DurableJSON::readFile(meetingsPath);
    if (read.status != DurableJSON::FileStatus::content)
        return;
    Result<QJsonDocument> doc = sharedISO8601Decoder().parse(read.bytes);
    if (!doc.ok() || !doc->isArray())
        return;
    QJsonArray meetings = doc->array();
    int changed = 0;
    for (qsizetype i = 0; i < meetings.size(); ++i) {
        QJsonObject meeting = meetings.at(i).toObject();
        bool touched = false;
        for (const QLatin1StringView key : {QLatin1StringView("micAudioURL"), QLatin1StringView("systemAudioURL")}) {
            const QUrl url(meeting.value(key).toString());
            if (!url.isLocalFile())
                continue;
            const QString file = url.toLocalFile();
            if (!file.startsWith(from + QLatin1Char('/')))
                continue;
            meeting.insert(key, QUrl::fromLocalFile(to + file.mid(from.size())).toString(QUrl::FullyEncoded));
            touched = true;
        }
        if (touched) {
            meetings.replace(i, meeting);
            ++changed;
        }
    }
    if (changed > 0 && DurableJSON::saveArray(meetings, meetingsPath))
        qCInfo(lcAppSupport, "Updated the audio locations of %d meeting(s)", changed);
}

} // namespace

QString MeetingStore::applicationSupportDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString MeetingStore::baseDirectory()
{
    const QString base = QDir(applicationSupportDirectory()).filePath(QStringLiteral("Brevicanto"));
    if (QString why; !PrivateFolder::make(base, &why))
        qCWarning(lcAppSupport, "Could not create %s: %s", qPrintable(base), qPrintable(why));
    return base;
}

QString MeetingStore::filePath(const char *fileName)
{
    return QDir(baseDirectory()).filePath(QString::fromLatin1(fileName));
}

Result<QString> MeetingStore::recordingsDirectory()
{
    const QString recordings = QDir(baseDirectory()).filePath(QStringLiteral("recordings"));
    if (QString why; !PrivateFolder::make(recordings, &why))
        return Failure{QStringLiteral("Could not create the recordings folder %1: %2").arg(recordings, why)};
    return recordings;
}

QUrl MeetingStore::locateAudio(const QUrl &stored)
{
    if (!stored.isLocalFile() || QFileInfo::exists(stored.toLocalFile()))
        return stored;
    const QString candidate = QDir(QDir(baseDirectory()).filePath(QStringLiteral("recordings")))
                                  .filePath(QFileInfo(stored.toLocalFile()).fileName());
    return QFileInfo::exists(candidate) ? QUrl::fromLocalFile(candidate) : stored;
}

void MeetingStore::migrateApplicationSupportFolder()
{
    migrateApplicationSupportFolder(DefaultsStore::shared(), applicationSupportDirectory());
}

void MeetingStore::migrateApplicationSupportFolder(DefaultsStore &defaults, const QString &applicationSupport)
{
    const QString marker = QString::fromLatin1(kMigrationMarkerKey);
    if (defaults.boolValue(marker).value_or(false))
        return;
    if (applicationSupport.isEmpty())
        return; // No folder to look in; try again at the next launch.

    const QDir support(applicationSupport);
    const QString former = support.filePath(QString::fromLatin1(kFormerFolderName));
    const QString current = support.filePath(QStringLiteral("Brevicanto"));
    if (somethingAt(former) && !somethingAt(current)) {
        QString error;
        if (!FileSync::replace(former, current, &error)) {
            qCCritical(lcAppSupport, "Migration failed: %s", qPrintable(error));
            return;
        }
        qCInfo(lcAppSupport, "Migrated Application Support folder: Pellorine -> Brevicanto");
        rewriteAudioLocations(QDir(current).filePath(QString::fromLatin1(kMeetingsFileName)), former, current);
    }
    if (!defaults.setBool(marker, true))
        qCWarning(lcAppSupport, "Could not store the migration marker: %s", qPrintable(defaults.lastError()));
}
