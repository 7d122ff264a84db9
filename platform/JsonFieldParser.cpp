/*
 * Turns JSON bytes into JsonField values with simdjson, either a whole document at once or the
 * elements of an array one by one. The element-wise methods walk the outer structure with a parser
 * of their own and, where a parsed value is wanted, give its text to the DOM parser in `d`, whose
 * next parse ends the values of the last one. simdjson reads beyond the end of its input, so byte
 * arrays pass through Parser::padded() first. Callbacks run during the walk: a false result may
 * come after several of them have been called.
 */
#include "platform/JsonFieldParser.h"

#include <simdjson.h>

// In-place parsing relies on kPadding alone, so a simdjson that reads further must fail to build.
static_assert(JsonFieldParser::kPadding >= qsizetype(simdjson::SIMDJSON_PADDING));

struct JsonFieldParser::Parser {
    simdjson::dom::parser parser;
    simdjson::padded_string copy;

    // The bytes with the padding simdjson reads beyond their end: where
    // they are when their allocation holds it, else a copy.
    std::string_view padded(const QByteArray &bytes)
    {
        // 1000 bytes in an allocation of 1064 are read in place, in one of 1063 they are copied. A
        // byte array over static data reports a capacity of 0, which makes the difference
        // negative, and is copied too.
        if (bytes.capacity() - bytes.size() >= kPadding)
            return std::string_view(bytes.constData(), size_t(bytes.size()));
        copy = simdjson::padded_string(bytes.constData(), size_t(bytes.size()));
        return std::string_view(copy.data(), copy.size());
    }
};

JsonFieldParser::JsonFieldParser() : d(std::make_unique<Parser>()) {}

JsonFieldParser::~JsonFieldParser()
{
    JsonField::forgetSharedTexts();
}

std::optional<JsonField> JsonFieldParser::parse(const QByteArray &bytes)
{
    return parseWithin(d->padded(bytes));
}

std::optional<JsonField> JsonFieldParser::parseWithin(std::string_view text)
{
    simdjson::dom::element root;
    // The `false` keeps simdjson from copying the text to add padding, so the caller must have
    // made sure that the bytes behind it may be read.
    if (d->parser.parse(text.data(), text.size(), false).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    // The element is a small handle into the parser's memory: the local may go, but the field is
    // stale after the next parse.
    return JsonField::parsed(&root);
}

namespace {

// Starts walking `text` (padded) as one document, parsing nothing yet.
bool iterate(simdjson::ondemand::parser &frame, std::string_view text, simdjson::ondemand::document &document)
{
    return frame.iterate(text.data(), text.size(), text.size() + simdjson::SIMDJSON_PADDING).get(document)
        == simdjson::SUCCESS;
}

// Whether nothing follows the document's value once it is walked.
bool nothingAfter(simdjson::ondemand::document &document)
{
    // The location is out of bounds only when the walk has used up every token. After `[{}]` it
    // is; in `[{}] []` it stands at the second array, and the result is false.
    return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

// Each object of `array`, parsed whole (and so checked as strictly as
// parse() checks) with `parser`, handed to `read`.
bool readArrayObjects(simdjson::ondemand::array &array, simdjson::dom::parser &parser,
                      const std::function<bool(const simdjson::dom::element &, std::string_view)> &read)
{
    for (simdjson::simdjson_result<simdjson::ondemand::value> element : array) {
        simdjson::ondemand::object object;
        std::string_view elementText;
        // raw_json() finds the closing brace by nesting alone, so the text may still be malformed
        // inside; the DOM parse below decides that.
        if (element.get_object().get(object) != simdjson::SUCCESS
            || object.raw_json().get(elementText) != simdjson::SUCCESS)
            return false;
        // The padding is there: the rest of the file follows the element.
        simdjson::dom::element value;
        // `read` must not parse with the same JsonFieldParser, as that would replace the value it
        // is holding.
        if (parser.parse(elementText.data(), elementText.size(), false).get(value) != simdjson::SUCCESS
            || !read(value, elementText))
            return false;
    }
    return true;
}

// The text of `value`, whole.
bool rawText(simdjson::ondemand::value &value, std::string_view &text)
{
    simdjson::ondemand::json_type type;
    // type() only peeks, so the value is still unread for the branches below.
    if (value.type().get(type) != simdjson::SUCCESS)
        return false;
    if (type == simdjson::ondemand::json_type::object) {
        simdjson::ondemand::object object;
        return value.get_object().get(object) == simdjson::SUCCESS && object.raw_json().get(text) == simdjson::SUCCESS;
    }
    if (type == simdjson::ondemand::json_type::array) {
        simdjson::ondemand::array array;
        return value.get_array().get(array) == simdjson::SUCCESS && array.raw_json().get(text) == simdjson::SUCCESS;
    }
    // A scalar's token reaches to the start of the next token, so it may end in white space, which
    // the DOM parser skips.
    text = value.raw_json_token();
    return true;
}

} // namespace

bool JsonFieldParser::readObjects(const QByteArray &bytes, const std::function<bool(const JsonField &)> &read)
{
    return readObjects(bytes, [&](const JsonField &object, std::string_view) { return read(object); });
}

bool JsonFieldParser::readObjects(const QByteArray &bytes,
                                  const std::function<bool(const JsonField &, std::string_view)> &read)
{
    // The array's frame walked without parsing its elements.
    simdjson::ondemand::parser frame;
    // Both point into `frame` and the padded bytes, which must stay unchanged until the walk is
    // over.
    simdjson::ondemand::document document;
    simdjson::ondemand::array array;
    if (!iterate(frame, d->padded(bytes), document) || document.get_array().get(array) != simdjson::SUCCESS
        || !readArrayObjects(array, d->parser, [&](const simdjson::dom::element &value, std::string_view text) {
               return read(JsonField::parsed(&value), text);
           }))
        return false;
    return nothingAfter(document);
}

bool JsonFieldParser::objectTexts(const QByteArray &bytes, std::string_view key,
                                  const std::function<bool(std::string_view, std::optional<std::string_view>)> &each)
{
    simdjson::ondemand::parser frame;
    simdjson::ondemand::document document;
    simdjson::ondemand::array array;
    if (!iterate(frame, d->padded(bytes), document) || document.get_array().get(array) != simdjson::SUCCESS)
        return false;
    for (simdjson::simdjson_result<simdjson::ondemand::value> element : array) {
        simdjson::ondemand::object object;
        std::string_view text;
        bool holdsMembers = false;
        // raw_json() has walked past the object, so reset() goes back to its start for the loop
        // over its fields. The flag it yields is not needed.
        if (element.get_object().get(object) != simdjson::SUCCESS || object.raw_json().get(text) != simdjson::SUCCESS
            || object.reset().get(holdsMembers) != simdjson::SUCCESS)
            return false;
        // The members' names walked off the frame, their values skipped unread.
        std::optional<std::string_view> value;
        for (simdjson::simdjson_result<simdjson::ondemand::field> field : object) {
            std::string_view name;
            if (field.unescaped_key().get(name) != simdjson::SUCCESS)
                return false;
            if (name != key)
                continue;
            std::string_view string;
            // Assigned at each match, so the last one counts even when it is no string:
            // `{"id":"a","id":1}` gives none.
            value = field.value().get_string().get(string) == simdjson::SUCCESS ? std::optional(string) : std::nullopt;
        }
        if (!each(text, value))
            return false;
    }
    return nothingAfter(document);
}

bool JsonFieldParser::readObjects(const QByteArray &bytes, std::string_view listKey,
                                  const std::function<bool(const JsonField &)> &read,
                                  const std::function<void(std::string_view, const JsonField &)> &other)
{
    simdjson::ondemand::parser frame;
    simdjson::ondemand::document document;
    simdjson::ondemand::object root;
    if (!iterate(frame, d->padded(bytes), document) || document.get_object().get(root) != simdjson::SUCCESS)
        return false;
    bool listSeen = false;
    for (simdjson::simdjson_result<simdjson::ondemand::field> field : root) {
        std::string_view key;
        simdjson::ondemand::value value;
        if (field.unescaped_key().get(key) != simdjson::SUCCESS || field.value().get(value) != simdjson::SUCCESS)
            return false;
        if (key == listKey) {
            // A second list would stand for the first in Qt's reading.
            simdjson::ondemand::array array;
            // A repeated list is refused before its own elements are read, but `read` has already
            // taken those of the first, so a caller must discard them on false.
            if (listSeen || value.get_array().get(array) != simdjson::SUCCESS
                || !readArrayObjects(array, d->parser, [&](const simdjson::dom::element &element, std::string_view) {
                       return read(JsonField::parsed(&element));
                   }))
                return false;
            listSeen = true;
            continue;
        }
        // Every other member parsed whole too, so that no damage passes.
        const std::string keyText(key);
        std::string_view valueText;
        simdjson::dom::element parsed;
        if (!rawText(value, valueText)
            || d->parser.parse(valueText.data(), valueText.size(), false).get(parsed) != simdjson::SUCCESS)
            return false;
        // `other` returns nothing and so cannot stop the walk as `read` can.
        other(keyText, JsonField::parsed(&parsed));
    }
    return nothingAfter(document);
}
