#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

#include "notes_engines/InsightProvider.h"
#include "notes_engines/LLMModelInfo.h"
#include "notes_engines/OllamaChat.h"
#include "platform/HttpClient.h"

// Notes engine on an Ollama server (by default the local one): what the
// server says of the model first (OllamaModelFacts), then non-streamed chat
// requests with a large context window, one per operation when the
// transcript fits it, else one per part (OllamaNotes), on worker threads of
// the engine's own (EngineWorkers). Writes a line to the log when an operation
// starts and after each request, since the first call after a model load
// can take a minute.
class OllamaProvider : public InsightProvider {
public:
    static constexpr int kContextSize = OllamaChat::kContextSize;
    static constexpr double kChatTimeoutSeconds = OllamaChat::kChatTimeoutSeconds;
    static constexpr double kListingTimeoutSeconds = 60;

    // `baseURL` already normalised (normalizedBaseURL).
    OllamaProvider(QString baseURL, QString model, std::shared_ptr<HttpClient> client);

    // The client an engine gets: its own, 600 s per request, 1800 s per exchange.
    static std::shared_ptr<HttpClient> makeClient();

    static QUrl defaultChatAddress();

    QFuture<InsightResult<MeetingInsights>> extract(const QString &transcript,
                                                    const std::optional<QString> &userNotes) const override;
    QFuture<InsightResult<SpeakerNameMap>> resolveSpeakerNames(const QString &transcript,
                                                               const QStringList &invitees) const override;

    // The typed address as the server's base: trimmed, trailing "/" removed,
    // then one "/v1" and one "/api" suffix, then trailing "/" again.
    static QString normalizedBaseURL(const QString &text);

    // True for an address that would carry meetings unencrypted to another
    // machine: plain http (or no scheme) to a host that is not loopback. Such
    // an address is allowed; the settings screen warns about it.
    static bool isUnencryptedRemote(const QString &baseURL);

    // A quiet probe of the server's models: names sorted, or an empty list
    // for no server, an error status or an unreadable reply. Never fails.
    static QFuture<QStringList> listModels(const QString &baseURL, double timeoutSeconds);

    // The settings window's model list: one entry per model, sorted by name.
    static QFuture<InsightResult<QList<LLMModelInfo>>> fetchModels(const QString &baseURL,
                                                                   std::shared_ptr<HttpClient> client = HttpClient::shared());

    QUrl chatURL() const;
    QByteArray extractBody(const QString &transcript, const std::optional<QString> &userNotes) const;
    QByteArray speakerNamesBody(const QString &transcript, const QStringList &invitees) const;

private:
    // Logs `startingLine`, then runs `operation` (taking the chat and the
    // cancellation check) on the engine's workers.
    template <typename T, typename Operation>
    QFuture<InsightResult<T>> runChat(const QString &startingLine, Operation operation) const;

    QString m_baseURL;
    QString m_model;
    std::shared_ptr<HttpClient> m_client;
};
