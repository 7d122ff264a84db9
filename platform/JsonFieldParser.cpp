#include "platform/JsonFieldParser.h"

#include <simdjson.h>

static_assert(JsonFieldParser::kPadding >= qsizetype(simdjson::SIMDJSON_PADDING));

struct JsonFieldParser::Parser {
    simdjson::dom::parser parser;
    simdjson::padded_string copy;

    // The bytes with the padding simdjson reads beyond their end: where
    // they are when their allocation holds it, else a copy.
    std::string_view padded(const QByteArray &bytes)
    {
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
    const std::string_view text = d->padded(bytes);
    simdjson::dom::element root;
    if (d->parser.parse(text.data(), text.size(), false).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    return JsonField::parsed(&root);
}

bool JsonFieldParser::readObjects(const QByteArray &bytes, const std::function<bool(const JsonField &)> &read)
{
    const std::string_view text = d->padded(bytes);
    // The array's frame walked without parsing its elements; each element
    // then parsed whole, and so checked as strictly as parse() checks.
    simdjson::ondemand::parser frame;
    simdjson::ondemand::document document;
    simdjson::ondemand::array array;
    const size_t readable = text.size() + simdjson::SIMDJSON_PADDING;
    if (frame.iterate(text.data(), text.size(), readable).get(document) != simdjson::SUCCESS
        || document.get_array().get(array) != simdjson::SUCCESS)
        return false;
    for (simdjson::simdjson_result<simdjson::ondemand::value> element : array) {
        simdjson::ondemand::object object;
        std::string_view elementText;
        if (element.get_object().get(object) != simdjson::SUCCESS
            || object.raw_json().get(elementText) != simdjson::SUCCESS)
            return false;
        // The padding is there: the rest of the file follows the element.
        simdjson::dom::element value;
        if (d->parser.parse(elementText.data(), elementText.size(), false).get(value) != simdjson::SUCCESS
            || !read(JsonField::parsed(&value)))
            return false;
    }
    // Nothing may follow the array.
    const simdjson::simdjson_result<const char *> after = document.current_location();
    return after.error() == simdjson::OUT_OF_BOUNDS;
}
