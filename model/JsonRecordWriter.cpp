/*
 * Turns a record's writeJson() calls into JSON members, kept in a QJsonObject or, given a stream,
 * appended to its shared buffer. A typed method first drops keys outside the chosen members, then
 * converts its value for one of the two routes. When streaming, the constructor opens the brace,
 * member() notes where a member starts and writes its key, and finish() must come last: it sorts
 * the members if needed and closes the object.
 */
#include "model/JsonRecordWriter.h"

#include "model/ISO8601.h"
#include "platform/Log.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string_view>

BREVICANTO_LOG_CATEGORY(lcJsonRecordWriter, "JsonRecordWriter")

namespace {

void warnOnce(std::atomic_bool &warned, const char *message)
{
    // exchange() returns the old value, so of several threads arriving together just one logs.
    // Each caller passes its own flag.
    if (!warned.exchange(true))
        qCWarning(lcJsonRecordWriter, "%s", message);
}

} // namespace

JsonRecordWriter::JsonRecordWriter(JsonRecordStream &stream, int depth, int indent)
    : m_stream(&stream), m_level(&stream.level(depth)), m_depth(depth), m_indent(indent)
{
    // Sibling objects at one depth reuse the same Level, so the previous one's entries are dropped
    // here. The enclosing object's Level sits at a smaller depth and stays intact.
    m_level->members.clear();
    m_level->sorted = true;
    m_level->ownedKeys.clear();
    stream.buffer() += "{\n";
    m_start = stream.buffer().size();
}

double JsonRecordWriter::finiteNumber(double value)
{
    if (std::isfinite(value))
        return value;
    static std::atomic_bool warned = false;
    warnOnce(warned, "A number that is not finite was written as 0 (further cases are not logged)");
    return 0;
}

QString JsonRecordWriter::dateText(const QDateTime &value)
{
    if (std::optional<QString> text = ISO8601::format(value))
        return *text;
    static std::atomic_bool warned = false;
    warnOnce(warned, "A date outside the years 1 to 9999 was clamped (further cases are not logged)");
    // The year is taken in UTC: 9999-12-31T23:30 at -01:00 is already in year 10000 there, so it
    // is clamped to the upper end.
    if (value.isValid() && value.toUTC().date().year() > 9999)
        return QStringLiteral("9999-12-31T23:59:59Z");
    if (value.isValid())
        return QStringLiteral("0001-01-01T00:00:00Z");
    return QStringLiteral("1970-01-01T00:00:00Z");
}

void JsonRecordWriter::addMember(std::string_view key)
{
    std::string &text = m_stream->buffer();
    std::vector<JsonRecordStream::Member> &members = m_level->members;
    if (!members.empty()) {
        // The previous member ends here, before the separator goes in: sortMembers() moves only
        // the text from start to end and joins the pieces with separators of its own.
        members.back().end = text.size();
        m_level->sorted = m_level->sorted && members.back().key < key;
        text += ",\n";
    }
    members.push_back({key, text.size()});
    JsonRecordStream::appendIndent(text, m_indent + 1);
}

std::string &JsonRecordWriter::member(QLatin1StringView key)
{
    addMember(std::string_view(key.data(), size_t(key.size())));
    std::string &text = m_stream->buffer();
    JsonRecordStream::appendLatin1Quoted(text, key);
    text += ": ";
    return text;
}

std::string &JsonRecordWriter::member(const QString &key)
{
    // The member list keeps only a view of the key, so this copy must live until finish(). A
    // deque's push_back leaves earlier strings in place, where a vector could move them.
    m_level->ownedKeys.push_back(key.toStdString());
    addMember(m_level->ownedKeys.back());
    std::string &text = m_stream->buffer();
    JsonRecordStream::appendQuoted(text, key);
    text += ": ";
    return text;
}

void JsonRecordWriter::unknownFields(const QJsonObject &fields)
{
    // These keys come in order among themselves but may belong between those already written:
    // "color" after "id" and "name" clears `sorted`, so finish() reorders the text.
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (skips(it.key()))
            continue;
        if (m_stream)
            JsonRecordStream::appendValue(member(it.key()), it.value(), m_indent + 1);
        else
            m_object.insert(it.key(), it.value());
    }
}

void JsonRecordWriter::finish()
{
    std::string &text = m_stream->buffer();
    std::vector<JsonRecordStream::Member> &members = m_level->members;
    if (!members.empty()) {
        // No later addMember() will set the last member's end, and sorting copies by it, so it is
        // set first.
        members.back().end = text.size();
        if (!m_level->sorted)
            m_stream->sortMembers(*m_level, m_start);
        text += '\n';
    }
    JsonRecordStream::appendIndent(text, m_indent);
    text += '}';
}

void JsonRecordWriter::string(QLatin1StringView key, const QString &value)
{
    if (skips(key))
        return;
    if (m_stream)
        JsonRecordStream::appendQuoted(member(key), value);
    else
        m_object.insert(key, value);
}

void JsonRecordWriter::number(QLatin1StringView key, double value)
{
    if (skips(key))
        return;
    if (m_stream)
        JsonRecordStream::appendNumber(member(key), finiteNumber(value));
    else
        m_object.insert(key, finiteNumber(value));
}

void JsonRecordWriter::integer(QLatin1StringView key, qint64 value)
{
    if (skips(key))
        return;
    if (m_stream)
        JsonRecordStream::appendInteger(member(key), value);
    else
        m_object.insert(key, value);
}

void JsonRecordWriter::boolean(QLatin1StringView key, bool value)
{
    if (skips(key))
        return;
    if (m_stream)
        member(key) += value ? "true" : "false";
    else
        m_object.insert(key, value);
}

void JsonRecordWriter::numbers(QLatin1StringView key, const QList<float> &values)
{
    if (skips(key))
        return;
    if (!m_stream) {
        QJsonArray array;
        for (float v : values)
            array.append(finiteNumber(double(v)));
        m_object.insert(key, array);
        return;
    }
    std::string &text = member(key);
    JsonRecordStream::beginList(text);
    for (qsizetype i = 0; i < values.size(); ++i) {
        JsonRecordStream::beginElement(text, m_indent + 2);
        // Widening a float is exact, so its own rounding shows in the digits: 0.1f is written as
        // 0.10000000149011612.
        JsonRecordStream::appendNumber(text, finiteNumber(double(values[i])));
        JsonRecordStream::endElement(text, i + 1 == values.size());
    }
    JsonRecordStream::endList(text, m_indent + 1);
}

void JsonRecordWriter::uuid(QLatin1StringView key, const QUuid &value)
{
    if (skips(key))
        return;
    if (!m_stream) {
        m_object.insert(key, QString::fromLatin1(value.toByteArray(QUuid::WithoutBraces).toUpper()));
        return;
    }
    // 8-4-4-4-12 upper-case hex digits, without building a string first.
    constexpr char kUpperHex[] = "0123456789ABCDEF";
    char text[38];
    char *to = text;
    const auto hex = [&to, &kUpperHex](quint64 bits, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            *to++ = kUpperHex[(bits >> shift) & 0xf];
    };
    *to++ = '"';
    hex(value.data1, 8);
    *to++ = '-';
    hex(value.data2, 4);
    *to++ = '-';
    hex(value.data3, 4);
    *to++ = '-';
    // The fourth group joins the first two bytes of data4, high byte first: 0x80 and 0x0a give
    // 800A. The other six bytes follow as the last group.
    hex(quint64(value.data4[0]) << 8 | value.data4[1], 4);
    *to++ = '-';
    for (int i = 2; i < 8; ++i)
        hex(value.data4[i], 2);
    *to++ = '"';
    member(key).append(text, size_t(to - text));
}

void JsonRecordWriter::date(QLatin1StringView key, const QDateTime &value)
{
    // Checked before dateText() runs, so a date that is left out cannot use up the one warning.
    if (skips(key))
        return;
    string(key, dateText(value));
}
