#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

#include "model/Meeting.h"

// The meeting library as the extension's tools read it. meetings.json is
// read once, one record at a time, and kept while it stays the same file
// (device, inode, size and modification time), so a call on an unchanged
// library costs a stat. What is kept of each meeting is what lists and
// searches need: its summary, the folded text search looks through, and
// where its record lies in the file; a whole meeting is read again from its
// own bytes when a tool needs it. So the server holds about the library's
// text once, not several parsed copies of it.
// Safe to use from several threads; one load at a time.
class McpLibraryCache {
public:
    struct Entry {
        QUuid id;
        QString title;
        QDateTime startedAt;
        std::optional<QDateTime> endedAt;
        QStringList tags;
        bool hasNotes = false;
        bool hasTranscript = false;
        // Title, notes, summary, attendee and speaker names and the
        // transcript, case-folded, as UTF-8: what search looks through.
        QByteArray searchText;
        // The record's bytes in the file.
        qint64 offset = 0;
        qint64 length = 0;
    };
    struct FileKey {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const FileKey &) const = default;
    };
    struct Snapshot {
        QList<Entry> entries; // newest first
        std::optional<FileKey> key; // none for a library not written yet
    };

    explicit McpLibraryCache(QString libraryDir);

    // The library as the file holds it now, or null with `error` set.
    std::shared_ptr<const Snapshot> current(QString *error);

    // The whole meeting of `entry`, read from the file `snapshot` came from.
    // None when that file is gone or changed since (`changed` set: read the
    // current snapshot again) or cannot be read (`error` set).
    std::optional<Meeting> meeting(const Snapshot &snapshot, const Entry &entry, bool *changed, QString *error) const;

    // The text search looks through, before folding.
    static QString searchableText(const Meeting &meeting);

private:
    std::shared_ptr<const Snapshot> load(QString *error);

    const QString m_path;
    QMutex m_mutex;
    std::shared_ptr<const Snapshot> m_snapshot;
};
