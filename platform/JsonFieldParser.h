#pragma once

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/JsonField.h"

// A fast strict JSON parser (simdjson) for large files, read through
// JsonField. It takes less than Qt's parser: a byte order mark, control
// characters in strings, a surrogate escape without its other half, numbers
// such as "1." or beyond the range of a double give no document, and the
// caller falls back to Qt's parser for those bytes. The values live until
// the next parse() or the parser's end.
class JsonFieldParser
{
public:
    JsonFieldParser();
    ~JsonFieldParser();
    JsonFieldParser(const JsonFieldParser &) = delete;
    JsonFieldParser &operator=(const JsonFieldParser &) = delete;

    // The document's value; none when the bytes do not parse. Bytes whose
    // allocation holds kPadding bytes beyond their end are parsed in place,
    // others are copied first.
    std::optional<JsonField> parse(const QByteArray &bytes);
    // The same for text inside a larger buffer whose kPadding bytes behind
    // it may be read (a record of a file read with that padding), parsed
    // where it is.
    std::optional<JsonField> parseWithin(std::string_view text);

    // The objects of a top-level array, one at a time: each is parsed on
    // its own when its turn comes and lives until `read` returns. A large
    // file then never has a parsed copy of itself in memory, only of its
    // largest element, and a record is read while its parse is still in
    // the cache. Takes what parse() takes of an array of objects; false when
    // the bytes do not parse so, an element is no object, or `read` returns
    // false (the elements before it have been read).
    bool readObjects(const QByteArray &bytes, const std::function<bool(const JsonField &)> &read);
    // The same, with each object's text as the bytes hold it (it lives as
    // long as the bytes).
    bool readObjects(const QByteArray &bytes, const std::function<bool(const JsonField &, std::string_view)> &read);
    // The text of each object of a top-level array, found by walking the
    // array's frame only, with the value of its member `key` where that is a
    // string (of a key written twice the last, as parse() reads it; it lives
    // until `each` returns): none of them is parsed, so a text may still hold
    // what parse() would not take. False when the frame does not walk so,
    // an element is no object, or `each` returns false.
    bool objectTexts(const QByteArray &bytes, std::string_view key,
                     const std::function<bool(std::string_view, std::optional<std::string_view>)> &each);
    // The same for the objects of the array under `listKey` in a top-level
    // object; every other member's value goes to `other` (it lives until
    // `other` returns). No list under that key reads no objects.
    bool readObjects(const QByteArray &bytes, std::string_view listKey,
                     const std::function<bool(const JsonField &)> &read,
                     const std::function<void(std::string_view, const JsonField &)> &other);

    static constexpr qsizetype kPadding = 64;

private:
    struct Parser;
    std::unique_ptr<Parser> d;
};
