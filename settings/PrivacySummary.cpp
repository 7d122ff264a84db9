/*
 * Chooses the privacy wording from the notes provider and, for Ollama, from where its server
 * address points. The cloud providers always get a text that names the recipient. An Ollama
 * address that is not recognised as local gets one quoting that address. Everything else falls
 * through to the statement that meetings stay on this computer.
 */
#include "settings/PrivacySummary.h"

#include <QHostAddress>
#include <QUrl>

#include "model/AppSettings.h"
#include "notes_engines/OllamaProvider.h"

namespace PrivacySummary {

namespace {

bool onThisComputer(const QString &address)
{
    const QString normalized = OllamaProvider::normalizedBaseURL(address);
    QUrl url(normalized);
    if (url.scheme().isEmpty() || url.host().isEmpty())
        url = QUrl(QStringLiteral("http://") + normalized);
    const QString host = url.host();
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0 || host.endsWith(u".localhost", Qt::CaseInsensitive))
        return true;
    const QHostAddress ip(host);
    return !ip.isNull() && ip.isLoopback();
}

// Starts in lower case because it continues a sentence after "; ".
const QString kStatistics =
    QStringLiteral("the only other thing Brevicanto sends is the anonymous usage statistics below, and only if you "
                   "turn them on.");

} // namespace

QString text(const AppSettings &settings)
{
    switch (settings.provider()) {
    case LLMProvider::openAI:
        return QStringLiteral("Your audio stays on this computer. To write notes, transcripts are sent to OpenAI "
                              "with your API key; ")
            + kStatistics;
    case LLMProvider::anthropic:
        return QStringLiteral("Your audio stays on this computer. To write notes, transcripts are sent to Anthropic "
                              "with your API key; ")
            + kStatistics;
    case LLMProvider::ollama:
        if (!onThisComputer(settings.ollamaBaseURL()))
            return QStringLiteral("Your audio stays on this computer. To write notes, transcripts are sent to the "
                                  "Ollama server at ")
                + settings.ollamaBaseURL().trimmed() + QStringLiteral("; ") + kStatistics;
        break;
    case LLMProvider::appleFoundation:
        break;
    }
    return QStringLiteral("Your meetings never leave this computer. The only thing Brevicanto sends is the anonymous "
                          "usage statistics below, and only if you turn them on.");
}

} // namespace PrivacySummary
