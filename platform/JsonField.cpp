/*
 * Reads JSON through one interface over two sources: a QJsonValue, or a simdjson element kept as
 * raw bytes. Most accessors test m_parsed first and either hand over to Qt or rebuild the element;
 * parsedText() and forEachMember() serve only the simdjson side. Children of a parsed container
 * are wrapped by parsed() again, so a whole tree is walked with the same type. A parsed field only
 * refers into the simdjson document, which must outlive it. Short strings go through a cache kept
 * per thread.
 */
#include "platform/JsonField.h"

#include <simdjson.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <type_traits>

// Being trivially copyable is what makes the memcpy into and out of a field well defined; a
// simdjson whose element differs stops the build here.
static_assert(sizeof(simdjson::dom::element) == 16 && std::is_trivially_copyable_v<simdjson::dom::element>,
              "JsonField keeps a parsed value as its bytes");

namespace {

// Copies the bytes into a real element instead of casting the pointer, which avoids any alignment
// or aliasing trouble. The copy is a small handle, not the value's data.
simdjson::dom::element elementOf(const unsigned char *bytes)
{
    simdjson::dom::element element;
    std::memcpy(static_cast<void *>(&element), bytes, sizeof element);
    return element;
}

QString text(std::string_view view)
{
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

// The texts of a parsed document up to this length are shared by value.
constexpr size_t kShortText = 24;
constexpr size_t kMostSharedTexts = 4096;

// is_transparent, with std::equal_to<>, lets find() take a string_view, so a hit in the cache
// builds no std::string.
struct ViewHash {
    using is_transparent = void;
    size_t operator()(std::string_view view) const { return std::hash<std::string_view>()(view); }
};

// One map per thread needs no lock, but forgetSharedTexts() then clears only the calling thread's
// map.
std::unordered_map<std::string, QString, ViewHash, std::equal_to<>> &sharedTexts()
{
    thread_local std::unordered_map<std::string, QString, ViewHash, std::equal_to<>> texts;
    return texts;
}

QString sharedText(std::string_view view)
{
    if (view.size() > kShortText)
        return text(view);
    auto &texts = sharedTexts();
    if (const auto found = texts.find(view); found != texts.end())
        return found->second;
    QString made = text(view);
    // A full cache evicts nothing: texts already in it are still shared, and new ones are made
    // afresh on each call until forgetSharedTexts() empties it.
    if (texts.size() < kMostSharedTexts)
        texts.emplace(std::string(view), made);
    return made;
}

// Each byte's value as a hex digit, or -1: a table rather than branches,
// which random digits mispredict half the time.
constexpr std::array<qint8, 256> kHexDigits = [] {
    std::array<qint8, 256> digits{};
    for (int c = 0; c < 256; ++c)
        digits[size_t(c)] = qint8(c >= '0' && c <= '9' ? c - '0'
                                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1);
    return digits;
}();

// The 8-4-4-4-12 form read as QUuid::fromString reads it, without making a
// string for it: one is read for every segment of a library.
std::optional<QUuid> uuidOf(std::string_view text)
{
    // The fixed length keeps every index below in range: 32 digits and 4 dashes make 36, so the
    // last pair is read at 34 and 35.
    if (text.size() != 36)
        return std::nullopt;
    quint8 bytes[16];
    size_t at = 0;
    int invalid = 0;
    for (quint8 &byte : bytes) {
        if (at == 8 || at == 13 || at == 18 || at == 23) {
            if (text[at] != '-')
                return std::nullopt;
            ++at;
        }
        const int high = kHexDigits[static_cast<unsigned char>(text[at])];
        const int low = kHexDigits[static_cast<unsigned char>(text[at + 1])];
        // A bad digit is -1, and its sign bit survives every later OR, so one test after the loop
        // covers all 32 digits. Valid digits, 0 to 15, never make it negative. For example "3f"
        // gives high 3 and low 15, hence byte 0x3f.
        invalid |= high | low;
        byte = quint8((high & 0xf) << 4 | (low & 0xf));
        at += 2;
    }
    if (invalid < 0)
        return std::nullopt;
    return QUuid::fromRfc4122(QByteArrayView(bytes, sizeof bytes));
}

} // namespace

// `element` must point to a simdjson::dom::element. Its bytes are copied, so callers may pass the
// address of a loop variable, as member() and elements() do.
JsonField JsonField::parsed(const void *element)
{
    JsonField field;
    field.m_parsed = true;
    std::memcpy(field.m_element, element, kElementSize);
    switch (elementOf(field.m_element).type()) {
    case simdjson::dom::element_type::ARRAY: field.m_kind = Kind::array; break;
    case simdjson::dom::element_type::OBJECT: field.m_kind = Kind::object; break;
    case simdjson::dom::element_type::INT64:
    case simdjson::dom::element_type::UINT64:
    case simdjson::dom::element_type::DOUBLE: field.m_kind = Kind::number; break;
    case simdjson::dom::element_type::STRING: field.m_kind = Kind::string; break;
    case simdjson::dom::element_type::BOOL: field.m_kind = Kind::boolean; break;
    case simdjson::dom::element_type::NULL_VALUE: field.m_kind = Kind::null; break;
    }
    return field;
}

// A field with no value reads as undefined, so the accessors that hand over to Qt return Qt's
// defaults without testing for it.
const QJsonValue &JsonField::qt() const
{
    static const QJsonValue undefined(QJsonValue::Undefined);
    return m_qt ? *m_qt : undefined;
}

JsonField::Kind JsonField::kindOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null: return Kind::null;
    case QJsonValue::Bool: return Kind::boolean;
    case QJsonValue::Double: return Kind::number;
    case QJsonValue::String: return Kind::string;
    case QJsonValue::Array: return Kind::array;
    case QJsonValue::Object: return Kind::object;
    case QJsonValue::Undefined: return Kind::undefined;
    }
    return Kind::undefined;
}

bool JsonField::toBool() const
{
    if (!m_parsed)
        return qt().toBool();
    bool value = false;
    // Nothing is converted: a number or a string such as "true" fails get_bool() and reads as
    // false.
    return elementOf(m_element).get_bool().get(value) == simdjson::SUCCESS && value;
}

double JsonField::toDouble() const
{
    if (!m_parsed)
        return qt().toDouble();
    const simdjson::dom::element element = elementOf(m_element);
    switch (element.type()) {
    case simdjson::dom::element_type::INT64: return double(int64_t(element));
    case simdjson::dom::element_type::UINT64: return double(uint64_t(element));
    case simdjson::dom::element_type::DOUBLE: return double(element);
    default: return 0;
    }
}

qint64 JsonField::toInteger(qint64 fallback) const
{
    if (!m_parsed)
        return qt().toInteger(fallback);
    const simdjson::dom::element element = elementOf(m_element);
    // Taken directly, since going through a double would round integers beyond 2^53.
    if (element.type() == simdjson::dom::element_type::INT64)
        return int64_t(element);
    if (!isDouble())
        return fallback;
    // Qt keeps a number written with a fraction or an exponent, or beyond
    // qint64, as a double: whole and within range, it is that integer.
    const double value = toDouble();
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    // The upper bound is exclusive because 2^63 is a double but no qint64, and casting it would be
    // undefined; -2^63 fits both. So 2e3 gives 2000, while 2.5 and 9223372036854775808 give the
    // fallback.
    if (std::trunc(value) == value && value >= -kLimit && value < kLimit)
        return qint64(value);
    return fallback;
}

QString JsonField::toString() const
{
    if (!m_parsed)
        return qt().toString();
    std::string_view view;
    return elementOf(m_element).get_string().get(view) == simdjson::SUCCESS ? sharedText(view) : QString();
}

std::optional<QUuid> JsonField::toUuid() const
{
    // QUuid also takes braces and shorter forms; the stored form is exactly
    // 36 characters, and the nil UUID is one too.
    static constexpr QLatin1StringView kNil("00000000-0000-0000-0000-000000000000");
    if (!m_parsed) {
        const QString text = qt().toString();
        const QUuid id = text.size() == 36 ? QUuid::fromString(text) : QUuid();
        // fromString() returns the null UUID for malformed text as well, so only the comparison
        // with kNil tells a stored nil UUID from a failure.
        return !id.isNull() || text == kNil ? std::optional(id) : std::nullopt;
    }
    std::string_view view;
    if (elementOf(m_element).get_string().get(view) != simdjson::SUCCESS)
        return std::nullopt;
    return uuidOf(view);
}

void JsonField::forgetSharedTexts()
{
    sharedTexts().clear();
}

// A missing key and a value that is no object both give a default field, so lookups can be chained
// without checks. The key's bytes are compared with UTF-8 text, so it has to be ASCII to match.
JsonField JsonField::member(QLatin1StringView key) const
{
    if (!m_parsed)
        return qt().isObject() ? JsonField(qt().toObject().value(key)) : JsonField();
    simdjson::dom::object object;
    if (elementOf(m_element).get_object().get(object) != simdjson::SUCCESS)
        return {};
    // The last of repeated keys wins, as in Qt's parser.
    const std::string_view wanted(key.data(), size_t(key.size()));
    JsonField found;
    // No early exit on a match, as a later member with the same key must replace it.
    for (const simdjson::dom::key_value_pair field : object)
        if (field.key == wanted)
            found = parsed(&field.value);
    return found;
}

qsizetype JsonField::memberCount() const
{
    if (!m_parsed)
        return qt().isObject() ? qt().toObject().size() : 0;
    simdjson::dom::object object;
    if (elementOf(m_element).get_object().get(object) != simdjson::SUCCESS)
        return 0;
    // Repeated keys count one by one here: {"a":1,"a":2} gives 2, whereas a QJsonObject holds a
    // key once.
    return qsizetype(object.size());
}

QList<JsonField> JsonField::elements() const
{
    if (!m_parsed) {
        QList<JsonField> list;
        if (qt().isArray()) {
            const QJsonArray array = qt().toArray();
            list.reserve(array.size());
            for (const QJsonValue element : array)
                list.append(element);
        }
        return list;
    }
    simdjson::dom::array array;
    if (elementOf(m_element).get_array().get(array) != simdjson::SUCCESS)
        return {};
    QList<JsonField> list;
    // simdjson caps the size it reports for very large arrays; as a mere reservation that does no
    // harm, since the loop below appends every element.
    list.reserve(qsizetype(array.size()));
    for (const simdjson::dom::element element : array)
        list.append(parsed(&element));
    return list;
}

// The view points into the parsed document and copies nothing. A field holding a QJsonValue gives
// nullopt even for a string, so callers need toString() for those.
std::optional<std::string_view> JsonField::parsedText() const
{
    std::string_view view;
    if (!m_parsed || elementOf(m_element).get_string().get(view) != simdjson::SUCCESS)
        return std::nullopt;
    return view;
}

// False means there was nothing to walk: a field that isn't parsed, or isn't an object. A walk
// that `each` ends by returning false still gives true. Repeated keys are passed on each time, in
// document order.
bool JsonField::forEachMember(const std::function<bool(std::string_view key, const JsonField &value)> &each) const
{
    simdjson::dom::object object;
    if (!m_parsed || elementOf(m_element).get_object().get(object) != simdjson::SUCCESS)
        return false;
    for (const simdjson::dom::key_value_pair field : object)
        if (!each(field.key, parsed(&field.value)))
            break;
    return true;
}

// Makes a deep copy by recursing through arrays and objects, so the result no longer depends on
// the simdjson document.
QJsonValue JsonField::toQJsonValue() const
{
    if (!m_parsed)
        return qt();
    switch (kind()) {
    case Kind::null: return QJsonValue(QJsonValue::Null);
    case Kind::boolean: return toBool();
    case Kind::string: return toString();
    case Kind::number: {
        const simdjson::dom::element element = elementOf(m_element);
        // Kept as an integer so that digits beyond 2^53 survive: 9007199254740993 would turn into
        // 9007199254740992 as a double.
        if (element.type() == simdjson::dom::element_type::INT64)
            return qint64(int64_t(element));
        return toDouble();
    }
    case Kind::array: {
        QJsonArray array;
        for (const JsonField &element : elements())
            array.append(element.toQJsonValue());
        return array;
    }
    case Kind::object: {
        QJsonObject object;
        simdjson::dom::object fields;
        // insert() replaces an earlier value under the same key, so the last one wins here as it
        // does in member().
        if (elementOf(m_element).get_object().get(fields) == simdjson::SUCCESS)
            for (const simdjson::dom::key_value_pair field : fields)
                object.insert(text(field.key), parsed(&field.value).toQJsonValue());
        return object;
    }
    case Kind::undefined: break;
    }
    return QJsonValue(QJsonValue::Undefined);
}
