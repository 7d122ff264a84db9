#include "model/LibraryChanges.h"

#include "model/DamagedText.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

LibraryChanges::Change LibraryChanges::added(const QJsonObject &record)
{
    return Change{.id = record.value("id"_L1).toString(), .record = record};
}

LibraryChanges::Change LibraryChanges::deletion(const QString &id)
{
    return Change{.id = id, .deleted = true};
}

namespace {

// Members that one action changes together: taken from one side only, so
// that a speaker renamed here never stands beside a transcript whose lines
// the other version rewrote, nor this version's AI lines beside notes the
// other version wrote.
const QList<QStringList> &together()
{
    static const QList<QStringList> groups{
        {u"diarizationError"_s, u"diarizationStatus"_s, u"speakerCount"_s, u"speakerProfiles"_s, u"transcript"_s},
        {u"notes"_s, u"notesAIRanges"_s},
    };
    return groups;
}

} // namespace

QStringList LibraryChanges::partners(QStringList members)
{
    for (const QStringList &group : together()) {
        if (std::none_of(group.cbegin(), group.cend(), [&](const QString &m) { return members.contains(m); }))
            continue;
        for (const QString &m : group)
            if (!members.contains(m))
                members << m;
    }
    return members;
}

std::optional<LibraryChanges::Change> LibraryChanges::edit(const QString &id, const QJsonObject &inFile,
                                                          const QJsonObject &current)
{
    QSet<QString> all;
    for (auto it = inFile.begin(); it != inFile.end(); ++it)
        all.insert(it.key());
    for (auto it = current.begin(); it != current.end(); ++it)
        all.insert(it.key());
    QStringList changed;
    for (const QString &member : std::as_const(all))
        if (inFile.value(member) != current.value(member))
            changed << member;
    if (changed.isEmpty())
        return std::nullopt;
    changed = partners(changed);
    changed.sort();
    Change change{.id = id, .edit = true};
    for (const QString &member : std::as_const(changed)) {
        const QJsonValue before = inFile.value(member);
        const QJsonValue mine = current.value(member);
        if (!mine.isUndefined())
            change.record.insert(member, mine);
        if (before.isUndefined())
            change.lacked << member;
        else
            change.was.insert(member, before);
    }
    return change;
}

QStringList LibraryChanges::members(const Change &edit)
{
    QStringList names = edit.was.keys();
    names += edit.lacked;
    return names;
}

QJsonObject LibraryChanges::applied(const Change &edit, const QJsonObject &inFile)
{
    const auto madeOver = [&](const QString &member) {
        return edit.was.contains(member) ? edit.was.value(member) : QJsonValue(QJsonValue::Undefined);
    };
    // Bad bytes are no change of the other version's, whether they came into
    // the file since the edit or were there when it was made and are gone:
    // the member still says what the edit was made over.
    const auto changedThere = [&](const QString &member) {
        return !DamagedText::sameApartFromDamage(inFile.value(member), madeOver(member))
            && !DamagedText::sameApartFromDamage(madeOver(member), inFile.value(member));
    };
    QJsonObject merged = inFile;
    const QStringList changed = members(edit);
    for (const QString &member : changed) {
        // Changed in the file since, or a member changed with it was: that
        // change came later.
        if (changedThere(member))
            continue;
        const QStringList group = partners({member});
        if (std::any_of(group.cbegin(), group.cend(), [&](const QString &partner) {
                return partner != member && changed.contains(partner) && changedThere(partner);
            }))
            continue;
        const QJsonValue mine = edit.record.value(member);
        if (mine.isUndefined())
            merged.remove(member);
        else
            merged.insert(member, mine);
    }
    return merged;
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

std::optional<LibraryChanges::Parsed> LibraryChanges::fromJson(const QByteArray &bytes, const QString &fileName)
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
    // Changes to another file are none of this file's.
    const QJsonValue changesTo = document.object().value("changesTo"_L1);
    if (!changesTo.isUndefined() && changesTo.toString() != fileName)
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
