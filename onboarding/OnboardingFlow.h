#pragma once

#include <QWidget>

#include <functional>

#include "onboarding/OnboardingState.h"

class AppSettings;
class AppState;
class ClaudeDesktopConnector;
class ModelDownloadManager;
class OnbStepSidebar;

// The first-launch flow in the main window's place until onboarding is
// completed: the step sidebar beside the current step's page. When first
// shown it refreshes the model statuses, looks for a local Ollama server and
// then runs the permission checks; each time the application becomes active
// again it runs the permission checks, so a fix made in the desktop's
// settings shows without a click. The ready step's finish() completes
// onboarding, and the main window then puts the library in its place.
class OnboardingFlow : public QWidget
{
    Q_OBJECT

public:
    // What the steps reach beyond the onboarding state.
    struct Services {
        ModelDownloadManager *downloads = nullptr; // the speech and notes models
        ClaudeDesktopConnector *connector = nullptr; // the assistant step's
        AppState *appState = nullptr; // starts the first recording; may be null
    };

    OnboardingFlow(AppSettings &settings, AppState &appState, ModelDownloadManager &downloads,
                   QWidget *parent = nullptr);
    // Over a state of the caller's (tests, the screen renderer); it takes the state.
    OnboardingFlow(OnboardingState *state, Services services, QWidget *parent = nullptr);

    OnboardingState &state() const { return *m_state; }
    OnbStepSidebar *sidebar() const { return m_sidebar; }
    QWidget *page() const { return m_page; }

    // What "Open Sound Settings" runs (the desktop's sound settings by default).
    void setSoundSettingsOpener(std::function<void()> open) { m_openSoundSettings = std::move(open); }

Q_SIGNALS:
    // The calendar row asks for the settings' Calendar page, where calendars are added.
    void calendarSettingsRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showStep();

    OnboardingState *m_state;
    Services m_services;
    OnbStepSidebar *m_sidebar = nullptr;
    QWidget *m_area = nullptr;
    QWidget *m_page = nullptr;
    std::function<void()> m_openSoundSettings;
    bool m_appeared = false;
};
