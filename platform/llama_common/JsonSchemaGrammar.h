#pragma once

#include <string>

// llama.cpp's JSON-schema-to-GBNF converter (compiled from the llama source
// tree that setup installs), behind a header of ours so that nothing else
// sees that tree's headers.
namespace JsonSchemaGrammar {

// The grammar of `schemaJson`; empty when the schema cannot be converted
// (`error` then says why).
std::string toGbnf(const std::string &schemaJson, std::string *error);

} // namespace JsonSchemaGrammar
