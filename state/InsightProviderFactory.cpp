#include "state/InsightProviderFactory.h"

#include "model/AppSettings.h"
#include "notes_engines/AnthropicProvider.h"
#include "notes_engines/OllamaProvider.h"
#include "notes_engines/OpenAIProvider.h"
#include "platform/HttpClient.h"

namespace {

const char *kOnDeviceUnavailable =
    "The on-device notes engine is not available in this build. Choose Ollama, OpenAI or Anthropic in Settings.";

InsightProviderBuild built(std::shared_ptr<const InsightProvider> engine, LLMProvider provider)
{
    return BuiltInsightProvider{std::move(engine), provider};
}

} // namespace

InsightProviderBuild makeInsightProvider(const AppSettings &settings)
{
    const LLMProvider provider = settings.provider();
    switch (provider) {
    case LLMProvider::appleFoundation:
        // The on-device engine plugs in here once it exists.
        return InsightProviderError::unsupportedOS(QString::fromLatin1(kOnDeviceUnavailable));
    case LLMProvider::ollama: {
        const std::optional<QString> model = settings.activeModel();
        if (!model)
            return InsightProviderError::missingModel(QStringLiteral("Ollama"));
        return built(std::make_shared<OllamaProvider>(OllamaProvider::normalizedBaseURL(settings.ollamaBaseURL()),
                                                      *model, OllamaProvider::makeClient()),
                     provider);
    }
    case LLMProvider::openAI:
    case LLMProvider::anthropic: {
        const QString name = provider == LLMProvider::openAI ? QStringLiteral("OpenAI") : QStringLiteral("Anthropic");
        const std::optional<QString> key = settings.activeAPIKey();
        if (!key)
            return InsightProviderError::missingAPIKey(name);
        const std::optional<QString> model = settings.activeModel();
        if (!model)
            return InsightProviderError::missingModel(name);
        if (provider == LLMProvider::openAI)
            return built(std::make_shared<OpenAIProvider>(*key, *model, HttpClient::shared()), provider);
        return built(std::make_shared<AnthropicProvider>(*key, *model, HttpClient::shared()), provider);
    }
    }
    return InsightProviderError::unsupportedOS(QString::fromLatin1(kOnDeviceUnavailable));
}
