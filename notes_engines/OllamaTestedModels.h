#pragma once

#include <QStringList>

// The Ollama models tried on real meetings, best all-rounder first:
// onboarding offers them, and they head Settings' recommendations.
class OllamaTestedModels
{
public:
    static const QStringList &ids();
};
