#include "model/DamagedRecordMend.h"

#include "model/DamagedText.h"
#include "model/LibraryChanges.h"

#include <QFile>
#include <QList>
#include <QVarLengthArray>

#include <algorithm>
#include <utility>

namespace {

// U+FFFD in UTF-8.
constexpr std::string_view kMark("\xEF\xBF\xBD");

// The length of the UTF-8 character at the start of valid text.
size_t characterLength(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Whether `shown` is `intact` with some of its characters each shown as one
// U+FFFD: the reading DamagedText tries first, on the UTF-8 of both. A mark
// stands for a character of one UTF-16 unit only, as there.
bool markForEachCharacter(std::string_view shown, std::string_view intact)
{
    size_t s = 0;
    size_t i = 0;
    while (s < shown.size() && i < intact.size()) {
        const size_t shownLength = characterLength(static_cast<unsigned char>(shown[s]));
        const size_t intactLength = characterLength(static_cast<unsigned char>(intact[i]));
        const bool same = shown.substr(s, shownLength) == intact.substr(i, intactLength);
        if (!same && (shown.substr(s, shownLength) != kMark || intactLength == 4))
            return false;
        s += shownLength;
        i += intactLength;
    }
    return s == shown.size() && i == intact.size();
}

bool holdsMark(std::string_view text)
{
    return text.find(kMark) != std::string_view::npos;
}

// An object's members by key; none when a key repeats (Qt's values keep one
// of them, and which is the long way's business).
std::optional<QHash<QByteArrayView, JsonField>> membersOf(const JsonField &object)
{
    QHash<QByteArrayView, JsonField> members;
    bool repeated = false;
    object.forEachMember([&](std::string_view key, const JsonField &value) {
        const QByteArrayView name(key.data(), qsizetype(key.size()));
        repeated = members.contains(name);
        members.insert(name, value);
        return !repeated;
    });
    if (repeated)
        return std::nullopt;
    return members;
}

// What DamagedText::sameApartFromDamage says of the values, or, `strict`,
// what their equality as Qt's values says; none where only a longer reading
// of damaged text or a damaged name could tell.
std::optional<bool> compare(const JsonField &shown, const JsonField &intact, bool strict)
{
    if (shown.isString() && intact.isString()) {
        const std::optional<std::string_view> a = shown.parsedText();
        const std::optional<std::string_view> b = intact.parsedText();
        if (!a || !b)
            return std::nullopt;
        if (*a == *b)
            return true;
        if (strict || !holdsMark(*a))
            return false;
        if (markForEachCharacter(*a, *b))
            return true;
        return std::nullopt;
    }
    // A differing value decides only once no other one asks for the long way.
    bool differs = false;
    const auto weigh = [&](std::optional<bool> same) {
        if (!same)
            return false;
        differs = differs || !*same;
        return true;
    };
    if (shown.isArray() && intact.isArray()) {
        const QList<JsonField> a = shown.elements();
        const QList<JsonField> b = intact.elements();
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (!weigh(compare(a.at(i), b.at(i), strict)))
                return std::nullopt;
        return !differs;
    }
    if (shown.isObject() && intact.isObject()) {
        // Written by the same writer, both hold their keys in the same order:
        // compared pair by pair, where no key repeats.
        constexpr qsizetype kFewMembers = 16;
        QVarLengthArray<std::pair<std::string_view, JsonField>, kFewMembers> inShown, inIntact;
        const auto collect = [](auto &into) {
            return [&into](std::string_view key, const JsonField &value) {
                into.append({key, value});
                return into.size() <= kFewMembers;
            };
        };
        shown.forEachMember(collect(inShown));
        intact.forEachMember(collect(inIntact));
        bool paired = inShown.size() == inIntact.size() && inShown.size() <= kFewMembers;
        for (qsizetype i = 0; paired && i < inShown.size(); ++i) {
            paired = inShown.at(i).first == inIntact.at(i).first;
            for (qsizetype j = 0; paired && j < i; ++j)
                paired = inShown.at(j).first != inShown.at(i).first;
        }
        if (paired) {
            for (qsizetype i = 0; i < inShown.size(); ++i)
                if (!weigh(compare(inShown.at(i).second, inIntact.at(i).second, strict)))
                    return std::nullopt;
            return !differs;
        }
        const std::optional<QHash<QByteArrayView, JsonField>> a = membersOf(shown);
        const std::optional<QHash<QByteArrayView, JsonField>> b = membersOf(intact);
        if (!a || !b)
            return std::nullopt;
        if (a->size() != b->size())
            return false;
        for (auto it = a->cbegin(); it != a->cend(); ++it) {
            const auto other = b->constFind(it.key());
            if (other != b->cend()) {
                if (!weigh(compare(*it, *other, strict)))
                    return std::nullopt;
            } else if (!strict && holdsMark(std::string_view(it.key().data(), size_t(it.key().size())))) {
                return std::nullopt; // a damaged name: which one it is, the long way tells
            } else {
                differs = true;
            }
        }
        return !differs;
    }
    if (shown.isArray() || shown.isObject() || intact.isArray() || intact.isObject())
        return false;
    return shown.toQJsonValue() == intact.toQJsonValue();
}

// Where each member's value lies in an object's text: its key as written and
// the value's bytes. None when a key is written with an escape.
struct MemberText {
    std::string_view key;
    size_t from = 0;
    size_t to = 0;
};
std::optional<QList<MemberText>> memberTexts(std::string_view text)
{
    QList<MemberText> members;
    size_t at = 0;
    const auto skipSpace = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t'))
            ++at;
    };
    // Past the string that starts at `at`; false when it holds an escape.
    const auto skipString = [&] {
        bool escaped = false;
        for (size_t from = at + 1;;) {
            const size_t quote = std::min(text.find('"', from), text.size());
            const size_t escape = text.substr(from, quote - from).find('\\');
            if (escape == std::string_view::npos) {
                at = quote + 1;
                return !escaped;
            }
            escaped = true;
            from += escape + 2;
        }
    };
    skipSpace();
    if (at >= text.size() || text[at] != '{')
        return std::nullopt;
    ++at;
    for (;;) {
        skipSpace();
        if (at >= text.size() || text[at] == '}')
            return members;
        if (text[at] != '"')
            return std::nullopt;
        const size_t keyFrom = at + 1;
        if (!skipString())
            return std::nullopt;
        MemberText member{.key = text.substr(keyFrom, at - 1 - keyFrom)};
        skipSpace();
        if (at >= text.size() || text[at] != ':')
            return std::nullopt;
        ++at;
        skipSpace();
        member.from = at;
        int depth = 0;
        while (at < text.size()) {
            const char c = text[at];
            if (c == '"') {
                skipString();
                continue;
            }
            if (c == '[' || c == '{') {
                ++depth;
            } else if (c == ']' || c == '}') {
                if (depth == 0)
                    break;
                --depth;
            } else if (c == ',' && depth == 0) {
                break;
            }
            ++at;
        }
        member.to = at;
        while (member.to > member.from && std::string_view(" \n\r\t").find(text[member.to - 1]) != std::string_view::npos)
            --member.to;
        members.append(member);
        if (at < text.size() && text[at] == ',')
            ++at;
    }
}

// The record's "id" as the parser reads it, taken off its text: none
// where it is no string, one written with an escape, or repeated.
std::optional<QString> idInText(std::string_view text)
{
    const std::optional<QList<MemberText>> members = memberTexts(text);
    if (!members)
        return std::nullopt;
    const auto isId = [](const MemberText &m) { return m.key == "id"; };
    const auto id = std::find_if(members->cbegin(), members->cend(), isId);
    // Of repeated ids the parser reads the last: the parser tells.
    if (id == members->cend() || std::count_if(members->cbegin(), members->cend(), isId) > 1)
        return std::nullopt;
    const std::string_view value = text.substr(id->from, id->to - id->from);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"' || value.find('\\') != std::string_view::npos)
        return std::nullopt;
    return QString::fromUtf8(value.data() + 1, qsizetype(value.size() - 2));
}

// Whether `shown` (a record's text, its bad bytes as U+FFFD) is `intact` (the
// backup's record) byte for byte but for marks inside the string values of
// its `damaged` members, each in place of one character of one UTF-16 unit:
// what compare() finds the same. Each damaged member is then the backup's,
// the other members are the backup's bytes already, and the mended record
// is the backup's own text, which needs no second parse. False wherever the
// member-by-member mend may weigh it otherwise: a mark in a name, a name
// written with an escape or repeated, a damaged member the record lacks.
bool backupTextApartFromMarks(std::string_view shown, std::string_view intact, const QStringList &damaged)
{
    constexpr qsizetype kFewMembers = 32;
    QVarLengthArray<QByteArray, 4> damagedNames;
    for (const QString &member : damaged)
        damagedNames.append(member.toUtf8());
    QVarLengthArray<std::string_view, kFewMembers> names; // the record's own members
    qsizetype damagedSeen = 0;
    bool inDamaged = false; // the member being compared is a damaged one
    int depth = 0;
    size_t s = 0;
    size_t i = 0;
    const auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    const auto isContinuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    while (i < intact.size() && s < shown.size()) {
        const char c = intact[i];
        if (c != '"') {
            // Outside strings the two are the same; the frame is read off `intact`.
            if (shown[s] != c)
                return false;
            depth += c == '{' || c == '[' ? 1 : c == '}' || c == ']' ? -1 : 0;
            ++s;
            ++i;
            continue;
        }
        if (shown[s] != '"')
            return false;
        const size_t from = ++i;
        ++s;
        bool marked = false;
        while (i < intact.size() && intact[i] != '"') {
            // The same bytes, no quote or escape among them, pass; where they
            // differ, the comparison starts again at the character they are in.
            if (s < shown.size() && shown[s] == intact[i] && intact[i] != '\\') {
                ++s;
                ++i;
                continue;
            }
            while (i > from && isContinuation(intact[i])) {
                --s;
                --i;
            }
            if (s >= shown.size())
                return false;
            // An escape is the same in both.
            if (intact[i] == '\\') {
                const size_t length = intact.substr(i + 1, 1) == "u" ? 6 : 2;
                if (shown.substr(s, length) != intact.substr(i, length))
                    return false;
                s += length;
                i += length;
                continue;
            }
            // A mark for a character of one UTF-16 unit.
            const size_t intactLength = characterLength(static_cast<unsigned char>(intact[i]));
            if (shown.substr(s, kMark.size()) != kMark || intactLength == 4)
                return false;
            marked = true;
            s += kMark.size();
            i += intactLength;
        }
        if (i >= intact.size() || s >= shown.size() || shown[s] != '"')
            return false;
        const std::string_view text = intact.substr(from, i - from);
        ++s;
        ++i;
        size_t next = i;
        while (next < intact.size() && isSpace(intact[next]))
            ++next;
        if (next < intact.size() && intact[next] == ':') {
            // A name: never damaged here; one of the record's own is noted.
            if (marked)
                return false;
            if (depth != 1)
                continue;
            if (text.find('\\') != std::string_view::npos || holdsMark(text)
                || std::find(names.cbegin(), names.cend(), text) != names.cend())
                return false;
            names.append(text);
            const QByteArrayView name(text.data(), qsizetype(text.size()));
            inDamaged = std::find(damagedNames.cbegin(), damagedNames.cend(), name) != damagedNames.cend();
            damagedSeen += inDamaged ? 1 : 0;
        } else if (marked && !inDamaged) {
            return false;
        }
    }
    // A record's text as the parser gives it may end in white space.
    while (s < shown.size() && isSpace(shown[s]))
        ++s;
    while (i < intact.size() && isSpace(intact[i]))
        ++i;
    return s == shown.size() && i == intact.size() && !damaged.isEmpty() && damagedSeen == damagedNames.size();
}

} // namespace

DamagedRecordMend::DamagedRecordMend(QString backupPath) : m_backupPath(std::move(backupPath)) {}

bool DamagedRecordMend::indexBackup()
{
    if (m_backupRead)
        return m_backup.has_value();
    m_backupRead = true;
    QFile file(m_backupPath);
    if (file.open(QIODevice::ReadOnly)) {
        // Room behind the bytes for the parser's padding, so that it reads them in place.
        const qsizetype size = qsizetype(file.size());
        m_backupBytes.reserve(size + JsonFieldParser::kPadding);
        m_backupBytes.resize(size);
        m_backupBytes.resize(qsizetype(std::max<qint64>(file.read(m_backupBytes.data(), size), 0)));
    }
    QHash<QString, qsizetype> records;
    // No backup, or an empty one, holds no records. A record is parsed here
    // only where its id cannot be read off its text; backupParses() parses
    // those no mend took.
    const bool walked = m_backupBytes.isEmpty() || m_parser.objectTexts(m_backupBytes, [&](std::string_view text) {
        std::optional<QString> id = idInText(text);
        const bool parse = !id.has_value();
        if (parse) {
            const std::optional<JsonField> record = m_parser.parseWithin(text);
            if (!record)
                return false;
            id = record->member(QLatin1String("id")).toString();
        }
        if (!id->isEmpty())
            records.insert(*id, m_records.size());
        m_records.append(BackupText{.text = text, .parsed = parse});
        return true;
    });
    if (!walked) {
        m_records.clear();
        return false;
    }
    m_backup = std::move(records);
    return true;
}

std::optional<JsonField> DamagedRecordMend::parseBackupRecord(qsizetype at)
{
    BackupText &record = m_records[at];
    std::optional<JsonField> parsed = m_parser.parseWithin(record.text);
    record.parsed = true;
    m_backupParses = m_backupParses && parsed.has_value();
    return parsed;
}

bool DamagedRecordMend::backupParses()
{
    for (qsizetype i = 0; m_backupParses && i < m_records.size(); ++i)
        if (!m_records.at(i).parsed)
            parseBackupRecord(i);
    return m_backupParses;
}

void DamagedRecordMend::dropBackup()
{
    m_backupRead = true;
    m_backup.reset();
    m_records.clear();
}

std::optional<DamagedRecordMend::BackupRecord> DamagedRecordMend::backupsOwn(std::string_view text,
                                                                            const QStringList &damaged)
{
    if (!indexBackup())
        return std::nullopt;
    const std::optional<QString> id = idInText(text);
    const auto found = id ? m_backup->constFind(*id) : m_backup->cend();
    if (found == m_backup->cend() || !backupTextApartFromMarks(text, m_records.at(*found).text, damaged))
        return std::nullopt;
    // Its text lies in the backup's bytes, the padding behind them.
    const std::optional<JsonField> record = parseBackupRecord(*found);
    if (!record)
        return std::nullopt;
    return BackupRecord{.record = *record, .marked = holdsMark(m_records.at(*found).text)};
}

std::optional<DamagedRecordMend::Mended> DamagedRecordMend::mend(const JsonField &record, std::string_view text,
                                                                 const QStringList &damaged, bool useBackup)
{
    const std::optional<QHash<QByteArrayView, JsonField>> members = membersOf(record);
    if (!members)
        return std::nullopt;
    // A name with U+FFFD in it is read by comparing it with every name it
    // may be: the long way's, which counts that work.
    for (auto it = members->cbegin(); it != members->cend(); ++it)
        if (holdsMark(std::string_view(it.key().data(), size_t(it.key().size()))))
            return std::nullopt;
    std::optional<QHash<QByteArrayView, JsonField>> olderMembers;
    std::string_view olderText;
    if (useBackup) {
        if (!indexBackup())
            return std::nullopt;
        const QString id = record.member(QLatin1String("id")).toString();
        const auto found = id.isEmpty() ? m_backup->cend() : m_backup->constFind(id);
        if (found != m_backup->cend()) {
            // Its text lies in the backup's bytes, the padding behind them.
            olderText = m_records.at(*found).text;
            const std::optional<JsonField> older = parseBackupRecord(*found);
            if (!older || !(olderMembers = membersOf(*older)))
                return std::nullopt;
        } else if (DamagedText::marked(id)) {
            return std::nullopt; // the record it is apart from the damage: the long way finds it
        }
    }
    // Each damaged member in turn, those before it already mended.
    QHash<QString, bool> fromBackup;
    const auto current = [&](const QString &member) {
        const QByteArray name = member.toUtf8();
        if (fromBackup.value(member))
            return olderMembers->value(name);
        return members->value(name);
    };
    Mended mended{.record = record};
    for (const QString &member : damaged) {
        const QByteArray key = member.toUtf8();
        if (!members->contains(key))
            continue;
        if (DamagedText::marked(member))
            return std::nullopt;
        bool same = olderMembers && olderMembers->contains(key);
        for (const QString &partner : LibraryChanges::partners({member})) {
            if (!same)
                break;
            const JsonField olderValue = olderMembers->value(partner.toUtf8());
            const bool strict = partner != member && !damaged.contains(partner);
            const std::optional<bool> told = compare(current(partner), olderValue, strict);
            if (!told)
                return std::nullopt;
            same = *told;
        }
        fromBackup.insert(member, same);
        mended.fromBackup = mended.fromBackup || same;
        mended.shown = mended.shown || !same;
    }
    if (!mended.fromBackup)
        return mended;
    // The record's text with the backup's value of each member taken from it.
    const std::optional<QList<MemberText>> own = memberTexts(text);
    const std::optional<QList<MemberText>> backup = memberTexts(olderText);
    if (!own || !backup)
        return std::nullopt;
    m_mendedText.resize(0); // its room kept for the next record
    size_t copied = 0;
    for (const MemberText &member : *own) {
        if (!fromBackup.value(QString::fromUtf8(member.key.data(), qsizetype(member.key.size()))))
            continue;
        m_mendedText.append(text.data() + copied, qsizetype(member.from - copied));
        const auto older = std::find_if(backup->cbegin(), backup->cend(),
                                        [&](const MemberText &m) { return m.key == member.key; });
        if (older == backup->cend())
            return std::nullopt;
        m_mendedText.append(olderText.data() + older->from, qsizetype(older->to - older->from));
        copied = member.to;
    }
    m_mendedText.append(text.data() + copied, qsizetype(text.size() - copied));
    if (m_mendedText.capacity() - m_mendedText.size() < JsonFieldParser::kPadding)
        m_mendedText.reserve(m_mendedText.size() + JsonFieldParser::kPadding);
    const std::optional<JsonField> parsed = m_parser.parse(m_mendedText);
    if (!parsed)
        return std::nullopt;
    mended.record = *parsed;
    return mended;
}
