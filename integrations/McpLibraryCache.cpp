#include "integrations/McpLibraryCache.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSet>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "integrations/JsonArrayScanner.h"
#include "platform/JsonFieldParser.h"

namespace {

constexpr qint64 kMaxLibraryBytes = 512ll * 1024 * 1024;
constexpr qint64 kReadBlock = 1 << 20;

const QString kUnreadable = QStringLiteral("The meeting library could not be read.");

McpLibraryCache::FileKey keyOf(const struct stat &info)
{
    return {quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// One record's bytes as a meeting; the fast parser first, Qt's for what it refuses.
Result<Meeting> parseMeeting(JsonFieldParser &parser, const QByteArray &bytes)
{
    if (const std::optional<JsonField> value = parser.parse(bytes))
        return Meeting::fromJson(*value);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (!document.isObject())
        return Failure{error.errorString()};
    return Meeting::fromJson(JsonField(document.object()));
}

McpLibraryCache::Entry entryOf(const Meeting &meeting, qint64 offset, qint64 length)
{
    return {.id = meeting.id,
            .title = meeting.title,
            .startedAt = meeting.startedAt,
            .endedAt = meeting.endedAt,
            .tags = meeting.tags,
            .hasNotes = !meeting.notes.trimmed().isEmpty(),
            .hasTranscript = meeting.transcript.has_value() && !meeting.transcript->segments.isEmpty(),
            .searchText = McpLibraryCache::searchableText(meeting).toCaseFolded().toUtf8(),
            .offset = offset,
            .length = length};
}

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
    QMutexLocker lock(&m_mutex);
    if (m_snapshot && m_snapshot->key == keyOf(info))
        return m_snapshot;
    return load(error);
}

std::shared_ptr<const McpLibraryCache::Snapshot> McpLibraryCache::load(QString *error)
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (!file.exists()) {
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
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->key = keyOf(info);
    JsonFieldParser parser;
    // Unreadable records are passed over, as the application does.
    JsonArrayScanner scanner([&](qint64 offset, const QByteArray &bytes) {
        Result<Meeting> meeting = parseMeeting(parser, bytes);
        if (meeting.ok())
            snapshot->entries.append(entryOf(*meeting, offset, bytes.size()));
    });
    QByteArray block(kReadBlock, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 read = file.read(block.data(), block.size());
        if (read == 0)
            break;
        total += read;
        if (read < 0 || total > kMaxLibraryBytes || !scanner.feed(block.constData(), read)) {
            *error = kUnreadable;
            return nullptr;
        }
    }
    if (!scanner.finished()) {
        *error = kUnreadable;
        return nullptr;
    }
    std::stable_sort(snapshot->entries.begin(), snapshot->entries.end(),
                     [](const Entry &a, const Entry &b) { return a.startedAt > b.startedAt; });
    snapshot->entries.squeeze();
    m_snapshot = std::move(snapshot);
    // Reading freed many small blocks (the records, the earlier snapshot):
    // give the pages back rather than keep them for a process that idles.
    ::malloc_trim(0);
    return m_snapshot;
}

std::optional<Meeting> McpLibraryCache::meeting(const Snapshot &snapshot, const Entry &entry, bool *changed,
                                                QString *error) const
{
    *changed = false;
    QFile file(m_path);
    struct stat info {};
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || ::fstat(file.handle(), &info) != 0
        || snapshot.key != keyOf(info)) {
        *changed = true;
        return std::nullopt;
    }
    QByteArray bytes(entry.length, Qt::Uninitialized);
    const ssize_t read = ::pread(file.handle(), bytes.data(), size_t(bytes.size()), entry.offset);
    JsonFieldParser parser;
    Result<Meeting> meeting = read == entry.length ? parseMeeting(parser, bytes) : Result<Meeting>(Failure{QString()});
    if (!meeting.ok()) {
        *error = kUnreadable;
        return std::nullopt;
    }
    return std::move(meeting).value();
}
