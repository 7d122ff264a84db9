#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// The engine that writes a meeting's notes. Stored and compared by its raw
// string, which is also its identifier. `appleFoundation` is the on-device
// language model.
enum class LLMProvider { appleFoundation, ollama, openAI, anthropic };

QString rawValue(LLMProvider provider);
// Exact, case-sensitive match of a raw string; none for anything else (a
// meeting's stored provider name is read this way).
std::optional<LLMProvider> llmProviderFromRawValue(const QString &raw);
// Every case, in declaration order.
QList<LLMProvider> allLLMProviders();

// Carried in QVariant and in table-driven tests.
Q_DECLARE_METATYPE(LLMProvider)
