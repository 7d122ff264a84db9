#pragma once

#include <QWidget>

#include "menubar/PopoverEnvironment.h"
#include "state/RecordingState.h"

class AppState;
class IdleView;
class MenuProcessingView;
class RecordingView;
class SystemAudioBanner;

// The tray panel's content, 360 pt wide: the idle, recording or processing
// page by the recording state, and the system-audio warning under it while
// there is one. A page is built afresh when the state moves to another page,
// so a new recording's clock starts at the moment it is shown.
class MenuBarView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 360;
    enum class Page { idle, recording, processing };

    MenuBarView(AppState &state, PopoverEnvironment environment, QWidget *parent = nullptr);

    static Page pageFor(const RecordingState &state);
    Page page() const { return m_page; }
    IdleView *idleView() const;
    RecordingView *recordingView() const;
    MenuProcessingView *processingView() const;
    SystemAudioBanner *banner() const { return m_banner; }
    bool isBannerShown() const;
    // See IdleView::followOnboarding; kept across page changes.
    void followOnboarding(bool shown);

Q_SIGNALS:
    void openMainWindowRequested();
    void openSettingsRequested();
    void quitRequested();
    // The content changed height (a page switch, a card or a list came or went).
    void contentChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showPage(Page page);
    void followRecordingState();
    void followProblems();

    AppState &m_state;
    PopoverEnvironment m_environment;
    Page m_page = Page::idle;
    bool m_onboardingShown = false;
    QWidget *m_content = nullptr;
    SystemAudioBanner *m_banner;
};
