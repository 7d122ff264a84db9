/*
 * Holds a fixed list of model ids, built on first use and returned by reference.
 */
#include "notes_engines/OllamaTestedModels.h"

const QStringList &OllamaTestedModels::ids()
{
    static const QStringList list = {QStringLiteral("llama3.1:8b"), QStringLiteral("qwen2.5:14b"),
                                     QStringLiteral("mistral:7b")};
    return list;
}
