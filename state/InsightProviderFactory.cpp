/*
 * Turns the settings into a ready notes engine, or into an error saying what is lacking, and finds
 * the words for a missing model. When makeInsightProvider fails for want of a cloud model,
 * modelListBehind starts a request for the service's list, and missingModelText later picks the
 * message from that answer. Nothing is cached between the calls, so each reads the settings as
 * they are at that moment.
 */
#include "state/InsightProviderFactory.h"

#include "model/AppSettings.h"
#include "notes_engines/AnthropicProvider.h"
#include "notes_engines/AppleFoundationProvider.h"
#include "notes_engines/OllamaProvider.h"
#include "notes_engines/OpenAIProvider.h"
#include "platform/HttpClient.h"
#include "speech/OnDeviceLanguageModel.h"

namespace {

InsightProviderBuild built(std::shared_ptr<const InsightProvider> engine, LLMProvider provider)
{
    return BuiltInsightProvider{std::move(engine), provider};
}

} // namespace

InsightProviderBuild makeInsightProvider(const AppSettings &settings)
{
    // Read once, so that the engine built and the choice recorded beside it agree.
    const LLMProvider provider = settings.provider();
    switch (provider) {
    case LLMProvider::appleFoundation: {
        // An on-device model never fetched, or one this computer cannot run,
        // is not set up, like a cloud engine without its key: the meeting's
        // notes are skipped with the reason (as the onboarding's "Skipped —
        // set up later" promised), not failed. A download under way is the
        // engine's own failure, reported when it is asked.
        const std::shared_ptr<LanguageModel> model = OnDeviceLanguageModel::shared();
        // Only these two states stop the build; with any other the provider is made and reports
        // trouble itself when it is used.
        const LanguageModelAvailability availability = model->availability();
        if (availability.status == LanguageModelAvailability::Status::notEnabled
            || availability.status == LanguageModelAvailability::Status::deviceNotEligible)
            return InsightProviderError::unsupportedOS(AppleFoundationProvider::unavailableMessage(availability));
        return built(std::make_shared<AppleFoundationProvider>(model), provider);
    }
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
        // The key is checked before the model, so a MissingModel error from a cloud engine means
        // that a key was there. modelListBehind builds on that order.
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
    // Not reached: every choice is handled above.
    return InsightProviderError::missingModel(rawValue(provider));
}

std::optional<QFuture<ModelListResult>> modelListBehind(const InsightProviderError &failure, const AppSettings &settings,
                                                        const ModelListFetch &fetch)
{
    const LLMProvider provider = settings.provider();
    // Ollama can fail with MissingModel too, but it has no key to ask a cloud list with, so it is
    // left out here.
    if (failure.kind() != InsightProviderError::Kind::MissingModel
        || (provider != LLMProvider::openAI && provider != LLMProvider::anthropic))
        return std::nullopt;
    const std::optional<QString> key = settings.activeAPIKey();
    if (!key)
        return std::nullopt;
    // An empty `fetch` stands for the real service; a filled one replaces it.
    return fetch ? fetch(provider, *key) : fetchCloudModelList(provider, *key);
}

QFuture<ModelListResult> fetchCloudModelList(LLMProvider provider, const QString &apiKey)
{
    // Every choice but anthropic goes to OpenAI, so callers pass one of the two cloud engines, as
    // modelListBehind does after its check.
    if (provider == LLMProvider::anthropic)
        return AnthropicProvider::fetchModels(apiKey, HttpClient::shared());
    return OpenAIProvider::fetchModels(apiKey, HttpClient::shared());
}

QString missingModelText(const InsightProviderError &missingModel, const std::optional<ModelListResult> &list)
{
    // No list at all, as after a cancelled request, reads the same as a list that came: the plain
    // missing-model message.
    if (!list || list->ok())
        return missingModel.localizedDescription();
    return missingModel.payload() + QStringLiteral("'s list of models could not be fetched, so no model is selected. ")
        + list->error().storableDescription();
}
