#pragma once

#include <QWidget>

#include <optional>

#include "design/PLColorToken.h"
#include "speech/DownloadableModel.h"
#include "speech/ModelDownloadStatus.h"

class MenuLabel;
class MenuSymbol;
class ModelDownloadManager;
class OnbBody;
class OnbGhostButton;
class OnbPrimaryButton;
class OnbProgressBar;
class OnbTag;
class OnboardingState;

// The transcription step: one card for the speech model with its download.
// Shown with the model known to be missing, it starts the download itself;
// the card follows the shared download manager (progress, failure,
// installed) and the step goes on once the model is in place, or, after a
// failed download, without it ("Skip for now": it downloads on first use).
// The download belongs to the manager and keeps running when the step is left.
class OnbStep3Transcribe : public QWidget
{
    Q_OBJECT

public:
    // What the card and the main button show for a status.
    struct Look {
        QString symbol;
        PLColorToken symbolTint = PLColorToken::accent;
        bool installed = false;
        std::optional<double> progress; // while downloading
        std::optional<QString> error;   // after a failure
        QString primaryTitle;
        QString trailingIcon;
        bool primaryDisabled = false;
        bool operator==(const Look &) const = default;
    };
    static Look look(const ModelDownloadStatus &status);

    // The model folder, shortened for the footer: "~/.local/share/…/sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8".
    static QString folderHint(DownloadableModel model);

    OnbStep3Transcribe(OnboardingState &state, ModelDownloadManager &downloads, DownloadableModel model,
                       QWidget *parent = nullptr);

    OnbBody *body() const { return m_body; }
    OnbPrimaryButton *primaryButton() const { return m_primary; }
    OnbGhostButton *skipButton() const { return m_skip; }
    OnbProgressBar *progressBar() const { return m_progress; }
    MenuLabel *errorLabel() const { return m_error; }
    OnbTag *installedTag() const { return m_installed; }
    MenuSymbol *modelSymbol() const { return m_symbol; }
    // The look on screen.
    Look shownLook() const { return m_look; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void follow();
    void primaryAction();
    void skip();

    OnboardingState &m_state;
    ModelDownloadManager &m_downloads;
    DownloadableModel m_model;
    Look m_look;
    OnbBody *m_body = nullptr;
    OnbPrimaryButton *m_primary = nullptr;
    OnbGhostButton *m_skip = nullptr;
    MenuSymbol *m_symbol = nullptr;
    OnbTag *m_installed = nullptr;
    OnbProgressBar *m_progress = nullptr;
    QWidget *m_progressRow = nullptr;
    MenuLabel *m_error = nullptr;
    QWidget *m_errorRow = nullptr;
};
