/*
 * Switches one window between onboarding and the library, and keeps banners, a feedback sheet and
 * an import alert in step with the application state. applyGate picks the page from the settings,
 * while the follow methods read the state again on every call, so they can run at any time. Sheet
 * and alert need a visible window showing the library; showEvent calls their methods again to
 * catch what came up while it was hidden. m_libraryShown pairs libraryContentShown with
 * libraryContentHidden.
 */
#include "app/MainWindowScene.h"

#include <QHideEvent>
#include <QMessageBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/AudioImportDialog.h"
#include "app/FeedbackPromptView.h"
#include "app/MainWindow.h"
#include "app/NoticeBanner.h"
#include "app/SaveFailedBanner.h"
#include "model/DurableJSONNotifier.h"
#include "model/AppSettings.h"
#include "onboarding/OnboardingFlow.h"
#include "platform/DefaultsStore.h"
#include "speech/ModelDownloadManager.h"
#include "state/AppState.h"

MainWindowScene::MainWindowScene(AppSettings &settings, AppState &state, FeedbackSheetFactory feedbackSheet,
                                 QWidget *parent)
    : QMainWindow(parent)
    , m_settings(settings)
    , m_state(state)
    , m_makeFeedbackSheet(std::move(feedbackSheet))
    , m_chooseAudio(&AudioImportDialog::choose)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Brevicanto"));
    auto *central = new QWidget(this);
    auto *stack = new QVBoxLayout(central);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_banner = new SaveFailedBanner(central);
    m_banner->hide();
    m_libraryBanner = new NoticeBanner(kLibraryNoticeTitle, {}, central);
    m_libraryBanner->setObjectName(QStringLiteral("libraryNoticeBanner"));
    m_libraryBanner->hide();
    m_recordingBanner = new NoticeBanner(kRecordingProblemTitle, {}, central);
    m_recordingBanner->setObjectName(QStringLiteral("recordingProblemBanner"));
    m_recordingBanner->hide();
    m_pages = new QStackedWidget(central);
    stack->addWidget(m_banner);
    stack->addWidget(m_libraryBanner);
    stack->addWidget(m_recordingBanner);
    stack->addWidget(m_pages, 1);
    setCentralWidget(central);
    resize(kDefaultSize);

    connect(&m_settings, &AppSettings::onboardingCompletedChanged, this, &MainWindowScene::applyGate);
    connect(&m_state, &AppState::showFeedbackPromptChanged, this, &MainWindowScene::followFeedbackPrompt);
    connect(&m_state, &AppState::importErrorMessageChanged, this, &MainWindowScene::followImportError);
    // Saves run on a worker: the banner changes on this thread. It goes by
    // itself once every file that failed has been written again.
    connect(DurableJSONNotifier::instance(), &DurableJSONNotifier::writeFailedBecause, this,
            [this](const QString &, DurableJSONNotifier::Cause cause, const QString &detail) {
                // Only swaps the text; showing the banner is left to the handler of the failed
                // write below.
                m_banner->setMessage(SaveFailedBanner::messageFor(cause, detail));
            }, Qt::QueuedConnection);
    connect(DurableJSONNotifier::instance(), &DurableJSONNotifier::brevicantoDurableJSONWriteDidFail, this,
            [this](const QString &file) {
                // A set rather than a count: a file that fails twice is held once, so a single
                // recovery clears it.
                m_failedFiles.insert(file);
                m_banner->show();
            }, Qt::QueuedConnection);
    connect(DurableJSONNotifier::instance(), &DurableJSONNotifier::brevicantoDurableJSONWriteDidRecover, this,
            [this](const QString &file) {
                m_failedFiles.remove(file);
                // If A and B failed, A's recovery leaves {B} and the banner stays; B's recovery
                // empties the set and hides it.
                if (m_failedFiles.isEmpty())
                    m_banner->hide();
            }, Qt::QueuedConnection);
    // Hiding leaves m_failedFiles as it is, and the next failed write shows the banner again.
    connect(m_banner, &NoticeBanner::dismissed, m_banner, &QWidget::hide);
    connect(&m_state, &AppState::libraryNoticeChanged, this, &MainWindowScene::followNotices);
    connect(&m_state, &AppState::lastSystemAudioErrorChanged, this, &MainWindowScene::followNotices);
    connect(&m_state, &AppState::lastMicrophoneErrorChanged, this, &MainWindowScene::followNotices);
    connect(&m_state, &AppState::startFailureChanged, this, &MainWindowScene::followNotices);
    // Dismissal goes to the state, not to the banner: followNotices sets the visibility from the
    // state, so a banner merely hidden here would return with the next signal.
    connect(m_libraryBanner, &NoticeBanner::dismissed, &m_state, &AppState::dismissLibraryNotice);
    connect(m_recordingBanner, &NoticeBanner::dismissed, &m_state, [this] {
        // One banner, the newest of the problems: all of them are read.
        m_state.dismissStartFailure();
        m_state.dismissMicrophoneError();
        m_state.dismissSystemAudioError();
    });
    // The signals report changes only, so what the state and settings already hold is applied once
    // here. The window is not visible yet, so applyGate leaves libraryContentShown to showEvent.
    followNotices();
    applyGate();
}

bool MainWindowScene::isSidebarVisible() const
{
    // Before the library exists the answer is the stored choice, or true when none was stored.
    return m_library ? m_library->isSidebarVisible()
                     : m_settings.defaults().boolValue(kSidebarVisibleKey).value_or(true);
}

void MainWindowScene::setSidebarVisible(bool visible)
{
    // During the first onboarding there is no library, and the call is dropped without storing
    // anything.
    if (m_library)
        m_library->setSidebarVisible(visible);
}

QWidget *MainWindowScene::content() const
{
    return m_pages;
}

bool MainWindowScene::showsLibrary() const
{
    return m_library && m_pages->currentWidget() == m_library;
}

// Builds each page when it is first needed, makes it current and sets the window's size limits to
// match. It runs from the constructor and on every change of onboardingCompleted, so each step has
// to bear repetition.
void MainWindowScene::applyGate()
{
    const bool library = m_settings.onboardingCompleted();
    if (library && !m_library) {
        m_library = new MainWindow(m_state, [this](QWidget *parent) {
            // m_chooseAudio is read when an import button asks, not when the library is built. An
            // empty chooser gives nullopt, where calling it would throw.
            return m_chooseAudio ? m_chooseAudio(parent) : std::nullopt;
        }, m_pages);
        connect(m_library, &MainWindow::settingsRequested, this, &MainWindowScene::settingsRequested);
        // Restored before the connection below is made, so that applying the stored choice neither
        // writes it back nor emits sidebarVisibleChanged.
        m_library->setSidebarVisible(m_settings.defaults().boolValue(kSidebarVisibleKey).value_or(true));
        connect(m_library, &MainWindow::sidebarVisibleChanged, this, [this](bool visible) {
            m_settings.defaults().setBool(kSidebarVisibleKey, visible);
            Q_EMIT sidebarVisibleChanged(visible);
        });
        m_pages->addWidget(m_library);
    }
    if (!library && !m_onboarding) {
        auto *flow = new OnboardingFlow(m_settings, m_state, ModelDownloadManager::shared(), m_pages);
        connect(flow, &OnboardingFlow::calendarSettingsRequested, this, &MainWindowScene::calendarSettingsRequested);
        m_onboarding = flow;
        m_pages->addWidget(m_onboarding);
    }
    // The new page becomes current before the old one is taken out, so the stack doesn't have to
    // pick a page itself.
    m_pages->setCurrentWidget(library ? m_library : m_onboarding);
    if (library && m_onboarding) {
        // Once completed, the flow and its state are done with.
        m_pages->removeWidget(m_onboarding);
        // removeWidget doesn't delete the page. Deletion waits for the event loop in case this
        // slot was reached from the flow's own code.
        m_onboarding->deleteLater();
        m_onboarding = nullptr;
    }

    if (library) {
        setMinimumSize(kLibraryMinimumSize);
        // Lifts the upper limit set by setFixedSize; without this the library could not grow
        // beyond 1040 x 720.
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        // The onboarding content has one size; the window can be neither enlarged nor reduced.
        setFixedSize(kOnboardingSize);
    }

    // Completing onboarding in an open window brings no show event, so the signal is emitted here.
    // In a hidden window it waits for showEvent.
    if (isVisible() && library && !m_libraryShown) {
        m_libraryShown = true;
        Q_EMIT libraryContentShown();
    }
}

void MainWindowScene::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A window restored from minimised also gets here, but hideEvent left m_libraryShown set, so
    // nothing is emitted twice.
    if (showsLibrary() && !m_libraryShown) {
        m_libraryShown = true;
        Q_EMIT libraryContentShown();
    }
    followFeedbackPrompt();
    followImportError();
}

void MainWindowScene::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    // A minimised window keeps its content; only a closed one loses it.
    if (event->spontaneous() && isMinimized())
        return;
    // Closing the window during onboarding emits nothing, as libraryContentShown was not emitted
    // either.
    if (m_libraryShown) {
        m_libraryShown = false;
        // A window opened again starts without the banner.
        m_banner->hide();
        m_failedFiles.clear();
        Q_EMIT libraryContentHidden();
    }
}

void MainWindowScene::followNotices()
{
    const auto follow = [](NoticeBanner *banner, const std::optional<QString> &message) {
        // The text is set before the banner shows; without a message the old text stays in the
        // hidden banner.
        if (message)
            banner->setMessage(*message);
        banner->setVisible(message.has_value());
    };
    follow(m_libraryBanner, m_state.libraryNotice());
    // A failed start is the newest news (a new start clears it); then a
    // microphone problem, which ends a recording; then the system audio.
    const std::optional<QString> startFailure = m_state.startFailure();
    const std::optional<QString> microphone = m_state.lastMicrophoneError();
    const std::optional<QString> system = m_state.lastSystemAudioError();
    // With a failed start and a microphone error both set, only the failed start is shown. The
    // texts of the other two get a prefix naming their source.
    follow(m_recordingBanner, startFailure ? std::optional(AppState::startFailureMessage(*startFailure))
                              : microphone ? std::optional(QStringLiteral("Microphone: ") + *microphone)
                              : system     ? std::optional(QStringLiteral("System audio: ") + *system)
                                           : std::nullopt);
}

void MainWindowScene::followFeedbackPrompt()
{
    // The QPointer is null again once the closed sheet has been deleted, which lets the next
    // prompt open a new one. Until then a repeated call does not stack a second sheet.
    if (!m_state.showFeedbackPrompt() || m_feedbackSheet || !isVisible() || !showsLibrary() || !m_makeFeedbackSheet)
        return;
    // A new sheet for every presentation, so each starts empty.
    m_feedbackSheet = m_makeFeedbackSheet(this);
    m_feedbackSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_feedbackSheet->setWindowModality(Qt::WindowModal);
    // Whether sent or closed, the request is taken back; otherwise the next showEvent would open
    // the sheet again.
    connect(m_feedbackSheet, &QDialog::finished, this, [this] { m_state.setShowFeedbackPrompt(false); });
    m_feedbackSheet->open();
}

void MainWindowScene::followImportError()
{
    const std::optional<QString> message = m_state.importErrorMessage();
    // With the window hidden the message stays in the state, and showEvent presents it later.
    if (!message || m_importAlert || !isVisible() || !showsLibrary())
        return;
    m_importAlert = new QMessageBox(QMessageBox::Warning, tr("Import failed"), *message, QMessageBox::Ok, this);
    // The message is shown literally, even where it contains characters that look like markup.
    m_importAlert->setTextFormat(Qt::PlainText);
    m_importAlert->setAttribute(Qt::WA_DeleteOnClose);
    m_importAlert->setWindowModality(Qt::WindowModal);
    m_importAlert->setEscapeButton(QMessageBox::Ok);
    // However the alert closes, the message is used up.
    connect(m_importAlert, &QDialog::finished, this, [this] { m_state.setImportErrorMessage(std::nullopt); });
    // open returns at once, so the message is cleared by the finished handler and not after this
    // call.
    m_importAlert->open();
}

