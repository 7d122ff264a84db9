#include "JsonSchemaGrammar.h"

#include "common.h"
#include "json-schema-to-grammar.h"

// The converter needs three string helpers of llama.cpp's `common` library,
// which setup does not build; these are all it uses of it.
std::string string_join(const std::vector<std::string> &values, const std::string &separator)
{
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += separator;
        out += values[i];
    }
    return out;
}

std::vector<std::string> string_split(const std::string &str, const std::string &delimiter)
{
    std::vector<std::string> parts;
    size_t start = 0;
    size_t end = 0;
    while ((end = str.find(delimiter, start)) != std::string::npos) {
        parts.push_back(str.substr(start, end - start));
        start = end + delimiter.length();
    }
    parts.push_back(str.substr(start));
    return parts;
}

std::string string_repeat(const std::string &str, size_t n)
{
    std::string out;
    out.reserve(str.size() * n);
    for (size_t i = 0; i < n; ++i)
        out += str;
    return out;
}

namespace JsonSchemaGrammar {

std::string toGbnf(const std::string &schemaJson, std::string *error)
{
    try {
        return json_schema_to_grammar(common_json::parse(schemaJson), /*force_gbnf=*/true);
    } catch (const std::exception &e) {
        if (error)
            *error = e.what();
        return {};
    }
}

} // namespace JsonSchemaGrammar
