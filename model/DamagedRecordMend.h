#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include "platform/JsonField.h"
#include "platform/JsonFieldParser.h"

#include <optional>
#include <string_view>

// The records of a library file whose text held bytes that are no UTF-8,
// mended from the backup's records on their parsed text: what DurableJSON's
// repair of damaged members does with Qt's JSON values, without making them,
// as a library in another encoding holds such a record in every meeting.
//
// It decides only what the one-pass reading of damaged text (each U+FFFD one
// character) and plain equality decide. Where a longer reading, a damaged
// name or id, a repeated key or a backup it cannot read would have a say,
// it says nothing and the caller repairs the record as before: the two ways
// never differ, and this one spends none of the load's comparison budget.
class DamagedRecordMend
{
public:
    // `backupPath`: the file's backup, read once it is needed.
    explicit DamagedRecordMend(QString backupPath);

    struct Mended {
        // The record with the members taken from the backup in place, parsed
        // (it lives until the next mend()); `record` itself when none was.
        JsonField record;
        bool fromBackup = false; // a damaged member is the backup's
        bool shown = false;      // one keeps its bad bytes as U+FFFD
    };
    // The record (`record`, parsed from `text`, its bad bytes as U+FFFD) with
    // each of its `damaged` members the backup's where the backup holds the
    // same apart from the damage, and so do the members that change with it;
    // `useBackup` false: no member is. None when only the long way can tell.
    std::optional<Mended> mend(const JsonField &record, std::string_view text, const QStringList &damaged,
                               bool useBackup);

    // The backup's record, parsed (it lives until the next call), where the
    // record's `text` (its bytes as the file holds them) is its text byte
    // for byte but for bytes that are no UTF-8 in the strings of its
    // `damaged` members, each in place of one character: what mend() makes
    // of it once they are repaired, told without repairing or parsing the
    // record itself, as most damage leaves a record so. None for anything else.
    struct BackupRecord {
        JsonField record;
        // Its text holds a U+FFFD: mending it may read what is left of a
        // value. Without one it reads the same mended or not.
        bool marked = false;
    };
    std::optional<BackupRecord> backupsOwn(std::string_view text, const QStringList &damaged);

    // Whether every record of the backup parses, once the mends are done:
    // they parse only the records they take from, and the index reads most
    // ids off the text. When one does not, the backup is no list this
    // parser reads, and every record must be mended again after
    // dropBackup(), as then a mend never takes from it.
    bool backupParses();
    void dropBackup();

private:
    // The backup's records by id, found by walking its frame, each one's id
    // read off the frame (so each is parsed once, when a mend takes from
    // it); false when the backup is no plain list whose frame walks.
    bool indexBackup();
    // The backup's record at `at` of m_records, parsed; none when it does not parse.
    std::optional<JsonField> parseBackupRecord(qsizetype at);

    struct BackupText {
        std::string_view text; // in m_backupBytes
        bool parsed = false;   // parsed once: whether it parses is known
    };
    QString m_backupPath;
    QByteArray m_backupBytes;
    QByteArray m_mendedText; // the text of the last record mended, parsed by m_parser
    QList<BackupText> m_records;
    // Where each id's record is in m_records; none: not read yet, or unreadable.
    std::optional<QHash<QString, qsizetype>> m_backup;
    bool m_backupRead = false;
    bool m_backupParses = true; // no record parsed so far failed to
    // Parses one record at a time, of the backup and then the mended one:
    // a whole large file parsed at once costs more than all of its records
    // one by one.
    JsonFieldParser m_parser;
};
