/*
 * Decides when the settings pages fetch model lists and carries a fetch from its start to the
 * shown result. startModelFetch clears the shared error, raises the busy flag and launches the
 * request; the answer comes back through the event loop to finishModelFetch, which stores the list
 * or the error and lowers the flag. An arriving list also picks a model for an engine that has
 * none. Separately, the save counter of AppSettings shows a capsule that a scheduled call hides
 * again.
 */
#include "settings/SettingsViewState.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>

#include "model/AppSettings.h"
#include "notes_engines/AnthropicProvider.h"
#include "notes_engines/ErrorRedaction.h"
#include "notes_engines/OllamaProvider.h"
#include "notes_engines/OpenAIProvider.h"
#include "settings/DelayScheduler.h"
#include "settings/ModelRecommendations.h"
#include "speech/ModelDownloadManager.h"

// Ollama has no entry here because its address is a user setting, read when a fetch starts.
SettingsViewState::Endpoints SettingsViewState::Endpoints::defaults()
{
    return {OpenAIProvider::defaultApiBase(), AnthropicProvider::defaultApiBase(), HttpClient::shared()};
}

SettingsViewState::SettingsViewState(AppSettings &settings, ModelDownloadManager &downloads, Endpoints endpoints,
                                     DelayScheduler &scheduler, QObject *parent)
    : QObject(parent), m_settings(settings), m_downloads(downloads), m_endpoints(std::move(endpoints)),
      m_scheduler(scheduler)
{
    connect(&m_settings, &AppSettings::saveCounterChanged, this, &SettingsViewState::showSavedPill);
}

void SettingsViewState::setSelectedTab(SettingsTab tab)
{
    if (m_selectedTab == tab)
        return;
    m_selectedTab = tab;
    Q_EMIT selectedTabChanged();
}

// Returns a reference to the member, so the next applyModels for this engine changes what a caller
// holding it sees; copy the list to keep it.
const QList<LLMModelInfo> &SettingsViewState::models(ModelSource source) const
{
    switch (source) {
    case ModelSource::openAI:
        return m_openAIModels;
    case ModelSource::anthropic:
        return m_anthropicModels;
    case ModelSource::ollama:
        break;
    }
    return m_ollamaModels;
}

// Only an empty list leads to a fetch. Reopening the window therefore reuses a list already
// fetched, while an engine that failed or returned nothing is tried again.
void SettingsViewState::refreshOnAppear()
{
    m_downloads.refreshAll();
    switch (m_settings.provider()) {
    case LLMProvider::openAI:
        if (!m_settings.openAIAPIKey().isEmpty() && m_openAIModels.isEmpty())
            startModelFetch(ModelSource::openAI);
        break;
    case LLMProvider::anthropic:
        if (!m_settings.anthropicAPIKey().isEmpty() && m_anthropicModels.isEmpty())
            startModelFetch(ModelSource::anthropic);
        break;
    case LLMProvider::ollama:
        // The address is fetched even when empty: the failure then says so.
        if (m_ollamaModels.isEmpty())
            startModelFetch(ModelSource::ollama);
        break;
    case LLMProvider::appleFoundation:
        break;
    }
}

void SettingsViewState::startModelFetch(ModelSource source)
{
    // Removes the last failure, whichever engine it belonged to, before the busy state shows.
    setModelsError(std::nullopt);
    setLoadingModels(true);
    // The fetch works with the credential as it is now; later edits do not reach it.
    QFuture<InsightResult<QList<LLMModelInfo>>> fetch;
    // Stays empty for the cloud engines. For Ollama it keeps the address actually tried, so a
    // failure names that one even if the setting has changed meanwhile.
    QString address;
    switch (source) {
    case ModelSource::openAI:
        fetch = OpenAIProvider::fetchModels(m_settings.openAIAPIKey(), m_endpoints.client, m_endpoints.openAIBase);
        break;
    case ModelSource::anthropic:
        fetch = AnthropicProvider::fetchModels(m_settings.anthropicAPIKey(), m_endpoints.client,
                                               m_endpoints.anthropicBase);
        break;
    case ModelSource::ollama:
        address = m_settings.ollamaBaseURL();
        fetch = OllamaProvider::fetchModels(address, m_endpoints.client);
        break;
    }
    // The application object outlives every window: a fetch still under way
    // when this state goes (the window closed for good) finds it gone and stops.
    // The answer is always taken after this call has returned: a future that
    // finished before its continuation was attached would otherwise run it
    // right here, so that a caller saw the fetch end inside its start.
    const QPointer<SettingsViewState> self(this);
    // self is tested inside the queued call and not before, because the object can still be
    // deleted between queuing and running. The result is captured by value, since the reference is
    // good only during the continuation.
    fetch.then(QCoreApplication::instance(), [self, source, address](const InsightResult<QList<LLMModelInfo>> &result) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, source, address, result] {
            if (self)
                self->finishModelFetch(source, address, result);
        }, Qt::QueuedConnection);
    });
}

void SettingsViewState::finishModelFetch(ModelSource source, const QString &address,
                                         const InsightResult<QList<LLMModelInfo>> &result)
{
    if (result.ok()) {
        // The choice comes before the list, so a listener to modelsChanged already finds the model
        // set and chosenForYou filled.
        chooseRecommendedModelIfNone(source, result.value());
        applyModels(source, result.value());
        setLoadingModels(false);
        // An empty list counts as a success and has just replaced the old one; the hint then uses
        // the error text to explain why there is nothing to pick.
        if (source == ModelSource::ollama && result.value().isEmpty())
            setModelsError(ollamaNoModelsMessage(), source);
        return;
    }
    // Ollama's failures all read alike; the cloud engines show their own error.
    setModelsError(source == ModelSource::ollama ? ollamaUnreachableMessage(address)
                                                 : shownError(result.error().localizedDescription()),
                   source);
    setLoadingModels(false);
}

void SettingsViewState::selectTranscriptionBackend(TranscriptionBackend backend)
{
    m_settings.setTranscriptionBackend(backend);
}

void SettingsViewState::selectProvider(LLMProvider provider)
{
    m_settings.setProvider(provider);
}

void SettingsViewState::selectOllamaEngine()
{
    m_settings.setProvider(LLMProvider::ollama);
    if (m_ollamaModels.isEmpty())
        startModelFetch(ModelSource::ollama);
}

QString SettingsViewState::shownError(const QString &text)
{
    // Redaction comes before the cut, since a key cut in half might no longer be recognised.
    // simplified() then folds line breaks and runs of spaces into single spaces.
    QString shown = ErrorRedaction::redactSecrets(text).simplified();
    if (shown.size() > kShownErrorLength) {
        // One place is kept for the ellipsis: a text of 301 UTF-16 units keeps its first 299 and
        // comes out at 300.
        int cut = kShownErrorLength - 1;
        // If the last unit kept is the first half of a surrogate pair, it is dropped too, leaving
        // 298 units and the ellipsis; half a pair is no valid character.
        if (shown.at(cut - 1).isHighSurrogate())
            --cut;
        shown = shown.left(cut) + QChar(0x2026);
    }
    return shown;
}

QString SettingsViewState::ollamaUnreachableMessage(const QString &address)
{
    return QStringLiteral("Couldn't reach Ollama at ") + address
        + QStringLiteral(". Is the server running? (Install from ollama.com, then `ollama serve`.)");
}

QString SettingsViewState::ollamaNoModelsMessage()
{
    return QStringLiteral("Connected to Ollama, but no models are installed. Run `ollama pull llama3.1` (or another "
                          "model) in a terminal.");
}

void SettingsViewState::showSavedPill()
{
    // Each call gets its own number, and only the newest may hide the capsule. With saves at 0 and
    // 1000 ms, the call due at 1400 ms carries 1 while the counter is at 2 and does nothing; the
    // one due at 2400 ms hides it.
    const quint64 generation = ++m_savedPillGeneration;
    setSavedPillVisible(true);
    m_scheduler.schedule(kSavedPillMilliseconds, this, [this, generation] {
        if (generation == m_savedPillGeneration)
            setSavedPillVisible(false);
    });
}

void SettingsViewState::setLoadingModels(bool loading)
{
    if (m_loadingModels == loading)
        return;
    m_loadingModels = loading;
    Q_EMIT loadingModelsChanged();
}

std::optional<QString> SettingsViewState::modelsError(ModelSource source) const
{
    // With no error stored the source is empty and equals no engine, so the result is empty as
    // well.
    return m_modelsErrorSource == source ? m_modelsError : std::nullopt;
}

void SettingsViewState::setModelsError(std::optional<QString> error, std::optional<ModelSource> source)
{
    if (m_modelsError == error && m_modelsErrorSource == source)
        return;
    m_modelsError = std::move(error);
    // Tests the member because error has just been moved from, and a moved-from optional still
    // counts as holding a value. Dropping the source along with the error keeps the two in step.
    m_modelsErrorSource = m_modelsError ? source : std::nullopt;
    Q_EMIT modelsErrorChanged();
}

void SettingsViewState::setSavedPillVisible(bool visible)
{
    if (m_savedPillVisible == visible)
        return;
    m_savedPillVisible = visible;
    Q_EMIT savedPillVisibleChanged();
}

void SettingsViewState::applyModels(ModelSource source, const QList<LLMModelInfo> &models)
{
    switch (source) {
    case ModelSource::openAI:
        m_openAIModels = models;
        break;
    case ModelSource::anthropic:
        m_anthropicModels = models;
        break;
    case ModelSource::ollama:
        m_ollamaModels = models;
        break;
    }
    Q_EMIT modelsChanged(source);
}

void SettingsViewState::chooseRecommendedModelIfNone(ModelSource source, const QList<LLMModelInfo> &models)
{
    // Without a model the engine cannot write notes at all ("model not
    // selected" at the next meeting), so the first arriving list chooses one:
    // the engine's first recommended model it offers, else its first model.
    const auto modelOf = [this](ModelSource each) {
        switch (each) {
        case ModelSource::openAI:
            return m_settings.openAIModel();
        case ModelSource::anthropic:
            return m_settings.anthropicModel();
        case ModelSource::ollama:
            break;
        }
        return m_settings.ollamaModel();
    };
    // A model already set is left alone even if the arriving list lacks it, and an empty list
    // offers nothing to choose.
    if (!modelOf(source).isEmpty() || models.isEmpty())
        return;
    const QStringList &preferred = source == ModelSource::openAI      ? ModelRecommendations::recommendedOpenAIModels()
                                   : source == ModelSource::anthropic ? ModelRecommendations::recommendedAnthropicModels()
                                                                      : ModelRecommendations::recommendedOllamaModels();
    QString chosen = models.first().id;
    // The order of preferred decides, not that of the list: with preferred A, B and a list C, B, A
    // the choice is A. With a list C, D nothing matches and the first model, C, stays.
    for (const QString &id : preferred) {
        const auto offered = std::find_if(models.cbegin(), models.cend(),
                                          [&id](const LLMModelInfo &model) { return model.id == id; });
        if (offered != models.cend()) {
            chosen = id;
            break;
        }
    }
    // Recorded before the setter runs, so code reacting to the changed setting can already see
    // that the person did not pick this model.
    m_chosenForYou.insert(source, chosen);
    switch (source) {
    case ModelSource::openAI:
        m_settings.setOpenAIModel(chosen);
        break;
    case ModelSource::anthropic:
        m_settings.setAnthropicModel(chosen);
        break;
    case ModelSource::ollama:
        m_settings.setOllamaModel(chosen);
        break;
    }
}
