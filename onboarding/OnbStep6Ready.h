#pragma once

#include <QList>
#include <QWidget>

class AppState;
class ModelDownloadManager;
class OnbBody;
class OnbButton;
class OnbSummaryRow;
class OnboardingState;

// The last step: "You're set.", a summary of what the setup found and chose
// (a check mark only where a thing is actually ready), and two ways out.
// "Finish" completes onboarding; "Start your first meeting" completes it and
// a moment later starts a recording, unless one is already running by then.
class OnbStep6Ready : public QWidget
{
    Q_OBJECT

public:
    // How long after finishing the first recording starts.
    static constexpr int kFirstRecordingDelayMs = 100;

    // `appState` may be null (the screen renderer): starting then only finishes.
    OnbStep6Ready(OnboardingState &state, ModelDownloadManager &downloads, AppState *appState,
                  QWidget *parent = nullptr);

    OnbBody *body() const { return m_body; }
    QList<OnbSummaryRow *> summaryRows() const { return m_rows; }
    OnbButton *finishButton() const { return m_finish; }
    OnbButton *startButton() const { return m_start; }

    // Completes onboarding, then starts the first recording after the delay.
    static void startFirstMeeting(OnboardingState &state, AppState *appState);

private:
    void follow();

    OnboardingState &m_state;
    ModelDownloadManager &m_downloads;
    OnbBody *m_body = nullptr;
    QList<OnbSummaryRow *> m_rows;
    OnbButton *m_finish = nullptr;
    OnbButton *m_start = nullptr;
};
