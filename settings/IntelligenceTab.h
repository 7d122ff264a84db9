#pragma once

#include <QList>
#include <QWidget>

#include "model/LLMProvider.h"
#include "model/TranscriptionBackend.h"
#include "settings/EngineOptionCard.h"

class ApiKeyEditor;
class CloudCredentialsSection;
class OllamaServerSection;
class OnDeviceModelSection;
class SettingsDivider;
class SettingsViewState;

// The Intelligence page: the transcription engine and the notes engine as
// cards, then the chosen notes engine's own settings (cloud key and model,
// the Ollama server, or the on-device model's download).
class IntelligenceTab : public QWidget
{
    Q_OBJECT

public:
    explicit IntelligenceTab(SettingsViewState &state, QWidget *parent = nullptr);

    EngineOptionCard *transcriptionCard(TranscriptionBackend backend) const;
    EngineOptionCard *providerCard(LLMProvider provider) const;
    CloudCredentialsSection *credentialsSection() const { return m_credentials; }
    OllamaServerSection *ollamaSection() const { return m_ollama; }
    OnDeviceModelSection *onDeviceSection() const { return m_onDevice; }
    ApiKeyEditor *keyEditor() const { return m_keyEditor; }

    static EngineOptionCard::Content transcriptionCardContent(TranscriptionBackend backend);
    static EngineOptionCard::Content providerCardContent(LLMProvider provider);
    // The notes-engine cards' order.
    static QList<LLMProvider> providerCardOrder();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();

    SettingsViewState &m_state;
    ApiKeyEditor *m_keyEditor;
    QList<QPair<TranscriptionBackend, EngineOptionCard *>> m_transcriptionCards;
    QList<QPair<LLMProvider, EngineOptionCard *>> m_providerCards;
    SettingsDivider *m_lowerDivider;
    CloudCredentialsSection *m_credentials;
    OllamaServerSection *m_ollama;
    OnDeviceModelSection *m_onDevice;
};
