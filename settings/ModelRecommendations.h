#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "notes_engines/LLMModelInfo.h"

// Which fetched models a picker offers first, and the picker's entries.
namespace ModelRecommendations {

// The fixed lists, by engine name ("OpenAI", "Anthropic", "Ollama"); the
// Ollama list is in the order its group is shown.
const QStringList &recommendedOpenAIModels();
const QStringList &recommendedAnthropicModels();
const QStringList &recommendedOllamaModels();

struct Split {
    QList<LLMModelInfo> recommended;
    QList<LLMModelInfo> others;
};

// Splits `models` (kept in order) by exact identifier match against the
// engine's list; another engine name recommends nothing. Ollama's group is
// then ordered by its position in the list (stable; unknown ones last).
Split splitModelsByRecommendation(const QList<LLMModelInfo> &models, const QString &engineName);

// One line of a model picker.
struct PickerEntry {
    enum class Kind { none, section, model };
    Kind kind;
    QString text; // shown
    QString id;   // stored when chosen ("" for none); empty for a section title

    bool operator==(const PickerEntry &) const = default;
};

// "None selected", then "Recommended" and "All Models" sections when
// something is recommended (the second only when others remain), else the
// plain list.
QList<PickerEntry> pickerEntries(const QList<LLMModelInfo> &models, const QString &engineName);

} // namespace ModelRecommendations
