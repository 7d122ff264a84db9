#include "model/JsonRecordStream.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <charconv>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The escapes QJsonDocument writes for a character below 0x80.
void appendAscii(std::string &out, char16_t c)
{
    if (c >= 0x20 && c != u'"' && c != u'\\') {
        out += char(c);
        return;
    }
    out += '\\';
    switch (c) {
    case u'"': out += '"'; break;
    case u'\\': out += '\\'; break;
    case u'\b': out += 'b'; break;
    case u'\f': out += 'f'; break;
    case u'\n': out += 'n'; break;
    case u'\r': out += 'r'; break;
    case u'\t': out += 't'; break;
    default:
        out += "u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xf];
    }
}

} // namespace

JsonRecordStream::Level &JsonRecordStream::level(int depth)
{
    while (m_levels.size() <= size_t(depth))
        m_levels.emplace_back();
    return m_levels[size_t(depth)];
}

void JsonRecordStream::sortMembers(Level &level, size_t start)
{
    std::vector<Member> &members = level.members;
    m_unsorted.assign(m_buffer, start);
    m_buffer.resize(start);
    std::sort(members.begin(), members.end(), [](const auto &a, const auto &b) { return a.key < b.key; });
    for (const Member &member : members) {
        if (&member != &members.front())
            m_buffer += ",\n";
        m_buffer.append(m_unsorted, member.start - start, member.end - member.start);
    }
}

namespace {

// A character written as itself, one byte.
constexpr bool isPlain(char16_t c)
{
    return c >= 0x20 && c < 0x80 && c != u'"' && c != u'\\';
}

#if defined(__SSE2__)
// 16 characters narrowed to bytes, anything above 0xff as 0xff.
__m128i narrowed(const char16_t *c)
{
    return _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(c)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + 8)));
}

// A bit for each of 16 characters that is plain: as signed bytes, plain
// ones are above 0x1f (0x80 and up are negative), less quote and backslash.
int plainMask(const char16_t *c)
{
    const __m128i bytes = narrowed(c);
    const __m128i printable = _mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x1f));
    const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                         _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
    return _mm_movemask_epi8(_mm_andnot_si128(special, printable));
}
#endif

// Where the run of plain characters at `c` ends.
const char16_t *plainRunEnd(const char16_t *c, const char16_t *end)
{
#if defined(__SSE2__)
    for (; end - c >= 16; c += 16)
        if (const int plain = plainMask(c); plain != 0xffff)
            return c + __builtin_ctz(~unsigned(plain));
#endif
    while (c != end && isPlain(*c))
        ++c;
    return c;
}

// Appends the run of plain characters at `c` in one step (most of a
// library's text is such runs) and returns where the run ends.
const char16_t *appendPlainRun(std::string &out, const char16_t *c, const char16_t *end)
{
    const char16_t *const runEnd = plainRunEnd(c, end);
    if (runEnd == c)
        return c;
    const size_t at = out.size();
    out.resize(at + size_t(runEnd - c));
    char *to = out.data() + at;
#if defined(__SSE2__)
    for (; runEnd - c >= 16; c += 16, to += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to), narrowed(c));
#endif
    while (c != runEnd)
        *to++ = char(*c++);
    return runEnd;
}

} // namespace

void JsonRecordStream::appendValue(std::string &out, const QJsonValue &value, int indent)
{
    // Rare (values this version does not know): Qt's own writer, indented
    // to where the value sits.
    if (!value.isObject() && !value.isArray()) {
        const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        out.append(text.constData() + 1, size_t(text.size() - 2));
        return;
    }
    QByteArray text = value.isObject() ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented)
                                       : QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented);
    text.chop(1); // its closing line's line feed
    // Line feeds stand only between lines: inside strings they are escaped.
    const QByteArray nested = QByteArray("\n").append(QByteArray(indent * 4, ' '));
    text.replace("\n", nested);
    out.append(text.constData(), size_t(text.size()));
}

void JsonRecordStream::appendQuoted(std::string &out, QStringView text)
{
    out += '"';
    const char16_t *c = text.utf16();
    const char16_t *const end = c + text.size();
    while (c != end) {
        c = appendPlainRun(out, c, end);
        if (c == end)
            break;
        const char16_t u = *c++;
        if (u < 0x80) {
            appendAscii(out, u);
        } else if (u < 0x800) {
            out += char(0xc0 | (u >> 6));
            out += char(0x80 | (u & 0x3f));
        } else if (!QChar::isSurrogate(u)) {
            out += char(0xe0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3f));
            out += char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && c != end && QChar::isLowSurrogate(*c)) {
            const char32_t code = QChar::surrogateToUcs4(u, *c++);
            out += char(0xf0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3f));
            out += char(0x80 | ((code >> 6) & 0x3f));
            out += char(0x80 | (code & 0x3f));
        } else {
            // A surrogate without its other half has no UTF-8 form: escaped.
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHex[(u >> shift) & 0xf];
        }
    }
    out += '"';
}

void JsonRecordStream::appendLatin1Quoted(std::string &out, QLatin1StringView text)
{
    out += '"';
    // A key: plain letters, appended at once.
    if (std::all_of(text.begin(), text.end(), [](char c) { return isPlain(static_cast<unsigned char>(c)); })) {
        out.append(text.data(), size_t(text.size()));
        out += '"';
        return;
    }
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            appendAscii(out, u);
        } else {
            out += char(0xc0 | (u >> 6));
            out += char(0x80 | (u & 0x3f));
        }
    }
    out += '"';
}

void JsonRecordStream::appendInteger(std::string &out, qint64 value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void JsonRecordStream::appendNumber(std::string &out, double value)
{
    // QJsonValue keeps a whole number that a double holds exactly as an
    // integer, and QJsonDocument writes it in full.
    constexpr double kExactIntegers = 9007199254740992.0; // 2^53
    if (std::trunc(value) == value && std::fabs(value) <= kExactIntegers) {
        appendInteger(out, qint64(value));
        return;
    }
    // The shortest digits that read back to the same double ("d.ddde-XX"),
    // then the shorter of that exponent form and the fixed form, the fixed
    // one on a tie, as QByteArray::number(value, 'g', shortest) chooses.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, size_t(result.ptr - buffer));
    const size_t e = text.find('e');
    const bool negative = text.front() == '-';
    // At most 17 digits.
    char digitBuffer[24];
    size_t digitCount = 0;
    for (char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
        if (c != '.')
            digitBuffer[digitCount++] = c;
    const std::string_view digits(digitBuffer, digitCount);
    int exponent = 0;
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    const int count = int(digits.size());
    const int point = exponent + 1; // digits before the decimal point
    const int exponentDigits = std::abs(exponent) >= 100 ? 3 : 2;
    const int exponentLength = count + (count > 1 ? 1 : 0) + 2 + exponentDigits;
    const int fixedLength = point <= 0 ? 2 - point + count : (point < count ? count + 1 : point);
    if (fixedLength > exponentLength) {
        out.append(text);
        return;
    }
    if (negative)
        out += '-';
    if (point <= 0) {
        out += "0.";
        out.append(size_t(-point), '0');
        out += digits;
    } else if (point < count) {
        out += digits.substr(0, size_t(point));
        out += '.';
        out += digits.substr(size_t(point));
    } else {
        out += digits;
        out.append(size_t(point - count), '0');
    }
}

bool JsonRecordStream::flush(size_t atLeast)
{
    if (m_buffer.empty() || m_buffer.size() < atLeast)
        return true;
    const bool written = m_out.write(m_buffer.data(), qint64(m_buffer.size())) == qint64(m_buffer.size());
    m_buffer.clear();
    return written;
}
