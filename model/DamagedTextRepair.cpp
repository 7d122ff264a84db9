#include "model/DamagedTextRepair.h"

#include "model/DamagedText.h"
#include "platform/JsonFieldParser.h"

#include <QJsonArray>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

std::optional<QByteArray> DamagedTextRepair::repairText(const QByteArray &bytes)
{
    // A byte order mark at the start is dropped, as QString::fromUtf8 does.
    const qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    QByteArray repaired;
    if (appendRepaired(QByteArrayView(bytes).sliced(start), repaired) == 0 && start == 0)
        return std::nullopt;
    return repaired;
}

qsizetype DamagedTextRepair::appendRepaired(QByteArrayView bytes, QByteArray &out)
{
    // As QString::fromUtf8 reads them: each byte that starts no character
    // one U+FFFD. Written out here, without the text in UTF-16, as a library
    // in another encoding has a bad byte in every word: one pass writes the
    // text into room for the worst case (every byte a bad one, three bytes
    // each; pages never written are never touched), ASCII eight bytes at a
    // time.
    const auto *text = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype size = bytes.size();
    const qsizetype before = out.size();
    out.reserve(before + 3 * size + JsonFieldParser::kPadding);
    out.resize(before + 3 * size);
    auto *const first = reinterpret_cast<uchar *>(out.data());
    uchar *to = first + before;
    constexpr quint64 kHighBits = 0x8080808080808080ULL;
    qsizetype bad = 0;
    for (qsizetype at = 0; at < size;) {
        quint64 eight = 0;
        while (at + 8 <= size && (std::memcpy(&eight, text + at, 8), (eight & kHighBits) == 0)) {
            std::memcpy(to, &eight, 8);
            to += 8;
            at += 8;
        }
        if (at == size)
            break;
        if (text[at] < 0x80) {
            *to++ = text[at++];
            continue;
        }
        if (const qsizetype length = DamagedText::characterLength(text, at, size); length > 0) {
            to = std::copy(text + at, text + at + length, to);
            at += length;
            continue;
        }
        *to++ = 0xEF;
        *to++ = 0xBF;
        *to++ = 0xBD;
        ++at;
        ++bad;
    }
    out.resize(to - first);
    return bad;
}

std::optional<QJsonObject> DamagedTextRepair::recordById(const QHash<QString, QJsonValue> &records, const QString &id)
{
    if (const auto same = records.constFind(id); !id.isEmpty() && same != records.cend())
        return same->toObject();
    if (!DamagedText::marked(id))
        return std::nullopt;
    // What is left of a damaged id finds its record when only one fits it.
    std::optional<QJsonObject> found;
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        if (!DamagedText::sameApartFromDamage(id.toLower(), it.key().toLower()))
            continue;
        if (found)
            return std::nullopt;
        found = it->toObject();
    }
    return found;
}

DamagedTextRepair::TextRepair DamagedTextRepair::repairMembers(QJsonObject &record, const QStringList &damaged,
                                                   const std::optional<QJsonObject> &older)
{
    TextRepair repair;
    for (const QString &member : damaged) {
        if (!record.contains(member))
            continue;
        // A damaged name: the one name of the backup's record it can be
        // that this record lacks.
        const QString name = older ? nameItCanBe(member, record, *older) : member;
        const auto sameAsBackup = [&](const QString &partner) {
            if (partner == name)
                return DamagedText::sameApartFromDamage(record.value(member), older->value(name));
            if (damaged.contains(partner))
                return DamagedText::sameApartFromDamage(record.value(partner), older->value(partner));
            return record.value(partner) == older->value(partner);
        };
        const QStringList group = LibraryChanges::partners({name});
        const bool fromBackup =
            older && older->contains(name) && std::all_of(group.cbegin(), group.cend(), sameAsBackup);
        const QJsonValue value = fromBackup ? older->value(name) : record.value(member);
        record.remove(member);
        record.insert(name, value);
        repair.fromBackup = repair.fromBackup || fromBackup;
        repair.shown = repair.shown || !fromBackup;
    }
    return repair;
}

QString DamagedTextRepair::nameItCanBe(const QString &name, const QJsonObject &object, const QJsonObject &older)
{
    if (older.contains(name) || !DamagedText::marked(name))
        return name;
    QStringList names;
    for (auto it = older.begin(); it != older.end(); ++it)
        if (!object.contains(it.key()) && DamagedText::sameApartFromDamage(name, it.key()))
            names << it.key();
    return names.size() == 1 ? names.first() : name;
}

bool DamagedTextRepair::holdsMarks(const QJsonValue &value)
{
    if (value.isString())
        return DamagedText::marked(value.toString());
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::any_of(array.begin(), array.end(), [](const QJsonValue &v) { return holdsMarks(v); });
    }
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (DamagedText::marked(it.key()) || holdsMarks(it.value()))
            return true;
    return false;
}

bool DamagedTextRepair::holdsDamage(const QJsonObject &record, const QString &member)
{
    if (holdsMarks(record.value(member)))
        return true;
    for (auto it = record.begin(); it != record.end(); ++it)
        if (DamagedText::marked(it.key()) && DamagedText::sameApartFromDamage(it.key(), member))
            return true;
    return false;
}

void DamagedTextRepair::dropDamagedKeys(QJsonObject &record, const QString &member)
{
    for (const QString &key : record.keys())
        if (DamagedText::marked(key) && DamagedText::sameApartFromDamage(key, member))
            record.remove(key);
}

QJsonValue DamagedTextRepair::withBackupText(const QJsonValue &shown, const QJsonValue &older)
{
    if (shown.isString()) {
        const bool same = older.isString() && DamagedText::marked(shown.toString())
            && DamagedText::sameApartFromDamage(shown.toString(), older.toString());
        return same ? older : shown;
    }
    if (shown.isArray() && older.isArray()) {
        QJsonArray array = shown.toArray();
        const QJsonArray olderArray = older.toArray();
        for (qsizetype i = 0; i < std::min(array.size(), olderArray.size()); ++i)
            array.replace(i, withBackupText(array.at(i), olderArray.at(i)));
        return array;
    }
    if (shown.isObject() && older.isObject()) {
        QJsonObject object = shown.toObject();
        const QJsonObject olderObject = older.toObject();
        for (const QString &key : object.keys()) {
            const QString name = nameItCanBe(key, object, olderObject);
            const QJsonValue value = withBackupText(object.value(key), olderObject.value(name));
            object.remove(key);
            object.insert(name, value);
        }
        return object;
    }
    return shown;
}

QHash<qsizetype, QStringList> DamagedTextRepair::damagedMembers(const QByteArray &bytes, const QString &listKey,
                                                          QList<ElementSpan> *objects)
{
    // Walks the text's frame: bytes that are no UTF-8 are all above 0x7f,
    // so they never look like the quotes, brackets and commas it follows.
    struct Level {
        bool object = false;
        bool expectsKey = true; // an object's next string is a key
        QByteArrayView key;     // an object's current member, in `bytes`
        qsizetype index = 0;    // an array's current element
    };
    QList<Level> levels;
    const QByteArray listKeyText = listKey.toUtf8();
    // Inside a record: the list's element, itself an object.
    const qsizetype recordDepth = listKey.isEmpty() ? 2 : 3;
    const auto inRecord = [&] {
        if (levels.size() != recordDepth || !levels.last().object || levels.at(recordDepth - 2).object)
            return false;
        return listKey.isEmpty() || (levels.first().object && levels.first().key == listKeyText);
    };
    QHash<qsizetype, QStringList> damaged;
    qsizetype memberStart = -1;
    const auto endMember = [&](qsizetype end) {
        if (memberStart >= 0 && !QByteArrayView(bytes).sliced(memberStart, end - memberStart).isValidUtf8())
            damaged[levels.at(recordDepth - 2).index] << QString::fromUtf8(levels.last().key);
        memberStart = -1;
    };
    const char *const text = bytes.constData();
    const qsizetype size = bytes.size();
    // The quote that ends the string opened at `open`: the next one after no
    // escape, found by memchr as a note is a long string.
    const auto stringEnd = [&](qsizetype open) {
        for (qsizetype from = open + 1;;) {
            const auto *quote = static_cast<const char *>(std::memchr(text + from, '"', size_t(size - from)));
            if (!quote)
                return size;
            const qsizetype end = quote - text;
            qsizetype escapes = 0;
            while (end - escapes - 1 > open && text[end - escapes - 1] == '\\')
                ++escapes;
            if (escapes % 2 == 0)
                return end;
            from = end + 1;
        }
    };
    // The bytes the frame is made of; white space and the bytes of numbers
    // and literals are passed over without a second look.
    static constexpr auto kFrame = [] {
        std::array<bool, 256> frame{};
        for (const char c : std::string_view("\"[]{},"))
            frame[static_cast<uchar>(c)] = true;
        return frame;
    }();
    for (qsizetype i = 0; i < size; ++i) {
        while (i < size && !kFrame[static_cast<uchar>(text[i])])
            ++i;
        if (i == size)
            break;
        const char c = text[i];
        if (c == '"') {
            const qsizetype end = stringEnd(i);
            if (!levels.isEmpty() && levels.last().object && levels.last().expectsKey) {
                levels.last().key = QByteArrayView(bytes).sliced(i + 1, std::min(end, size) - i - 1);
                levels.last().expectsKey = false;
                if (inRecord())
                    memberStart = i;
            }
            i = end;
            continue;
        }
        switch (c) {
        case '[':
        case '{':
            if (objects && c == '{' && levels.size() == 1 && !levels.first().object)
                objects->append(ElementSpan{.from = i});
            levels.append(Level{.object = c == '{'});
            break;
        case ']':
        case '}':
            if (inRecord())
                endMember(i);
            if (objects && c == '}' && levels.size() == 2 && !levels.first().object && !objects->isEmpty())
                objects->last().to = i + 1;
            if (!levels.isEmpty())
                levels.removeLast();
            break;
        case ',':
            if (inRecord())
                endMember(i);
            if (!levels.isEmpty()) {
                if (levels.last().object)
                    levels.last().expectsKey = true;
                else
                    ++levels.last().index;
            }
            break;
        default:
            break;
        }
    }
    return damaged;
}

bool DamagedTextRepair::isListFrame(const QByteArray &bytes, const QList<ElementSpan> &objects)
{
    // What the fast parser takes around the elements: white space, a comma
    // between two, the brackets, and nothing after them; a byte order mark
    // before, as the repaired text drops it.
    const qsizetype size = bytes.size();
    qsizetype at = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const auto skipSpace = [&] {
        while (at < size && (bytes.at(at) == ' ' || bytes.at(at) == '\n' || bytes.at(at) == '\r' || bytes.at(at) == '\t'))
            ++at;
    };
    const auto expect = [&](char c) {
        skipSpace();
        if (at >= size || bytes.at(at) != c)
            return false;
        ++at;
        return true;
    };
    if (!expect('['))
        return false;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        if (i > 0 && !expect(','))
            return false;
        skipSpace();
        if (objects.at(i).from != at || objects.at(i).to <= at)
            return false;
        at = objects.at(i).to;
    }
    if (!expect(']'))
        return false;
    skipSpace();
    return at == size;
}
