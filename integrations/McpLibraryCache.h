#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <memory>
#include <optional>

#include "model/Meeting.h"

// The meeting library as the extension's tools read it. meetings.json is
// parsed once and kept while it stays the same file (device, inode, size and
// modification time), so a call on an unchanged library costs a stat. Safe to
// use from several threads; one load at a time.
class McpLibraryCache {
public:
    struct Entry {
        Meeting meeting;
        // Title, notes, summary, attendee and speaker names and the
        // transcript, case-folded, as UTF-8: what search looks through.
        QByteArray searchText;
    };
    struct Snapshot {
        QList<Entry> entries; // newest first
    };

    explicit McpLibraryCache(QString libraryDir);

    // The library as the file holds it now, or null with `error` set.
    std::shared_ptr<const Snapshot> current(QString *error);

    // The text search looks through, before folding.
    static QString searchableText(const Meeting &meeting);

private:
    struct FileKey {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const FileKey &) const = default;
    };

    std::shared_ptr<const Snapshot> load(QString *error);

    const QString m_path;
    QMutex m_mutex;
    std::optional<FileKey> m_key;
    std::shared_ptr<const Snapshot> m_snapshot;
};
