/*
 * Turns a fetched model list into the rows of a picker, putting the models on an engine's fixed
 * list first. pickerEntries() is the last step: it calls splitModelsByRecommendation(), which
 * tests each id against a cached set, and adds section titles only if something matched. The
 * lists, sets and position table are function-local statics, built on first use and then shared.
 */
#include "settings/ModelRecommendations.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>

#include "notes_engines/OllamaTestedModels.h"

namespace ModelRecommendations {

const QStringList &recommendedOpenAIModels()
{
    static const QStringList list = {
        QStringLiteral("gpt-4o"),       QStringLiteral("gpt-4o-mini"), QStringLiteral("gpt-5.5"),
        QStringLiteral("gpt-5.4"),      QStringLiteral("gpt-5.4-mini"), QStringLiteral("gpt-5.4-nano"),
        QStringLiteral("o3"),           QStringLiteral("o3-mini"),     QStringLiteral("o4-mini"),
    };
    return list;
}

const QStringList &recommendedAnthropicModels()
{
    static const QStringList list = {
        QStringLiteral("claude-sonnet-4-5-20250514"),
        QStringLiteral("claude-sonnet-4-6-20250725"),
        QStringLiteral("claude-haiku-3-5-20241022"),
    };
    return list;
}

const QStringList &recommendedOllamaModels()
{
    // The tested ids come first, and the order counts: ollamaPositions() turns it into the display
    // order of the recommended group.
    static const QStringList list = OllamaTestedModels::ids() + QStringList{
        QStringLiteral("qwen3.5:9b"),   QStringLiteral("llama4:8b"),       QStringLiteral("qwen3.5:4b"),
        QStringLiteral("mistral-small:24b"), QStringLiteral("qwen3.6:27b"), QStringLiteral("qwen3.5:27b"),
        QStringLiteral("qwen3.6:35b-a3b"), QStringLiteral("qwen3.5:35b"),  QStringLiteral("llama4:70b"),
        QStringLiteral("llama3.3:70b"), QStringLiteral("qwen3.5:122b"),
    };
    return list;
}

namespace {

// The sets are built once per process; membership is a hash lookup.
const QSet<QString> &recommendedSet(const QString &engineName)
{
    // Both iterators come from separate calls, which is valid because the function returns a
    // reference to the same static list each time.
    static const QSet<QString> openAI(recommendedOpenAIModels().cbegin(), recommendedOpenAIModels().cend());
    static const QSet<QString> anthropic(recommendedAnthropicModels().cbegin(), recommendedAnthropicModels().cend());
    static const QSet<QString> ollama(recommendedOllamaModels().cbegin(), recommendedOllamaModels().cend());
    static const QSet<QString> none;
    if (engineName == QLatin1String("OpenAI"))
        return openAI;
    if (engineName == QLatin1String("Anthropic"))
        return anthropic;
    if (engineName == QLatin1String("Ollama"))
        return ollama;
    return none;
}

const QHash<QString, int> &ollamaPositions()
{
    static const QHash<QString, int> positions = [] {
        // insert() replaces an existing value, so an id listed twice takes its last position.
        QHash<QString, int> table;
        for (int i = 0; i < recommendedOllamaModels().size(); ++i)
            table.insert(recommendedOllamaModels().at(i), i);
        return table;
    }();
    return positions;
}

} // namespace

Split splitModelsByRecommendation(const QList<LLMModelInfo> &models, const QString &engineName)
{
    const QSet<QString> &set = recommendedSet(engineName);
    Split split;
    for (const LLMModelInfo &model : models)
        (set.contains(model.id) ? split.recommended : split.others).append(model);
    if (engineName == QLatin1String("Ollama")) {
        const auto position = [](const LLMModelInfo &model) {
            // Ids in this group come from the same list as the position table, so each has an
            // entry and the fallback is only a guard.
            return ollamaPositions().value(model.id, std::numeric_limits<int>::max());
        };
        // With n tested ids, "qwen3.5:9b" has position n and "qwen3.5:4b" n + 2, so the 9b model
        // is shown first even if the server listed it second. Models sharing an id keep their
        // fetched order.
        std::stable_sort(split.recommended.begin(), split.recommended.end(),
                         [&](const LLMModelInfo &a, const LLMModelInfo &b) { return position(a) < position(b); });
    }
    return split;
}

QList<PickerEntry> pickerEntries(const QList<LLMModelInfo> &models, const QString &engineName)
{
    using Kind = PickerEntry::Kind;
    QList<PickerEntry> entries{{Kind::none, QStringLiteral("None selected"), QString()}};
    const auto addModels = [&entries](const QList<LLMModelInfo> &list) {
        for (const LLMModelInfo &model : list)
            entries.append({Kind::model, model.displayName, model.id});
    };
    const Split split = splitModelsByRecommendation(models, engineName);
    // Without a match the models follow "None selected" in fetched order and without titles. For
    // three models that gives 4 entries; if one of them is recommended, the two titles make it 6.
    if (split.recommended.isEmpty()) {
        addModels(models);
        return entries;
    }
    entries.append({Kind::section, QStringLiteral("Recommended"), QString()});
    addModels(split.recommended);
    if (!split.others.isEmpty()) {
        entries.append({Kind::section, QStringLiteral("All Models"), QString()});
        addModels(split.others);
    }
    return entries;
}

} // namespace ModelRecommendations
