#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QSet>

#include "app/EmptyLibraryView.h"
#include "app/FeedbackPromptView.h"

#include <functional>

class AppSettings;
class AppState;

class MainWindow;
class NoticeBanner;
class QStackedWidget;
class SaveFailedBanner;

// The main window, "main": the onboarding flow until onboarding is completed
// (at its fixed 1040 x 720), then the library content, MainWindow (at least 880 x 560,
// 1100 x 720 by default). It reports when the library content is shown and
// goes away, which starts and cancels the launch task. Above the content it
// shows the banner after a library file could not be written (until dismissed
// or until every file that failed has been written since), the banner of a
// library that did not load whole and the banner of a recording problem
// (both until dismissed); over it, the
// notes-feedback sheet while the application state asks for it and the
// "Import failed" alert after an import failed.
class MainWindowScene : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr QSize kDefaultSize{1100, 720};
    static constexpr QSize kOnboardingSize{1040, 720};
    static constexpr QSize kLibraryMinimumSize{880, 560};

    using FeedbackSheetFactory = std::function<FeedbackPromptView *(QWidget *parent)>;

    MainWindowScene(AppSettings &settings, AppState &state, FeedbackSheetFactory feedbackSheet,
                    QWidget *parent = nullptr);

    bool showsLibrary() const;
    FeedbackPromptView *feedbackSheet() const { return m_feedbackSheet; }
    SaveFailedBanner *saveFailedBanner() const { return m_banner; }
    NoticeBanner *libraryNoticeBanner() const { return m_libraryBanner; }
    NoticeBanner *recordingProblemBanner() const { return m_recordingBanner; }
    static inline const QString kLibraryNoticeTitle = QStringLiteral("Part of your library couldn\u2019t be read");
    static inline const QString kRecordingProblemTitle = QStringLiteral("Recording problem");
    QMessageBox *importErrorAlert() const { return m_importAlert; }
    QWidget *content() const;
    // The library content, once onboarding is completed.
    MainWindow *library() const { return m_library; }

    // Whether the library's sidebar column shows; remembered across launches.
    static inline const QString kSidebarVisibleKey = QStringLiteral("mainWindow.sidebarVisible");
    bool isSidebarVisible() const;
    void setSidebarVisible(bool visible);

    // The chooser of an audio file to import, for the library's import buttons
    // (the application's own by default). Set before the library is shown.
    void setAudioChooser(EmptyLibraryView::AudioChooser chooser) { m_chooseAudio = std::move(chooser); }

Q_SIGNALS:
    void libraryContentShown();
    void libraryContentHidden();
    void sidebarVisibleChanged(bool visible);
    // The library asks for the settings window.
    void settingsRequested();
    // The onboarding asks for the settings' Calendar page.
    void calendarSettingsRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void applyGate();
    void followFeedbackPrompt();
    void followImportError();
    void followNotices();

    AppSettings &m_settings;
    AppState &m_state;
    FeedbackSheetFactory m_makeFeedbackSheet;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_onboarding = nullptr;
    MainWindow *m_library = nullptr;
    EmptyLibraryView::AudioChooser m_chooseAudio;
    QPointer<FeedbackPromptView> m_feedbackSheet;
    SaveFailedBanner *m_banner = nullptr;
    QSet<QString> m_failedFiles; // files whose latest save failed
    NoticeBanner *m_libraryBanner = nullptr;
    NoticeBanner *m_recordingBanner = nullptr;
    QPointer<QMessageBox> m_importAlert;
    bool m_libraryShown = false;
};
