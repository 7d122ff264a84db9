#include "model/DamagedRecordMend.h"

#include "model/DamagedText.h"
#include "model/LibraryChanges.h"

#include <QFile>
#include <QList>
#include <QVarLengthArray>

#include <cstring>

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
// the value's bytes.
struct MemberText {
    std::string_view key;
    size_t from = 0;
    size_t to = 0;
};
// Hands each member of the object whose text `text` is to `each`, in the
// order written, until `each` returns false. False when the text is no
// object whose members walk so, or a key before the stop is written with an
// escape. Bytes that are no UTF-8 are all above 0x7f and never look like
// the quotes and brackets it follows: it walks a damaged record's text too.
template <typename Each>
bool forEachMemberText(std::string_view text, Each each)
{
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
        return false;
    ++at;
    for (;;) {
        skipSpace();
        if (at >= text.size() || text[at] == '}')
            return true;
        if (text[at] != '"')
            return false;
        const size_t keyFrom = at + 1;
        if (!skipString())
            return false;
        MemberText member{.key = text.substr(keyFrom, at - 1 - keyFrom)};
        skipSpace();
        if (at >= text.size() || text[at] != ':')
            return false;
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
        if (!each(member))
            return true;
        if (at < text.size() && text[at] == ',')
            ++at;
    }
}

// Each member's text; none when the members do not walk.
std::optional<QList<MemberText>> memberTexts(std::string_view text)
{
    QList<MemberText> members;
    if (!forEachMemberText(text, [&](const MemberText &member) {
            members.append(member);
            return true;
        }))
        return std::nullopt;
    return members;
}

// The first "id" of the record whose text `text` is, as the parser reads
// it where the record holds one: none where that is no string, is written
// with an escape, or a key before it is. Where the record writes "id" twice
// the parser reads the last: backupTextApartFromBadBytes() refuses such a
// record, so this one need not walk past the first.
std::optional<QString> firstIdInText(std::string_view text)
{
    std::optional<std::string_view> value;
    if (!forEachMemberText(text, [&](const MemberText &member) {
            if (member.key != "id")
                return true;
            value = text.substr(member.from, member.to - member.from);
            return false;
        })
        || !value)
        return std::nullopt;
    if (value->size() < 2 || value->front() != '"' || value->back() != '"' || value->find('\\') != std::string_view::npos)
        return std::nullopt;
    return QString::fromUtf8(value->data() + 1, qsizetype(value->size() - 2));
}

// Whether 8 bytes hold `c`, all of them being ASCII: adding 0x7f to a byte
// below 0x80 sets its high bit unless it is 0, and carries into no other.
bool holdsByte(quint64 asciiBytes, char c)
{
    constexpr quint64 kOnes = 0x0101010101010101ULL;
    constexpr quint64 kHighBits = 0x8080808080808080ULL;
    const quint64 differences = asciiBytes ^ (kOnes * static_cast<unsigned char>(c));
    return ((differences + kOnes * 0x7F) & kHighBits) != kHighBits;
}

// Whether `raw` (a record's bytes as the file holds them) is `intact` (the
// backup's record) byte for byte but for characters of the string values of
// its `damaged` members that `raw` holds as bytes that are no UTF-8, each
// byte in place of one character of one UTF-16 unit: the text the repair
// makes of it (each such byte one U+FFFD) compared with `intact` as
// compare() does, without writing it. A U+FFFD the file holds itself
// counts as such a byte. Each damaged member is then the backup's, the
// other members are the backup's bytes already, and the mended record is
// the backup's own text, which needs no second parse. False wherever the
// member-by-member mend may weigh it otherwise: damage in a name, a name
// written with an escape or repeated, a damaged member the record lacks.
bool backupTextApartFromBadBytes(std::string_view raw, std::string_view intact, const QStringList &damaged)
{
    constexpr qsizetype kFewMembers = 32;
    QVarLengthArray<QByteArray, 4> damagedNames;
    for (const QString &member : damaged)
        damagedNames.append(member.toUtf8());
    QVarLengthArray<std::string_view, kFewMembers> names; // the record's own members
    qsizetype damagedSeen = 0;
    bool inDamaged = false; // the member being compared is a damaged one
    int depth = 0;
    const auto *const rawBytes = reinterpret_cast<const uchar *>(raw.data());
    const qsizetype rawSize = qsizetype(raw.size());
    size_t s = 0;
    size_t i = 0;
    const auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    while (i < intact.size() && s < raw.size()) {
        const char c = intact[i];
        if (c != '"') {
            // Outside strings the two are the same up to the next string; the
            // frame is read off `intact`.
            const size_t length = std::min(std::min(intact.find('"', i), intact.size()) - i, raw.size() - s);
            if (raw.substr(s, length) != intact.substr(i, length))
                return false;
            for (const char f : intact.substr(i, length))
                depth += int(f == '{' || f == '[') - int(f == '}' || f == ']');
            s += length;
            i += length;
            continue;
        }
        if (raw[s] != '"')
            return false;
        const size_t from = ++i;
        ++s;
        bool marked = false;
        for (;;) {
            if (i >= intact.size() || s >= raw.size())
                return false;
            const auto r = static_cast<unsigned char>(raw[s]);
            const auto n = static_cast<unsigned char>(intact[i]);
            if (n == '"')
                break;
            // An escape is the same in both.
            if (n == '\\') {
                const size_t length = intact.substr(i + 1, 1) == "u" ? 6 : 2;
                if (raw.substr(s, length) != intact.substr(i, length))
                    return false;
                s += length;
                i += length;
                continue;
            }
            if (r == n && r < 0x80) {
                ++s;
                ++i;
                // ASCII that both hold alike passes eight bytes at a time, up
                // to a quote or an escape.
                constexpr quint64 kHighBits = 0x8080808080808080ULL;
                quint64 eight = 0;
                quint64 other = 0;
                while (s + 8 <= raw.size() && i + 8 <= intact.size()
                       && (std::memcpy(&eight, raw.data() + s, 8), std::memcpy(&other, intact.data() + i, 8),
                           eight == other)
                       && (eight & kHighBits) == 0 && !holdsByte(eight, '"') && !holdsByte(eight, '\\')) {
                    s += 8;
                    i += 8;
                }
                continue;
            }
            // An ASCII byte where `intact` holds another character: an edit.
            if (r < 0x80)
                return false;
            // A character of one UTF-16 unit in `intact`, and in `raw` a byte
            // that starts none (one mark), or the same character, or a mark
            // the text holds itself.
            const size_t intactLength = characterLength(n);
            const auto rawLength = size_t(DamagedText::characterLength(rawBytes, qsizetype(s), rawSize));
            if (rawLength == 0) {
                if (intactLength == 4)
                    return false;
                // Shown as U+FFFD, a bad byte in place of one is no change.
                marked = marked || intact.substr(i, intactLength) != kMark;
                ++s;
                i += intactLength;
                continue;
            }
            if (raw.substr(s, rawLength) == intact.substr(i, intactLength)) {
                s += rawLength;
                i += intactLength;
                continue;
            }
            if (raw.substr(s, rawLength) != kMark || intactLength == 4)
                return false;
            marked = true;
            s += rawLength;
            i += intactLength;
        }
        const std::string_view text = intact.substr(from, i - from);
        if (raw[s] != '"')
            return false;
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
    while (s < raw.size() && isSpace(raw[s]))
        ++s;
    while (i < intact.size() && isSpace(intact[i]))
        ++i;
    return s == raw.size() && i == intact.size() && !damaged.isEmpty() && damagedSeen == damagedNames.size();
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
    // only where it holds no id that is a string; backupParses() parses
    // those no mend took.
    const auto index = [&](std::string_view text, std::optional<std::string_view> idText) {
        QString id;
        const bool parse = !idText.has_value();
        if (parse) {
            const std::optional<JsonField> record = m_parser.parseWithin(text);
            if (!record)
                return false;
            id = record->member(QLatin1String("id")).toString();
        } else {
            id = QString::fromUtf8(idText->data(), qsizetype(idText->size()));
        }
        if (!id.isEmpty())
            records.insert(id, m_records.size());
        m_records.append(BackupText{.text = text, .parsed = parse});
        return true;
    };
    const bool walked = m_backupBytes.isEmpty() || m_parser.objectTexts(m_backupBytes, "id", index);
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
    const std::optional<QString> id = firstIdInText(text);
    const auto found = id ? m_backup->constFind(*id) : m_backup->cend();
    if (found == m_backup->cend() || !backupTextApartFromBadBytes(text, m_records.at(*found).text, damaged))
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
