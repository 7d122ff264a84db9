#include "integrations/McpLibraryCache.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <sys/stat.h>

#include <algorithm>

namespace {

constexpr qint64 kMaxLibraryBytes = 512ll * 1024 * 1024;

const QString kUnreadable = QStringLiteral("The meeting library could not be read.");

} // namespace

McpLibraryCache::McpLibraryCache(QString libraryDir)
    : m_path(QDir(libraryDir).filePath(QStringLiteral("meetings.json")))
{
}

QString McpLibraryCache::searchableText(const Meeting &meeting)
{
    QStringList fields{meeting.title, meeting.notes};
    if (meeting.insights && meeting.insights->summary)
        fields << *meeting.insights->summary;
    if (meeting.attendees)
        for (const Attendee &attendee : *meeting.attendees)
            fields << attendee.name;
    if (meeting.speakerProfiles)
        for (const MeetingSpeakerInfo &speaker : *meeting.speakerProfiles)
            fields << speaker.name;
    if (meeting.transcript) {
        QSet<QString> speakers;
        for (const TranscriptSegment &segment : meeting.transcript->segments)
            if (segment.speaker && !speakers.contains(*segment.speaker)) {
                speakers.insert(*segment.speaker);
                fields << *segment.speaker;
            }
        fields << meeting.transcript->plainText();
    }
    return fields.join(QLatin1Char('\n'));
}

std::shared_ptr<const McpLibraryCache::Snapshot> McpLibraryCache::current(QString *error)
{
    struct stat info {};
    const QByteArray path = QFile::encodeName(m_path);
    if (::stat(path.constData(), &info) != 0) {
        if (errno != ENOENT) {
            *error = kUnreadable;
            return nullptr;
        }
        static const auto empty = std::make_shared<const Snapshot>();
        return empty; // no library yet
    }
    const FileKey key{quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
                      qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
    QMutexLocker lock(&m_mutex);
    if (m_snapshot && m_key == key)
        return m_snapshot;
    return load(error);
}

std::shared_ptr<const McpLibraryCache::Snapshot> McpLibraryCache::load(QString *error)
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!file.exists()) {
            m_key.reset();
            m_snapshot.reset();
            return std::make_shared<const Snapshot>();
        }
        *error = kUnreadable;
        return nullptr;
    }
    // The key of the file actually read: it may have been replaced since the stat.
    struct stat info {};
    if (::fstat(file.handle(), &info) != 0 || info.st_size > kMaxLibraryBytes) {
        *error = kUnreadable;
        return nullptr;
    }
    const FileKey key{quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
                      qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isArray()) {
        *error = kUnreadable;
        return nullptr;
    }
    auto snapshot = std::make_shared<Snapshot>();
    // Unreadable records are passed over, as the application does.
    for (const QJsonValue &value : document.array()) {
        auto meeting = Meeting::fromJson(value);
        if (!meeting.ok())
            continue;
        Entry entry{std::move(meeting).value(), {}};
        entry.searchText = searchableText(entry.meeting).toCaseFolded().toUtf8();
        snapshot->entries.append(std::move(entry));
    }
    std::stable_sort(snapshot->entries.begin(), snapshot->entries.end(),
                     [](const Entry &a, const Entry &b) { return a.meeting.startedAt > b.meeting.startedAt; });
    m_key = key;
    m_snapshot = std::move(snapshot);
    return m_snapshot;
}
