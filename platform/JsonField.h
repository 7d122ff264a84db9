#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

// One JSON value as the record readers see it: either a Qt JSON value or a
// value inside a document parsed by JsonFieldParser (which must outlive it).
// Both read alike: numbers are one kind whether written whole or not, an
// object's repeated key gives its last value, a missing member is undefined.
class JsonField
{
public:
    JsonField() = default;
    JsonField(const QJsonValue &value) : m_qt(value), m_kind(kindOf(*m_qt)) {}
    JsonField(const QJsonObject &object) : m_qt(object), m_kind(Kind::object) {}
    JsonField(const QJsonArray &array) : m_qt(array), m_kind(Kind::array) {}
    JsonField(const QJsonValueConstRef &value) : m_qt(value), m_kind(kindOf(*m_qt)) {}
    JsonField(const QJsonValueRef &value) : m_qt(QJsonValue(value)), m_kind(kindOf(*m_qt)) {}

    bool isUndefined() const { return kind() == Kind::undefined; }
    bool isNull() const { return kind() == Kind::null; }
    bool isBool() const { return kind() == Kind::boolean; }
    bool isDouble() const { return kind() == Kind::number; }
    bool isString() const { return kind() == Kind::string; }
    bool isArray() const { return kind() == Kind::array; }
    bool isObject() const { return kind() == Kind::object; }

    bool toBool() const;
    double toDouble() const;
    // The number when it is whole and within the range of qint64, else
    // `fallback` (as QJsonValue::toInteger).
    qint64 toInteger(qint64 fallback) const;
    QString toString() const;
    // A string of the 8-4-4-4-12 form (36 characters, either case); none
    // for anything else.
    std::optional<QUuid> toUuid() const;

    // The member `key` of an object; undefined when absent or no object.
    JsonField member(QLatin1StringView key) const;
    // The elements of an array; none for anything else.
    QList<JsonField> elements() const;
    // The number of members of an object, repeated keys counted each time;
    // 0 for anything else.
    qsizetype memberCount() const;

    // A parsed document's string as the document holds it (UTF-8); none
    // for anything else.
    std::optional<std::string_view> parsedText() const;
    // Each member of a parsed document's object in its order, repeated keys
    // each time, until `each` says false; false when this is no such object.
    bool forEachMember(const std::function<bool(std::string_view key, const JsonField &value)> &each) const;

    // The value as a Qt JSON value (a copy for a parsed document's value).
    QJsonValue toQJsonValue() const;
    operator QJsonValue() const { return toQJsonValue(); }

private:
    friend class JsonFieldParser;
    friend class JsonMemberIndex;
    enum class Kind { undefined, null, boolean, number, string, array, object };
    // Found once: a reader asks each value's kind several times.
    Kind kind() const { return m_kind; }
    static Kind kindOf(const QJsonValue &value);
    // The Qt value; undefined for a parsed one and for no value.
    const QJsonValue &qt() const;

    // A parsed document's value, kept as its bytes so that this header
    // does without the parser's.
    static constexpr std::size_t kElementSize = 16;
    static JsonField parsed(const void *element);
    // Short texts of parsed documents repeat (speaker names, states): one
    // shared copy each per thread, until the parser goes.
    static void forgetSharedTexts();

    // Left empty for a parsed value and for undefined: a record's reader
    // makes and drops one for every member it reads.
    std::optional<QJsonValue> m_qt;
    Kind m_kind = Kind::undefined;
    bool m_parsed = false;
    alignas(8) unsigned char m_element[kElementSize] = {};
};
