#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What this version changed in a library file it must not write (a file of a
// newer format, one it cannot read). The file beside it holds these changes
// rather than a copy of the whole list, so that the next launch can merge them
// into the file as it is then without undoing anything either side did:
// - a record the file lacks is added whole;
// - an edited record keeps the members this version changed, and what the
//   file held in them at the time: a member the other version changed since
//   keeps the other version's value (the later change), every other one
//   takes this version's. Members that change together (a transcript with
//   its speakers and the state of their identification; notes with their
//   AI lines) are one: when the other version changed any of them, it keeps
//   all of them. Bad bytes in the file are no change: text that says what
//   it said apart from them (DamagedText) counts as unchanged;
// - a deleted record is named by its id.
//
//   {"changesTo": "meetings.json", "changes": [
//       {"id": "A", "record": {...}},                                          added
//       {"id": "B", "record": {"title": "mine"},                               edited: the
//        "changed": [{"member": "title", "was": "b"},                          members changed
//                    {"member": "folderId"}]},                                 ("was" absent: the
//                                                                            file lacked it; absent
//                                                                            from "record": removed)
//       {"id": "C", "deleted": true}]}                                         deleted
//
// A change the next launch cannot apply yet (the record is in the file but
// does not read) waits: it is kept in the file as it was.
class LibraryChanges
{
public:
    struct Change {
        QString id;
        bool deleted = false;
        // The record as this version holds it (of an edit, the members it
        // changed); empty for a deletion.
        QJsonObject record;
        // An edit of a record the file holds: the changed members the file
        // had, with its values, and those it lacked.
        bool edit = false;
        QJsonObject was;
        QStringList lacked;

        bool operator==(const Change &) const = default;
    };

    static Change added(const QJsonObject &record);
    static Change deletion(const QString &id);
    // The edit that turns `inFile` into `current` (both whole, or both the
    // same members of them, partners() included); none when they are alike.
    static std::optional<Change> edit(const QString &id, const QJsonObject &inFile, const QJsonObject &current);
    // `members` with the members that change with any of them.
    static QStringList partners(QStringList members);
    // The members an edit changed.
    static QStringList members(const Change &edit);
    // `inFile` (whole, or at least the edit's members) with the edit
    // applied: each changed member takes this version's value, unless the
    // file no longer holds what it held when the edit was made in it or in
    // a member that changes with it (the other version changed it since).
    static QJsonObject applied(const Change &edit, const QJsonObject &inFile);

    static QJsonObject toJson(const QList<Change> &changes, const QString &fileName);
    // One change as the file holds it.
    static QJsonObject entryJson(const Change &change);

    struct Parsed {
        QList<Change> changes;
        QJsonArray unreadable; // entries that name no record or say nothing readable
    };
    // The changes in `bytes` to the file `fileName`; none when the bytes are
    // no file of changes (an older beside file holds the whole list as an
    // array; damaged bytes) or the changes are to another file.
    static std::optional<Parsed> fromJson(const QByteArray &bytes, const QString &fileName);
};
