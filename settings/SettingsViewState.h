#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

#include "model/LLMProvider.h"
#include "model/TranscriptionBackend.h"
#include "notes_engines/InsightProvider.h"
#include "notes_engines/LLMModelInfo.h"
#include "settings/SettingsTab.h"

class AppSettings;
class DelayScheduler;
class HttpClient;
class ModelDownloadManager;

// What the settings window's pages share while it lives: the selected page,
// the model lists fetched from the notes engines (never stored), one busy
// flag and one error text for all fetches, and whether the "Saved" capsule
// shows. Settings themselves are read and written on AppSettings, whose
// setters store at once; this object only decides when to fetch and what
// to show. GUI thread only.
class SettingsViewState : public QObject
{
    Q_OBJECT

public:
    enum class ModelSource { openAI, anthropic, ollama };

    // Where the model lists come from; tests point them at a loopback server.
    struct Endpoints {
        QUrl openAIBase;
        QUrl anthropicBase;
        std::shared_ptr<HttpClient> client;
        static Endpoints defaults();
    };

    static constexpr int kSavedPillMilliseconds = 1400;
    // Longest error text shown under a fetch button; a service's error page is cut there.
    static constexpr int kShownErrorLength = 300;

    SettingsViewState(AppSettings &settings, ModelDownloadManager &downloads, Endpoints endpoints,
                      DelayScheduler &scheduler, QObject *parent = nullptr);

    AppSettings &settings() const { return m_settings; }
    ModelDownloadManager &downloads() const { return m_downloads; }
    DelayScheduler &scheduler() const { return m_scheduler; }

    SettingsTab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(SettingsTab tab);

    const QList<LLMModelInfo> &models(ModelSource source) const;
    bool loadingModels() const { return m_loadingModels; }
    std::optional<QString> modelsError() const { return m_modelsError; }
    // The error when the last failed fetch was this engine's: another
    // engine's section never shows it.
    std::optional<QString> modelsError(ModelSource source) const;
    // The model chosen for the person when a list arrived and that engine
    // had none chosen yet (empty when none was); the section says so.
    QString chosenForYou(ModelSource source) const { return m_chosenForYou.value(source); }
    bool savedPillVisible() const { return m_savedPillVisible; }

    // Each time the window comes on screen: model statuses re-read from disk,
    // and the list of the selected notes engine fetched when it is still
    // empty (a cloud engine only with a key).
    void refreshOnAppear();
    // Clears the error, marks the fetch busy and fetches with the credential
    // as it is now (key or server address); returns at once. The result
    // replaces that engine's list; a failure leaves the list and sets the error.
    void startModelFetch(ModelSource source);

    // The engine cards' actions.
    void selectTranscriptionBackend(TranscriptionBackend backend);
    void selectProvider(LLMProvider provider);
    // Ollama also fetches its list whenever the list is empty.
    void selectOllamaEngine();

    // A text for the error line: anything key-like replaced, at most kShownErrorLength characters.
    static QString shownError(const QString &text);
    static QString ollamaUnreachableMessage(const QString &address);
    static QString ollamaNoModelsMessage();

Q_SIGNALS:
    void selectedTabChanged();
    void modelsChanged(SettingsViewState::ModelSource source);
    void loadingModelsChanged();
    void modelsErrorChanged();
    void savedPillVisibleChanged();

private:
    void showSavedPill();
    void setLoadingModels(bool loading);
    void setModelsError(std::optional<QString> error, std::optional<ModelSource> source = std::nullopt);
    void chooseRecommendedModelIfNone(ModelSource source, const QList<LLMModelInfo> &models);
    void setSavedPillVisible(bool visible);
    void applyModels(ModelSource source, const QList<LLMModelInfo> &models);
    void finishModelFetch(ModelSource source, const QString &address, const InsightResult<QList<LLMModelInfo>> &result);

    AppSettings &m_settings;
    ModelDownloadManager &m_downloads;
    Endpoints m_endpoints;
    DelayScheduler &m_scheduler;

    SettingsTab m_selectedTab = SettingsTab::intelligence;
    QList<LLMModelInfo> m_openAIModels;
    QList<LLMModelInfo> m_anthropicModels;
    QList<LLMModelInfo> m_ollamaModels;
    bool m_loadingModels = false;
    std::optional<QString> m_modelsError;
    std::optional<ModelSource> m_modelsErrorSource;
    QHash<ModelSource, QString> m_chosenForYou;
    bool m_savedPillVisible = false;
    // A newer change outdates the pending hide of the capsule.
    quint64 m_savedPillGeneration = 0;
};
