#include "model/LibraryChanges.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

using namespace Qt::StringLiterals;

LibraryChanges::Change LibraryChanges::added(const QJsonObject &record)
{
    return Change{.id = record.value("id"_L1).toString(), .record = record};
}

LibraryChanges::Change LibraryChanges::deletion(const QString &id)
{
    return Change{.id = id, .deleted = true};
}

std::optional<LibraryChanges::Change> LibraryChanges::edit(const QJsonObject &inFile, const QJsonObject &current)
{
    Change change{.id = current.value("id"_L1).toString(), .record = current, .edit = true};
    QSet<QString> members;
    for (auto it = inFile.begin(); it != inFile.end(); ++it)
        members.insert(it.key());
    for (auto it = current.begin(); it != current.end(); ++it)
        members.insert(it.key());
    QStringList sorted(members.cbegin(), members.cend());
    sorted.sort();
    for (const QString &member : sorted) {
        const QJsonValue before = inFile.value(member);
        if (before == current.value(member))
            continue;
        if (before.isUndefined())
            change.lacked << member;
        else
            change.was.insert(member, before);
    }
    if (change.was.isEmpty() && change.lacked.isEmpty())
        return std::nullopt;
    return change;
}

QJsonObject LibraryChanges::applied(const Change &edit, const QJsonObject &inFile)
{
    QJsonObject merged = inFile;
    const auto take = [&](const QString &member, const QJsonValue &madeOver) {
        if (inFile.value(member) != madeOver)
            return; // changed in the file since: that change came later
        const QJsonValue mine = edit.record.value(member);
        if (mine.isUndefined())
            merged.remove(member);
        else
            merged.insert(member, mine);
    };
    for (auto it = edit.was.begin(); it != edit.was.end(); ++it)
        take(it.key(), it.value());
    for (const QString &member : edit.lacked)
        take(member, QJsonValue(QJsonValue::Undefined));
    return merged;
}

QJsonObject LibraryChanges::fileRecord(const Change &edit)
{
    QJsonObject record = edit.record;
    for (auto it = edit.was.begin(); it != edit.was.end(); ++it)
        record.insert(it.key(), it.value());
    for (const QString &member : edit.lacked)
        record.remove(member);
    return record;
}

QJsonObject LibraryChanges::entryJson(const Change &change)
{
    QJsonObject entry{{u"id"_s, change.id}};
    if (change.deleted) {
        entry.insert(u"deleted"_s, true);
        return entry;
    }
    entry.insert(u"record"_s, change.record);
    if (change.edit) {
        QJsonArray changed;
        for (auto it = change.was.begin(); it != change.was.end(); ++it)
            changed.append(QJsonObject{{u"member"_s, it.key()}, {u"was"_s, it.value()}});
        for (const QString &member : change.lacked)
            changed.append(QJsonObject{{u"member"_s, member}});
        entry.insert(u"changed"_s, changed);
    }
    return entry;
}

QJsonObject LibraryChanges::toJson(const QList<Change> &changes, const QString &fileName)
{
    QJsonArray entries;
    for (const Change &change : changes)
        entries.append(entryJson(change));
    return QJsonObject{{u"changesTo"_s, fileName}, {u"changes"_s, entries}};
}

namespace {

// One entry of the file; none when it says nothing that can be applied.
std::optional<LibraryChanges::Change> readEntry(const QJsonValue &value)
{
    const QJsonObject entry = value.toObject();
    LibraryChanges::Change change{.id = entry.value("id"_L1).toString()};
    if (change.id.isEmpty())
        return std::nullopt;
    if (entry.value("deleted"_L1).toBool()) {
        change.deleted = true;
        return change;
    }
    if (!entry.value("record"_L1).isObject())
        return std::nullopt;
    change.record = entry.value("record"_L1).toObject();
    const QJsonValue changed = entry.value("changed"_L1);
    if (changed.isUndefined())
        return change;
    if (!changed.isArray())
        return std::nullopt;
    change.edit = true;
    for (const QJsonValue item : changed.toArray()) {
        const QJsonObject member = item.toObject();
        const QString name = member.value("member"_L1).toString();
        if (name.isEmpty())
            return std::nullopt;
        if (member.contains("was"_L1))
            change.was.insert(name, member.value("was"_L1));
        else
            change.lacked << name;
    }
    return change;
}

} // namespace

std::optional<LibraryChanges::Parsed> LibraryChanges::fromJson(const QByteArray &bytes)
{
    // An older beside file is one large array: not parsed here twice.
    const qsizetype first = bytes.indexOf(QByteArrayView("{"));
    if (first < 0 || !bytes.left(first).trimmed().isEmpty())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue entries = document.object().value("changes"_L1);
    if (!entries.isArray())
        return std::nullopt;
    Parsed parsed;
    for (const QJsonValue entry : entries.toArray()) {
        if (std::optional<Change> change = readEntry(entry))
            parsed.changes.append(*std::move(change));
        else
            parsed.unreadable.append(entry);
    }
    return parsed;
}
