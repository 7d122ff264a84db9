/*
 * Lets the user pick a transcription engine and a summarization provider from two groups of cards,
 * and shows the settings section that belongs to the provider. A card's click goes to the view
 * state; the cards and sections change only when the settings signal that a new value is in place,
 * which leads to refresh. One API key editor is shared between this page, which commits it when
 * the page or the cloud section goes out of sight, and the credentials section, which edits
 * through it.
 */
#include "settings/IntelligenceTab.h"

#include <QVBoxLayout>

#include "design/ModelDownloadTexts.h"
#include "design/SettingsWidgets.h"
#include "model/AppSettings.h"
#include "settings/ApiKeyEditor.h"
#include "settings/CloudCredentialsSection.h"
#include "settings/OllamaServerSection.h"
#include "settings/OnDeviceModelSection.h"
#include "settings/SettingsViewState.h"

using Source = SettingsViewState::ModelSource;

// The key editor is made in the initializer list because the credentials section built below needs
// it; as a child of the page it is deleted with it.
IntelligenceTab::IntelligenceTab(SettingsViewState &state, QWidget *parent)
    : QWidget(parent), m_state(state), m_keyEditor(new ApiKeyEditor(state.settings(), state.scheduler(), this))
{
    auto *page = SettingsPage::column(24);
    setLayout(page);
    page->addWidget(SettingsPage::header(
        QStringLiteral("Intelligence"),
        QStringLiteral("How transcripts become summaries, decisions and action items. Local engines run on your "
                       "device; cloud engines need an API key.")));

    auto *transcription = SettingsPage::section(this, QStringLiteral("TRANSCRIPTION ENGINE"));
    transcription->addWidget(new SettingsLabel(QStringLiteral("Speech-to-text. Affects accuracy, speed, and battery."),
                                               12, QFont::Normal, PLColorToken::ink3Text, this));
    auto *transcriptionCards = SettingsPage::column(8);
    // One card per backend, kept with its backend so that refresh and transcriptionCard can match
    // them.
    for (TranscriptionBackend backend : allTranscriptionBackends()) {
        auto *card = new EngineOptionCard(transcriptionCardContent(backend), this);
        card->setObjectName(QStringLiteral("transcription-") + rawValue(backend));
        // The backend is captured by value, since the loop variable is gone by the time of a
        // click. The card is not marked here: if the setting does not change, neither does the
        // selection.
        connect(card, &QAbstractButton::clicked, this, [this, backend] { m_state.selectTranscriptionBackend(backend); });
        transcriptionCards->addWidget(card);
        m_transcriptionCards.append({backend, card});
    }
    transcription->addLayout(transcriptionCards);
    page->addLayout(transcription);
    page->addWidget(new SettingsDivider(Qt::Horizontal, this));

    auto *summarization = SettingsPage::section(this, QStringLiteral("SUMMARIZATION MODEL"));
    summarization->addWidget(new SettingsLabel(QStringLiteral("Generates the meeting brief, decisions and action items."),
                                               12, QFont::Normal, PLColorToken::ink3Text, this));
    auto *providerCards = SettingsPage::column(8);
    for (LLMProvider provider : providerCardOrder()) {
        auto *card = new EngineOptionCard(providerCardContent(provider), this);
        card->setObjectName(QStringLiteral("provider-") + rawValue(provider));
        connect(card, &QAbstractButton::clicked, this, [this, provider] {
            // Ollama has its own entry point in the view state; the other providers go through
            // selectProvider.
            if (provider == LLMProvider::ollama)
                m_state.selectOllamaEngine();
            else
                m_state.selectProvider(provider);
        });
        providerCards->addWidget(card);
        m_providerCards.append({provider, card});
    }
    summarization->addLayout(providerCards);
    page->addLayout(summarization);

    m_lowerDivider = new SettingsDivider(Qt::Horizontal, this);
    page->addWidget(m_lowerDivider);
    m_credentials = new CloudCredentialsSection(m_state, *m_keyEditor, this);
    page->addWidget(m_credentials);
    m_ollama = new OllamaServerSection(m_state, this);
    page->addWidget(m_ollama);
    // This section gets only the downloads, not the whole view state.
    m_onDevice = new OnDeviceModelSection(m_state.downloads(), this);
    page->addWidget(m_onDevice);

    // Both signals lead to the same refresh, so a new transcription engine also runs the provider
    // part again with the provider unchanged.
    connect(&m_state.settings(), &AppSettings::transcriptionBackendChanged, this, &IntelligenceTab::refresh);
    connect(&m_state.settings(), &AppSettings::providerChanged, this, &IntelligenceTab::refresh);
    // Sets the selection and hides the sections that do not apply, before any signal has come.
    refresh();
}

// Returns null for a backend that has no card, so callers must check unless they know it was
// listed.
EngineOptionCard *IntelligenceTab::transcriptionCard(TranscriptionBackend backend) const
{
    for (const auto &[each, card] : m_transcriptionCards)
        if (each == backend)
            return card;
    return nullptr;
}

EngineOptionCard *IntelligenceTab::providerCard(LLMProvider provider) const
{
    for (const auto &[each, card] : m_providerCards)
        if (each == provider)
            return card;
    return nullptr;
}

// Any backend other than Parakeet gets the Whisper text. A size given as "~2 GB" would read "2 GB"
// in the subtitle.
EngineOptionCard::Content IntelligenceTab::transcriptionCardContent(TranscriptionBackend backend)
{
    if (backend == TranscriptionBackend::parakeet)
        return {QStringLiteral("Parakeet V3"), QStringLiteral("Parakeet TDT 0.6B \u00b7 ~5 min/hr \u00b7 CPU"),
                QStringLiteral("RECOMMENDED"), PLColorToken::ok};
    // The size as the download rows give it, without their "~".
    const QString size = ModelDownloadTexts::size(DownloadableModel::whisper).remove(u'~');
    return {QStringLiteral("Whisper"), QStringLiteral("Large V3 Turbo \u00b7 %1 \u00b7 ~6 min/hr").arg(size),
            std::nullopt, PLColorToken::ok};
}

EngineOptionCard::Content IntelligenceTab::providerCardContent(LLMProvider provider)
{
    switch (provider) {
    case LLMProvider::appleFoundation:
        return {QStringLiteral("On-device model"), QStringLiteral("On-device \u00b7 Phi-3.5 Mini on llama.cpp \u00b7 CPU"),
                QStringLiteral("PRIVATE"), PLColorToken::ok};
    case LLMProvider::ollama:
        return {QStringLiteral("Ollama"),
                QStringLiteral("Local \u00b7 bring your own model \u00b7 Llama, Qwen, Mistral\u2026"),
                QStringLiteral("PRIVATE"), PLColorToken::ok};
    case LLMProvider::anthropic:
        return {QStringLiteral("Claude"), QStringLiteral("Cloud \u00b7 Anthropic \u00b7 best summaries"),
                QStringLiteral("RECOMMENDED"), PLColorToken::ok};
    // OpenAI leaves the switch for the return below, which also serves any value without a case: a
    // new provider would carry the OpenAI texts until it gets its own.
    case LLMProvider::openAI:
        break;
    }
    return {QStringLiteral("OpenAI"), QStringLiteral("Cloud \u00b7 GPT models"), std::nullopt, PLColorToken::ok};
}

// Sets both the order and the set of cards: the constructor builds from this list, so a provider
// missing here has no card and providerCard returns null for it.
QList<LLMProvider> IntelligenceTab::providerCardOrder()
{
    return {LLMProvider::appleFoundation, LLMProvider::ollama, LLMProvider::anthropic, LLMProvider::openAI};
}

// Also reached when an ancestor is hidden while the page is showing, for example when its window
// closes.
void IntelligenceTab::hideEvent(QHideEvent *event)
{
    // A key typed just before the page goes away is not lost.
    m_keyEditor->commit();
    QWidget::hideEvent(event);
}

// Reads everything from the settings and keeps no state between calls, so repeated calls with the
// same values give the same page.
void IntelligenceTab::refresh()
{
    const AppSettings &settings = m_state.settings();
    // Comparing every card with the one stored value keeps at most one selected in each group,
    // which the cards do not enforce themselves.
    for (const auto &[backend, card] : m_transcriptionCards)
        card->setSelected(settings.transcriptionBackend() == backend);
    for (const auto &[provider, card] : m_providerCards)
        card->setSelected(settings.provider() == provider);

    const LLMProvider provider = settings.provider();
    const bool cloud = provider == LLMProvider::openAI || provider == LLMProvider::anthropic;
    // For a cloud provider the section and the key editor move to that engine's key. Otherwise the
    // section is about to be hidden with its source unchanged, so a pending key is committed
    // first; going from Claude to Ollama, for instance, stores what was typed for Anthropic.
    if (cloud)
        m_credentials->setSource(provider == LLMProvider::anthropic ? Source::anthropic : Source::openAI);
    else
        m_keyEditor->commit();
    // The three conditions exclude each other, so one section shows at a time: credentials for
    // OpenAI and Claude, the server section for Ollama, the model section for the on-device
    // engine.
    m_credentials->setVisible(cloud);
    m_ollama->setVisible(provider == LLMProvider::ollama);
    m_onDevice->setVisible(provider == LLMProvider::appleFoundation);
    m_lowerDivider->setVisible(true);
}
