#pragma once

#include <QList>
#include <QWidget>

class AppSettings;
class MenuLabel;
class ModelDownloadManager;
class OnbBody;
class OnbCard;
class OnbGhostButton;
class OnbOllamaStatusStrip;
class OnbOnDeviceModelCard;
class OnbPrimaryButton;
class OnbRadio;
class OnbTestedModelRow;
class OnboardingState;

// The notes-engine step. With a local Ollama server found it shows the
// server's address and three tested models to pick from; without one, a
// choice between setting Ollama up and the on-device model (downloaded from
// here). A side card says why local notes are preferred. It writes nothing
// to the settings: the choices stay in the onboarding state until finish().
class OnbStep4Notes : public QWidget
{
    Q_OBJECT

public:
    OnbStep4Notes(OnboardingState &state, AppSettings &settings, ModelDownloadManager &downloads,
                  QWidget *parent = nullptr);

    OnbBody *body() const { return m_body; }
    OnbOllamaStatusStrip *statusStrip() const { return m_strip; }
    // Shown while a server is found.
    QWidget *detectedBlock() const { return m_detected; }
    MenuLabel *endpointLabel() const { return m_endpoint; }
    QList<OnbTestedModelRow *> modelRows() const { return m_rows; }
    // Shown while no server is found (also while the first look runs).
    QWidget *engineChooser() const { return m_chooser; }
    OnbCard *ollamaCard() const { return m_ollamaCard; }
    OnbRadio *ollamaRadio() const { return m_ollamaRadio; }
    OnbOnDeviceModelCard *onDeviceCard() const { return m_onDeviceCard; }
    MenuLabel *footerText() const { return m_footerText; }
    OnbGhostButton *skipButton() const { return m_skip; }
    OnbPrimaryButton *continueButton() const { return m_continue; }

    static QString footerTextFor(bool detected);

private:
    QWidget *buildDetectedBlock();
    QWidget *buildChooser();
    void follow();

    OnboardingState &m_state;
    AppSettings &m_settings;
    ModelDownloadManager &m_downloads;
    OnbBody *m_body = nullptr;
    OnbOllamaStatusStrip *m_strip = nullptr;
    QWidget *m_detected = nullptr;
    MenuLabel *m_endpoint = nullptr;
    QList<OnbTestedModelRow *> m_rows;
    QWidget *m_chooser = nullptr;
    OnbCard *m_ollamaCard = nullptr;
    OnbRadio *m_ollamaRadio = nullptr;
    OnbOnDeviceModelCard *m_onDeviceCard = nullptr;
    MenuLabel *m_footerText = nullptr;
    OnbGhostButton *m_skip = nullptr;
    OnbPrimaryButton *m_continue = nullptr;
};
