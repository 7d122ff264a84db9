#include "platform/JsonFieldParser.h"

#include <simdjson.h>

static_assert(JsonFieldParser::kPadding >= qsizetype(simdjson::SIMDJSON_PADDING));

struct JsonFieldParser::Parser {
    simdjson::dom::parser parser;
    simdjson::padded_string copy;
};

JsonFieldParser::JsonFieldParser() : d(std::make_unique<Parser>()) {}

JsonFieldParser::~JsonFieldParser()
{
    JsonField::forgetSharedTexts();
}

std::optional<JsonField> JsonFieldParser::parse(const QByteArray &bytes)
{
    simdjson::dom::element root;
    const size_t size = size_t(bytes.size());
    simdjson::error_code error;
    if (bytes.capacity() - bytes.size() >= kPadding) {
        error = d->parser.parse(bytes.constData(), size, false).get(root);
    } else {
        d->copy = simdjson::padded_string(bytes.constData(), size);
        error = d->parser.parse(d->copy).get(root);
    }
    if (error != simdjson::SUCCESS)
        return std::nullopt;
    return JsonField::parsed(&root);
}
