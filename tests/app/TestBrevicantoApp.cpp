#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QToolTip>
#include <QStyleHints>
#include <QtTest>

#include "app/AppCommands.h"
#include "app/BrevicantoApp.h"
#include "app/FeedbackActionButton.h"
#include "app/FeedbackPromptView.h"
#include "app/LaunchTask.h"
#include "app/DetailHost.h"
#include "app/EmptyLibraryView.h"
#include "app/MainWindow.h"
#include "app/MainWindowScene.h"
#include "menubar/MenuBarExtra.h"
#include "menubar/MenuBarLabel.h"
#include "menubar/IdleView.h"
#include "menubar/UpcomingMeetingRow.h"
#include "menubar/CalendarPromptView.h"
#include "menubar/MenuBarView.h"
#include "menubar/MenuHeader.h"
#include "menubar/MenuRow.h"
#include "menubar/TrayPopover.h"
#include "integrations/UpdateService.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLFilledButton.h"
#include "design/PLShortcutButton.h"
#include "design/PLTextLabel.h"
#include "settings/CalendarTab.h"
#include "settings/SettingsTabButton.h"
#include "settings/SettingsWindow.h"
#include "sidebar/MeetingSidebar.h"
#include "sidebar/SidebarFooter.h"
#include "sidebar/SidebarMeetingList.h"
#include "detail/MeetingHeader.h"
#include "detail/PlayPauseButton.h"
#include "detail/PlaybackScrubber.h"
#include "detail/RecordingFooterBar.h"
#include "detail/SpeakerRenamePopover.h"
#include "detail/TranscriptListModel.h"
#include "detail/TranscriptListView.h"
#include "detail/TranscriptSidePane.h"
#include "editor/RichNoteEditor.h"
#include "sidebar/SidebarFoldersSection.h"
#include "sidebar/SidebarSymbolButton.h"
#include "sidebar/SidebarMeetingItem.h"
#include "sidebar/FolderEditorSheet.h"
#include "sidebar/SidebarNewRecordingButton.h"
#include "integrations/CalendarService.h"
#include "model/AppSettings.h"
#include "model/DurableJSON.h"
#include "model/KeychainStore.h"
#include "model/MeetingStore.h"
#include "platform/BuildInfo.h"
#include "platform/DefaultsStore.h"
#include "platform/HttpClient.h"
#include "state/AppState.h"
#include "DrivenState.h"
#include "onboarding/OnbPermissionRow.h"
#include "onboarding/OnbStep2Permissions.h"
#include "speech/ModelDownloadManager.h"
#include "speech/ModelLocations.h"
#include "support/FakeOpener.h"
#include "support/ModelHubServer.h"
#include "support/SampleMeetings.h"
#include "support/TestAudioFiles.h"
#include "support/TestHttpServer.h"
#include "support/TestMain.h"
#include "support/TestServices.h"
#include "support/UpcomingCallCalendar.h"

namespace {

// What a screen reader finds wrong in a window: a control the keyboard
// reaches that has no name, or whose role is not a control's (a filler, a
// pane, a bare client area), or a choice that does not say it is checkable.
QStringList accessibilityFaults(QWidget *window, const QString &where)
{
    // The program's hand-drawn controls and the roles they look like.
    static const QList<std::pair<const char *, QList<QAccessible::Role>>> kinds{
        {"OnbCard", {QAccessible::RadioButton}},
        {"OnbTestedModelRow", {QAccessible::RadioButton}},
        {"EngineOptionCard", {QAccessible::RadioButton}},
        {"SettingsTabButton", {QAccessible::RadioButton}},
        {"PlaybackScrubber", {QAccessible::Slider}},
        {"MetaPill", {QAccessible::StaticText, QAccessible::ButtonMenu}},
    };
    QStringList faults;
    const std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface *child = node->child(i);
            if (!child)
                continue;
            auto *widget = qobject_cast<QWidget *>(child->object());
            const QAccessible::State state = child->state();
            if (widget && widget->isVisible() && state.focusable && (widget->focusPolicy() & Qt::TabFocus)) {
                const QString what = where + QStringLiteral(": ") + QString::fromLatin1(widget->metaObject()->className())
                    + QLatin1Char(' ') + widget->objectName() + QLatin1Char(' ') + child->text(QAccessible::Name);
                const QAccessible::Role role = child->role();
                if (child->text(QAccessible::Name).trimmed().isEmpty())
                    faults << what + QStringLiteral(" has no name");
                if (role == QAccessible::Client || role == QAccessible::Pane
                    || role == QAccessible::NoRole)
                    faults << what + QStringLiteral(" has role %1").arg(int(role));
                for (const auto &[kind, roles] : kinds) {
                    if (widget->inherits(kind) && !roles.contains(role))
                        faults << what + QStringLiteral(" is a %1 with role %2").arg(QLatin1String(kind)).arg(int(role));
                }
                const auto *button = qobject_cast<QAbstractButton *>(widget);
                if ((role == QAccessible::RadioButton || (button && button->isCheckable())) && !state.checkable)
                    faults << what + QStringLiteral(" is a choice that is not checkable");
            }
            // Painted texts (titles, captions, "No matches") are read out.
            if (const auto *label = qobject_cast<const PLTextLabel *>(widget);
                label && label->isVisible() && !label->text().isEmpty()
                && (child->role() != QAccessible::StaticText || child->text(QAccessible::Name).isEmpty()))
                faults << where + QStringLiteral(": the text \"") + label->text() + QStringLiteral("\" is not read out");
            walk(child);
        }
    };
    walk(QAccessible::queryAccessibleInterface(window));
    return faults;
}

QString describe(const QWidget *widget)
{
    return widget ? QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName()
            + QLatin1Char(' ') + widget->accessibleName()
                  : QStringLiteral("nothing");
}

// One round of `key` (Tab or Shift+Tab) through the window that has the
// focus, pressed on whatever has it, from the stop after the focus: the
// stops in order, that first one last again. Empty when the keys never come
// round (a trap).
QList<QWidget *> tabRound(Qt::Key key = Qt::Key_Tab)
{
    QList<QWidget *> stops;
    if (!QApplication::focusWidget())
        return stops;
    const Qt::KeyboardModifiers modifiers = key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier;
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    QWidget *first = QApplication::focusWidget();
    for (int i = 0; i < 300 && first; ++i) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        stops << QApplication::focusWidget();
        if (stops.last() == first)
            return stops;
    }
    return {};
}

// What Tab misses in `window`: every control shown and enabled that takes
// the focus by Tab must be a stop of the round.
QStringList skippedControls(QWidget *window, const QList<QWidget *> &stops)
{
    QStringList skipped;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)
            && !widget->focusProxy() && !stops.contains(widget))
            skipped << describe(widget);
    }
    return skipped;
}

// Tabs round `window` once (no trap, nothing skipped), then on to the first
// stop that `wanted` accepts. False when there is none.
bool tabTo(QWidget *window, const std::function<bool(QWidget *)> &wanted, QStringList &faults, const QString &where)
{
    if (!QApplication::focusWidget() || QApplication::focusWidget()->window() != window) {
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window))
            return false;
        QTest::keyClick(window, Qt::Key_Tab);
    }
    const QList<QWidget *> stops = tabRound();
    if (stops.isEmpty()) {
        faults << where + QStringLiteral(": Tab never came round, held at ") + describe(QApplication::focusWidget());
        return false;
    }
    for (const QString &skipped : skippedControls(window, stops))
        faults << where + QStringLiteral(": Tab skips ") + skipped;
    for (QWidget *stop : stops) {
        if (wanted(stop)) {
            while (QApplication::focusWidget() != stop)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            return true;
        }
    }
    faults << where + QStringLiteral(": Tab never reaches what it looks for");
    return false;
}

// A click where the pointer is, handed over as the window system does: to
// the popup that holds the pointer, else to the window under it, so to
// whatever shows there by now. A second click within the interval comes
// as a double-click: press, release, double-click, release.
bool clickAt(const QPoint &global)
{
    QWindow *window = nullptr;
    if (QWidget *popup = QApplication::activePopupWidget())
        window = popup->windowHandle();
    for (QWindow *shown : QGuiApplication::topLevelWindows())
        if (!window && shown->isVisible() && shown->type() != Qt::ToolTip && shown->geometry().contains(global))
            window = shown;
    if (!window)
        return false;
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QTest::lastMouseTimestamp += 20;
        qt_handleMouseEvent(window, window->mapFromGlobal(QPointF(global)), QPointF(global),
                            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::LeftButton, type,
                            Qt::NoModifier, QTest::lastMouseTimestamp);
        qApp->processEvents();
    }
    return true;
}

// How the window system hands over the repeats of a key held down. X11
// sends each as a release and a press of one time; Qt marks the two as a
// repeat when it finds the press already queued behind the release, else
// hands them over as they came (`marked`: as Qt on X11 marks them, all but
// one in three; `pairs`: none). With X11's detectable auto-repeat they come
// as presses alone (`plain`).
enum class Repeats { marked, pairs, plain };

// A key moving, as the window system hands it over to whichever window has
// the keyboard by then, stamped with the time it moved (`at`, on the clock
// QTest's mouse events keep): first to the shortcuts (QShortcut, QAction),
// then, when none takes it, as a key event.
void sendKey(QEvent::Type type, Qt::Key code, Qt::KeyboardModifiers modifiers, int at, bool repeat = false)
{
    QWindow *window = QGuiApplication::focusWindow();
    if (!window)
        return;
    if (type != QEvent::KeyPress || !qt_sendShortcutOverrideEvent(window, ulong(at), code, modifiers, {}, repeat)) {
        QKeyEvent event(type, code, modifiers, QString(), repeat);
        event.setTimestamp(quint64(at));
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(window, &event);
    }
    QCoreApplication::processEvents();
}

void pressCtrlR(int at)
{
    sendKey(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier, at - 60);
    sendKey(QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier, at);
}

void releaseCtrlR(int at)
{
    sendKey(QEvent::KeyRelease, Qt::Key_R, Qt::ControlModifier, at);
    sendKey(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier, at + 40);
}

// The repeats of Ctrl+R held down since `pressed` until `released`: the
// first after the desktop's repeat delay, then 30 a second.
void repeatCtrlR(int pressed, int released, int delayMs, Repeats repeats)
{
    int n = 0;
    for (int at = pressed + delayMs; at < released; at += 33, ++n) {
        const bool marked = repeats == Repeats::marked && n % 3 != 2;
        if (repeats != Repeats::plain)
            sendKey(QEvent::KeyRelease, Qt::Key_R, Qt::ControlModifier, at, marked);
        sendKey(QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier, at, marked);
    }
}

} // namespace

Q_DECLARE_METATYPE(Repeats)

class TestBrevicantoApp : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<DefaultsStore> m_defaults;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<UpdateService> m_updates;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<DrivenState> m_state;
    std::unique_ptr<BrevicantoApp> m_app;
    std::unique_ptr<FakeOpener> m_opener;
    std::unique_ptr<ModelHubServer> m_hub;
    QStringList m_events; // what the launch steps saw, in order
    bool m_libraryMovedBeforeLoad = false;

    QString dataHome() const { return m_home->filePath(QStringLiteral("data")); }

    BrevicantoApp::Services services()
    {
        BrevicantoApp::Services s;
        s.settings = m_settings.get();
        s.defaults = m_defaults.get();
        s.updates = m_updates.get();
        s.applicationSupport = dataHome();
        s.telemetry = TelemetryService(HttpClient::ephemeral({}), m_server->url());
        s.appState = [this]() -> AppState & {
            m_libraryMovedBeforeLoad = QFileInfo::exists(dataHome() + QStringLiteral("/Brevicanto/meetings.json"))
                && !QFileInfo::exists(dataHome() + QStringLiteral("/Pellorine"));
            m_state = std::make_unique<DrivenState>(*m_settings, *m_defaults);
            return *m_state;
        };
        s.retryUnfinishedMeetings = [this] {
            m_events << QStringLiteral("retry after %1 requests").arg(usageEvents());
        };
        return s;
    }

    // Builds the application and, unless told to keep the application's own
    // calendar step, records that step when it asks.
    void startApp(bool recordCalendarStep = true)
    {
        m_app = std::make_unique<BrevicantoApp>(services());
        m_app->buildScenes();
        if (recordCalendarStep)
            m_app->calendar()->setAccessRequestHandler([this](std::function<void()> done) {
                m_events << QStringLiteral("calendar after %1 requests").arg(usageEvents());
                QTimer::singleShot(50, std::move(done));
            });
        // No modal chooser in a test run unless a test asks for one.
        m_app->setAudioChooser([](QWidget *) { return std::optional<QUrl>(); });
        m_app->start();
    }

    int usageEvents() const
    {
        int n = 0;
        for (const auto &request : m_server->requests())
            n += request.path == "/v1/events";
        return n;
    }

    QAction *actionWithShortcut(const QKeySequence &keys) const
    {
        QAction *found = nullptr;
        for (QAction *action : m_app->mainWindow()->findChildren<QAction *>()) {
            if (action->shortcuts().contains(keys)) {
                if (found)
                    return nullptr; // two owners
                found = action;
            }
        }
        return found;
    }

    // One finished meeting in the library, with notes, a transcript and its
    // audio: every part of the meeting page shows.
    // `withVoice`: a second line by a speaker with a voice profile, whose
    // label opens the rename popover.
    bool storeFinishedMeeting(bool withVoice = false)
    {
        const QString folder = dataHome() + QStringLiteral("/Brevicanto");
        QDir().mkpath(folder);
        const QString audio = folder + QStringLiteral("/roadmap.wav");
        if (!TestAudioFiles::writeWav(audio, TestAudioFiles::sine(440, 3, 16000, 0.3f), 16000))
            return false;
        Meeting meeting;
        meeting.title = QStringLiteral("Roadmap");
        meeting.startedAt = QDateTime::currentDateTimeUtc().addSecs(-3600);
        meeting.endedAt = meeting.startedAt.addSecs(3);
        meeting.micAudioURL = QUrl::fromLocalFile(audio);
        meeting.notes = QStringLiteral("## Summary\n- Ship in May");
        meeting.speakerCount = 2;
        meeting.transcriptionStatus = TranscriptionStatus::done;
        Transcript transcript;
        transcript.segments.append({.startTime = 0, .endTime = 2, .speaker = QStringLiteral("You"), .text = QStringLiteral("Hello")});
        if (withVoice)
            transcript.segments.append({.startTime = 2, .endTime = 3, .speaker = QStringLiteral("Speaker 2"),
                                        .speakerProfileId = QStringLiteral("P1"), .text = QStringLiteral("Hi")});
        meeting.transcript = transcript;
        return DurableJSON::save(QList<Meeting>{meeting}, folder + QStringLiteral("/meetings.json"));
    }

    void completeOnboarding()
    {
        m_settings->setOnboardingCompleted(true);
    }

    // The speech model the onboarding fetches, served from 127.0.0.1 to the
    // application's download manager; no speaker model is asked for.
    void serveSpeechModel()
    {
        m_hub = std::make_unique<ModelHubServer>();
        for (const HubFile &file : ModelLocations::filesOf(DownloadableModel::parakeet))
            m_hub->addFile(file.repository(), file.fileName, {QByteArray(150'000, 'p')});
        ModelDownloadManager::shared().setHubEndpoint(m_hub->url());
        ModelDownloadManager::shared().setDiarizationEnabledCheck([] { return false; });
    }

    // Walks the onboarding pages up to the ready page.
    bool walkToReady(MainWindowScene *window)
    {
        for (int page = 0; page < 12; ++page) {
            QAbstractButton *next = nullptr;
            if (!QTest::qWaitFor([&] { return (next = onboardingButton(window)) != nullptr; }, 30000))
                return false;
            if (next->objectName() == QStringLiteral("onboardingFinish"))
                return true;
            QTest::mouseClick(next, Qt::LeftButton);
        }
        return false;
    }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", dataHome().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", m_home->filePath(QStringLiteral("config")).toLocal8Bit());
        m_defaults = std::make_unique<DefaultsStore>(m_home->filePath(QStringLiteral("defaults.json")));
        m_settings = std::make_unique<AppSettings>(*m_defaults, KeychainStore(), QProcessEnvironment());
        m_server = std::make_unique<TestHttpServer>();
        m_server->respond("POST", "/v1/events", 200, "{}");
        m_updates = std::make_unique<UpdateService>(*m_defaults, m_server->url(QStringLiteral("/feed.json")),
                                                    QVersionNumber(0, 1, 0));
        m_updates->setAutomaticallyChecks(false);
        m_opener = std::make_unique<FakeOpener>();
        m_events.clear();
        m_libraryMovedBeforeLoad = false;
    }

    void cleanup()
    {
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(-1); // the desktop's again
        m_app.reset();
        m_state.reset();
        m_hub.reset();
        m_opener.reset();
        m_updates.reset();
        m_server.reset();
        m_settings.reset();
        m_defaults.reset();
        m_home.reset();
    }

    void formerLibraryIsMovedBeforeTheFirstLoad()
    {
        // A library left by the former product, with a recording cut off by a crash.
        const QString former = dataHome() + QStringLiteral("/Pellorine");
        QVERIFY(QDir().mkpath(former + QStringLiteral("/recordings")));
        const QString mic = former + QStringLiteral("/recordings/cut-off.m4a");
        QFile audio(mic);
        QVERIFY(audio.open(QIODevice::WriteOnly));
        audio.write("not much");
        audio.close();
        const QDateTime cutOff = QDateTime(QDate(2026, 3, 2), QTime(10, 42, 5), Qt::UTC);
        QVERIFY(audio.open(QIODevice::ReadWrite));
        QVERIFY(audio.setFileTime(cutOff, QFileDevice::FileModificationTime));
        audio.close();
        Meeting unfinished;
        unfinished.title = QStringLiteral("Standup");
        unfinished.startedAt = cutOff.addSecs(-600);
        unfinished.micAudioURL = QUrl::fromLocalFile(mic);
        unfinished.transcriptionStatus = TranscriptionStatus::pending;
        QVERIFY(DurableJSON::save(QList<Meeting>{unfinished}, former + QStringLiteral("/meetings.json")));

        QTest::ignoreMessage(QtInfoMsg, "Migrated Application Support folder: Pellorine -> Brevicanto");
        startApp();

        QVERIFY(m_libraryMovedBeforeLoad);
        QCOMPARE(m_state->meetings().size(), 1);
        const Meeting &loaded = m_state->meetings().first();
        QCOMPARE(loaded.title, QStringLiteral("Standup"));
        QCOMPARE(loaded.endedAt, std::optional<QDateTime>(cutOff));
        QCOMPARE(loaded.transcriptionError, std::optional<QString>(QString::fromLatin1(AppState::kInterruptedRecordingError)));
        QVERIFY(loaded.micAudioURL->toLocalFile().startsWith(dataHome() + QStringLiteral("/Brevicanto/recordings/")));
        QCOMPARE(m_defaults->boolValue(QString::fromLatin1(MeetingStore::kMigrationMarkerKey)), std::optional<bool>(true));

        // First launch: the onboarding page at its fixed size, and no launch task yet.
        MainWindowScene *window = m_app->mainWindow();
        QVERIFY(window->isVisible());
        QCOMPARE(window->objectName(), QStringLiteral("main"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Brevicanto"));
        QVERIFY(!window->showsLibrary());
        QCOMPARE(window->size(), MainWindowScene::kOnboardingSize);
        QCOMPARE(window->minimumSize(), MainWindowScene::kOnboardingSize);
        QCOMPARE(window->maximumSize(), MainWindowScene::kOnboardingSize);
        QTest::qWait(200);
        QVERIFY(m_events.isEmpty());
        QCOMPARE(usageEvents(), 0);
    }

    // The enabled way on from the onboarding page shown, if any: Continue,
    // else Skip (notes without a server), else Finish.
    static QAbstractButton *onboardingButton(MainWindowScene *window,
                                             const QStringList &names = {QStringLiteral("onboardingContinue"),
                                                                         QStringLiteral("onboardingSkip"),
                                                                         QStringLiteral("onboardingFinish")})
    {
        QWidget *flow = window->findChild<QWidget *>(QStringLiteral("onboarding"));
        if (!flow)
            return nullptr;
        for (const QString &name : names)
            for (QAbstractButton *button : flow->findChildren<QAbstractButton *>(name))
                if (button->isVisible() && button->isEnabled())
                    return button;
        return nullptr;
    }

    void completingOnboardingShowsTheLibraryAndRunsTheLaunchTask()
    {
        m_settings->setAnalyticsOptIn(true);
        m_settings->setOllamaBaseURL(QStringLiteral("http://127.0.0.1:%1").arg(TestHttpServer::unusedPort()));
        serveSpeechModel();
        startApp();
        QSignalSpy finished(m_app->launchTask(), &LaunchTask::finished);
        MainWindowScene *window = m_app->mainWindow();
        QVERIFY(!window->showsLibrary());

        // Through the flow's pages: Continue opens once the test sound server's
        // microphone has been found and once the speech model is in place;
        // notes are skipped (no server); the last page finishes.
        QVERIFY(walkToReady(window));
        QTest::mouseClick(onboardingButton(window), Qt::LeftButton);
        QVERIFY(window->showsLibrary());
        QVERIFY(m_settings->onboardingCompleted());
        QTRY_VERIFY(!window->findChild<QWidget *>(QStringLiteral("onboarding")));
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.size(), 1);

        // The same window, now resizable down to the library's minimum.
        QCOMPARE(window->minimumSize(), MainWindowScene::kLibraryMinimumSize);
        window->resize(MainWindowScene::kLibraryMinimumSize);
        QCOMPARE(window->size(), MainWindowScene::kLibraryMinimumSize);
        window->resize(1400, 900);
        QCOMPARE(window->size(), QSize(1400, 900));
        QCOMPARE(m_events.size(), 2);
    }

    // "Start your first meeting": the library takes the flow's place at once,
    // and the recording starts a moment later.
    void theFirstMeetingStartsFromTheLastPage()
    {
        REQUIRE_PULSE();
        serveSpeechModel();
        m_settings->setOllamaBaseURL(QStringLiteral("http://127.0.0.1:%1").arg(TestHttpServer::unusedPort()));
        startApp();
        MainWindowScene *window = m_app->mainWindow();
        QVERIFY(walkToReady(window));
        QAbstractButton *start = onboardingButton(window, {QStringLiteral("onboardingStartMeeting")});
        QVERIFY(start);
        QTest::mouseClick(start, Qt::LeftButton);
        QVERIFY(m_settings->onboardingCompleted());
        QVERIFY(window->showsLibrary());
        QCOMPARE(m_state->recordingState(), RecordingState::idle());
        QTRY_COMPARE_WITH_TIMEOUT(m_state->recordingState().kind, RecordingState::Kind::recording, 30000);
        QCOMPARE(m_state->meetings().size(), 1);
        QTRY_VERIFY(!window->findChild<QWidget *>(QStringLiteral("onboarding")));
        m_state->stopRecording();
        QTRY_COMPARE_WITH_TIMEOUT(m_state->recordingState(), RecordingState::idle(), 30000);
    }

    // A calendar that could not be read points at the settings' Calendar
    // page, whichever page the settings window showed last.
    // Every onboarding page, a meeting's page and every Settings page, as a
    // screen reader finds them.
    void accessibilityTreeNamesEveryControl()
    {
        QVERIFY(storeFinishedMeeting(true));
        m_settings->setOllamaBaseURL(QStringLiteral("http://127.0.0.1:%1").arg(TestHttpServer::unusedPort()));
        serveSpeechModel();
        startApp();
        MainWindowScene *window = m_app->mainWindow();
        QStringList faults;
        for (int page = 0; page < 12; ++page) {
            QAbstractButton *next = nullptr;
            QVERIFY(QTest::qWaitFor([&] { return (next = onboardingButton(window)) != nullptr; }, 30000));
            faults << accessibilityFaults(window, QStringLiteral("onboarding page %1").arg(page));
            QTest::mouseClick(next, Qt::LeftButton);
            if (window->showsLibrary())
                break;
        }
        QVERIFY(window->showsLibrary());
        m_state->setSelectedMeetingId(m_state->meetings().first().id);
        QTRY_VERIFY(window->findChild<QTextEdit *>());
        faults << accessibilityFaults(window, QStringLiteral("meeting"));

        // The speaker-rename popover is a window of its own, named when it opens.
        TranscriptSidePane *pane = window->findChild<TranscriptSidePane *>();
        QVERIFY(pane);
        QTRY_VERIFY(pane->listView()->isVisible() && pane->listModel()->rowCount() > 0);
        int voiced = -1;
        for (int row = 0; row < pane->listModel()->rowCount() && voiced < 0; ++row) {
            if (pane->listModel()->batchRow(row).canRename())
                voiced = row;
        }
        QVERIFY(voiced >= 0);
        pane->listView()->setFocus();
        pane->listView()->setCurrentIndex(pane->listModel()->index(voiced));
        QTest::keyClick(pane->listView(), Qt::Key_F2);
        QTRY_VERIFY(pane->renamePopover() && pane->renamePopover()->isVisible());
        QCOMPARE(QAccessible::queryAccessibleInterface(pane->renamePopover())->text(QAccessible::Name),
                 QStringLiteral("Rename speaker"));
        faults << accessibilityFaults(pane->renamePopover(), QStringLiteral("rename popover"));
        pane->renamePopover()->close();
        QTRY_VERIFY(!pane->renamePopover());

        m_app->openSettingsAt(SettingsTab::intelligence);
        SettingsWindow *settings = m_app->settingsWindow();
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        QCOMPARE(QAccessible::queryAccessibleInterface(settings)->role(), QAccessible::Window);
        for (SettingsTab tab : SettingsTabs::all()) {
            settings->viewState().setSelectedTab(tab);
            faults << accessibilityFaults(settings, SettingsTabs::rawValue(tab));
        }
        settings->close();

        // The tray's panel is a popup, listed among the application's windows
        // while it is open, its status read out.
        m_app->commands()->showPanel()->trigger();
        TrayPopover *panel = m_app->menuBarExtra()->popover();
        QVERIFY(panel->isVisible());
        QAccessibleInterface *application = QAccessible::queryAccessibleInterface(qApp);
        QAccessibleInterface *panelNode = QAccessible::queryAccessibleInterface(panel);
        QVERIFY(application->indexOfChild(panelNode) >= 0);
        QCOMPARE(application->child(application->indexOfChild(panelNode)), panelNode);
        // A dialog of its own name, not a "filler" named like the main window.
        QCOMPARE(panelNode->role(), QAccessible::Dialog);
        QCOMPARE(panelNode->text(QAccessible::Name), QStringLiteral("Brevicanto tray panel"));
        faults << accessibilityFaults(panel, QStringLiteral("tray panel"));
        QStringList texts;
        const std::function<void(QAccessibleInterface *)> read = [&](QAccessibleInterface *node) {
            texts << node->text(QAccessible::Name);
            for (int i = 0; i < node->childCount(); ++i)
                read(node->child(i));
        };
        read(panelNode);
        QVERIFY2(texts.contains(QStringLiteral("Not recording")), qPrintable(texts.join(QLatin1Char('|'))));
        panel->close();
        QVERIFY(application->indexOfChild(panelNode) < 0);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The first hour without a pointer: onboarding to the end, a meeting's
    // page from its title to the player and back, a sidebar entry's context
    // menu, Settings opened and closed, a recording started and stopped. Tab
    // stops at every control of each screen, in the screen's order, comes
    // round, and never types into the notes.
    void keyboardAloneReachesEveryScreen()
    {
        REQUIRE_PULSE();
        QVERIFY(storeFinishedMeeting());
        m_settings->setOllamaBaseURL(QStringLiteral("http://127.0.0.1:%1").arg(TestHttpServer::unusedPort()));
        serveSpeechModel();
        startApp();
        MainWindowScene *window = m_app->mainWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QStringList faults;
        const auto check = [&faults](bool reached) {
            if (!reached)
                qWarning().noquote() << faults.join(QLatin1Char('\n'));
            return reached;
        };

        for (int page = 0; page < 12 && !window->showsLibrary(); ++page) {
            QAbstractButton *next = nullptr;
            QVERIFY(QTest::qWaitFor([&] { return (next = onboardingButton(window)) != nullptr; }, 30000));
            QVERIFY(check(tabTo(window, [next](QWidget *w) { return w == next; }, faults,
                                QStringLiteral("onboarding page %1").arg(page))));
            QTest::keyClick(next, Qt::Key_Space);
        }
        QVERIFY(window->showsLibrary());
        QVERIFY(m_settings->onboardingCompleted());

        // The meeting, opened from the sidebar.
        QVERIFY(check(tabTo(window, [](QWidget *w) { return qobject_cast<SidebarMeetingList *>(w) != nullptr; }, faults,
                            QStringLiteral("library"))));
        auto *list = qobject_cast<SidebarMeetingList *>(QApplication::focusWidget());
        for (int row = 0; row < 8 && !m_state->selectedMeetingId(); ++row) {
            QTest::keyClick(list, Qt::Key_Down);
            QTest::keyClick(list, Qt::Key_Return);
        }
        QCOMPARE(m_state->selectedMeetingId(), std::optional(m_state->meetings().first().id));

        // Its context menu by Shift+F10; Escape closes it.
        list->setFocus(Qt::TabFocusReason);
        QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
        QMenu *menu = list->openMenu();
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu->isVisible());

        // The page from the title, forward round and back.
        RichNoteEditor *notes = nullptr;
        QTRY_VERIFY((notes = window->findChild<RichNoteEditor *>()) && notes->isVisible());
        const QString notesBefore = notes->notes().text;
        // Once the recording is loaded the player's controls take part too.
        PlayPauseButton *play = window->findChild<PlayPauseButton *>();
        QVERIFY(play);
        QTRY_VERIFY_WITH_TIMEOUT(play->isEnabled(), 30000);
        QLineEdit *title = window->findChild<MeetingHeader *>()->titleField();
        QVERIFY(check(tabTo(window, [title](QWidget *w) { return w == title; }, faults, QStringLiteral("meeting"))));
        QList<QWidget *> forward = tabRound(); // from the stop after the title round to it
        QVERIFY(!forward.isEmpty());
        forward.prepend(forward.takeLast());
        QCOMPARE(forward.last(), title);
        const auto at = [&forward](const std::function<bool(QWidget *)> &is) {
            return std::find_if(forward.begin(), forward.end(), is) - forward.begin();
        };
        const qsizetype add = at([](QWidget *w) { return w->accessibleName() == QStringLiteral("Add"); });
        const qsizetype inNotes = at([notes](QWidget *w) { return w == notes; });
        const qsizetype player = at([](QWidget *w) { return qobject_cast<PlaybackScrubber *>(w) != nullptr; });
        QVERIFY(forward.contains(play));
        QVERIFY2(add < inNotes && inNotes < player && player < forward.size() - 1,
                 qPrintable(QStringLiteral("Add %1, notes %2, player %3 of %4").arg(add).arg(inNotes).arg(player).arg(forward.size())));
        QList<QWidget *> backward = tabRound(Qt::Key_Backtab);
        QCOMPARE(backward.last(), title);
        backward.removeLast();
        std::reverse(backward.begin(), backward.end());
        QCOMPARE(backward, forward.first(forward.size() - 1));
        QCOMPARE(notes->notes().text, notesBefore);

        // Settings by Ctrl+, and closed by Escape.
        QTest::keySequence(title, QKeySequence(Qt::CTRL | Qt::Key_Comma));
        SettingsWindow *settings = m_app->settingsWindow();
        QVERIFY(settings && QTest::qWaitForWindowExposed(settings));
        QVERIFY(check(tabTo(settings, [settings](QWidget *w) { return w == static_cast<QWidget *>(settings->tabButton(SettingsTab::about)); },
                            faults, QStringLiteral("settings"))));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!settings->isVisible());

        // A recording by Ctrl+R, stopped from its page. (Offscreen there is no
        // window manager to give the main window back its activation.) The
        // stop is a press of its own, however soon the keys reach it here,
        // not the second of a double-press.
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(0);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keySequence(window, QKeySequence(Qt::CTRL | Qt::Key_R));
        QTRY_VERIFY_WITH_TIMEOUT(m_state->recordingState().kind == RecordingState::Kind::recording, 20000);
        QVERIFY(check(tabTo(window, [](QWidget *w) { return w->accessibleName() == QString::fromUtf8("Stop recording"); },
                            faults, QStringLiteral("recording"))));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(m_state->recordingState(), RecordingState::idle(), 30000);
        QCOMPARE(m_state->meetings().size(), 2);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void onboardingOpensTheCalendarPage()
    {
        startApp();
        m_app->openSettingsAt(SettingsTab::privacy);
        m_app->settingsWindow()->close();
        MainWindowScene *window = m_app->mainWindow();
        QAbstractButton *next = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(next = onboardingButton(window), 30000);
        QTest::mouseClick(next, Qt::LeftButton);
        auto *permissions = window->findChild<OnbStep2Permissions *>();
        QVERIFY(permissions);
        OnbPermissionRow *calendar = permissions->calendarRow();
        // Asking finds no calendar (the test's handler adds none).
        QTest::mouseClick(calendar->button(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(calendar->accessory(), OnbPermissionRow::Accessory::settingsButton, 10000);
        QTest::mouseClick(calendar->button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->settingsWindow()->isVisible(), 10000);
        QCOMPARE(m_app->settingsWindow()->viewState().selectedTab(), SettingsTab::calendar);
    }

    void launchStepsRunInOrderAndAgainOnReopen()
    {
        completeOnboarding();
        m_settings->setAnalyticsOptIn(true);
        startApp();
        QSignalSpy finished(m_app->launchTask(), &LaunchTask::finished);
        QVERIFY(finished.wait(10000));
        // Calendar first, then the retry, then the usage event.
        QCOMPARE(m_events, (QStringList{QStringLiteral("calendar after 0 requests"),
                                        QStringLiteral("retry after 0 requests")}));
        QCOMPARE(usageEvents(), 1);
        QVERIFY(m_settings->lastTelemetryPingAt().isValid());

        // Closing the window and opening it again runs the task again; the
        // services decide what is left to do (calendar was asked, ping is not due).
        m_app->mainWindow()->close();
        QVERIFY(!m_app->mainWindow()->isVisible());
        m_app->openMainWindow();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 10000);
        QCOMPARE(m_events.size(), 3);
        QCOMPARE(m_events.last(), QStringLiteral("retry after 1 requests"));
        QCOMPARE(usageEvents(), 1);
    }

    void calendarStepOpensTheCalendarPage()
    {
        completeOnboarding();
        startApp(false);
        QSignalSpy finished(m_app->launchTask(), &LaunchTask::finished);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->settingsWindow() && m_app->settingsWindow()->isVisible(), 10000);
        SettingsWindow *settings = m_app->settingsWindow();
        // In front of the main window, which was being shown when the step asked.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), settings, 10000);
        QCOMPARE(settings->viewState().selectedTab(), SettingsTab::calendar);
        auto *page = settings->page<CalendarTab>();
        QVERIFY(page && page->isVisible());
        // The launch goes on while the page is open: unfinished meetings do not wait for it.
        QVERIFY(finished.wait(10000));
        QCOMPARE(m_events, QStringList{QStringLiteral("retry after 0 requests")});

        // A calendar added on the page afterwards grants access at once.
        const QString path = m_home->filePath(QStringLiteral("team.ics"));
        QFile ics(path);
        QVERIFY(ics.open(QIODevice::WriteOnly));
        ics.write(upcomingCallCalendar(3600));
        ics.close();
        QTest::keyClicks(page->locationField(), path);
        QTest::keyClick(page->locationField(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->calendar()->authStatus(), CalendarService::AuthStatus::FullAccess, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->calendar()->upcoming().size(), 1, 10000);

        // Asked once: showing the library again does not open the page again.
        settings->close();
        m_app->mainWindow()->close();
        m_app->openMainWindow();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 10000);
        QVERIFY(!settings->isVisible());
    }

    void optedOutSendsNoUsageEvent()
    {
        completeOnboarding();
        startApp();
        QSignalSpy finished(m_app->launchTask(), &LaunchTask::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(m_events.size(), 2);
        QCOMPARE(usageEvents(), 0);
    }

    void eachShortcutHasOneWindowAction_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("title");
        QTest::newRow("new recording") << QKeySequence(Qt::CTRL | Qt::Key_R) << "New Recording";
        QTest::newRow("import") << QKeySequence(Qt::CTRL | Qt::Key_O) << "Import Audio\u2026";
        QTest::newRow("feedback") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Slash) << "Send Beta Feedback\u2026";
        QTest::newRow("settings") << QKeySequence(Qt::CTRL | Qt::Key_Comma) << "Settings\u2026";
        QTest::newRow("quit") << QKeySequence(Qt::CTRL | Qt::Key_Q) << "Quit";
    }

    void eachShortcutHasOneWindowAction()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(QString, title);
        completeOnboarding();
        startApp();
        QAction *action = actionWithShortcut(keys);
        QVERIFY2(action, "no single owner");
        QCOMPARE(action->text(), title);
        QCOMPARE(action->shortcutContext(), Qt::WindowShortcut);
        QVERIFY(m_app->mainWindow()->actions().contains(action));

        // The key reaches the action from anywhere in the window; the quit is
        // left untriggered here (it would end the test run).
        if (keys == QKeySequence(Qt::CTRL | Qt::Key_Q))
            return;
        // While a meeting is processed, "New Recording" is triggered and the
        // state starts nothing.
        if (keys == QKeySequence(Qt::CTRL | Qt::Key_R))
            m_state->setRecordingState(RecordingState::processing());
        QSignalSpy triggered(action, &QAction::triggered);
        QWidget *window = m_app->mainWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keySequence(window, keys);
        QCOMPARE(triggered.size(), 1);
        QVERIFY(m_state->meetings().isEmpty());
    }

    void recordAndStopFromTheWindowAndTheTray()
    {
        REQUIRE_PULSE();
        // Each press here is meant on its own, however soon it follows the
        // one before (a double-click is the next test's).
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(0);
        completeOnboarding();
        startApp();
        // The sidebar's button starts and stops.
        auto *button = m_app->mainWindow()->findChild<SidebarNewRecordingButton *>();
        QVERIFY(button && button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("New recording"));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_state->recordingState().kind == RecordingState::Kind::recording, 20000);
        QCOMPARE(button->text(), QStringLiteral("Stop recording"));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_state->recordingState(), RecordingState::idle(), 20000);
        QCOMPARE(m_state->meetings().size(), 1);
        QVERIFY(m_state->meetings().first().endedAt);

        // The tray menu offers the one that applies.
        QMenu *menu = m_app->menuBarExtra()->trayIcon()->contextMenu();
        const auto item = [menu](const QString &text) {
            for (QAction *a : menu->actions())
                if (a->text() == text)
                    return a;
            return static_cast<QAction *>(nullptr);
        };
        QVERIFY(item(QStringLiteral("New Recording"))->isVisible());
        QVERIFY(!item(QStringLiteral("Stop Recording"))->isVisible());
        item(QStringLiteral("New Recording"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(m_state->recordingState().kind == RecordingState::Kind::recording, 20000);
        QVERIFY(!item(QStringLiteral("New Recording"))->isVisible());
        item(QStringLiteral("Stop Recording"))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(m_state->recordingState(), RecordingState::idle(), 20000);
        QCOMPARE(m_state->meetings().size(), 2);

        // Ctrl+R in the window does what the button shows: start, then stop;
        // the menu item names what the key will do.
        QWidget *window = m_app->mainWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QAction *command = m_app->commands()->newRecording();
        QTest::keySequence(window, QKeySequence(Qt::CTRL | Qt::Key_R));
        QTRY_VERIFY_WITH_TIMEOUT(m_state->recordingState().kind == RecordingState::Kind::recording, 20000);
        QCOMPARE(command->text(), QStringLiteral("Stop Recording"));
        QTest::keySequence(window, QKeySequence(Qt::CTRL | Qt::Key_R));
        QTRY_COMPARE_WITH_TIMEOUT(m_state->recordingState(), RecordingState::idle(), 20000);
        QCOMPARE(command->text(), QStringLiteral("New Recording"));
        QCOMPARE(m_state->meetings().size(), 3);
        QVERIFY(m_state->meetings().first().endedAt);

        // A second press while the recording is still starting stops it as
        // soon as it has begun; the menu says so meanwhile, while the button
        // offers no stop before there is a recording.
        QTest::keySequence(window, QKeySequence(Qt::CTRL | Qt::Key_R));
        QCOMPARE(m_state->recordingState(), RecordingState::requestingPermission());
        QCOMPARE(button->text(), QStringLiteral("New recording"));
        QCOMPARE(command->text(), QStringLiteral("Stop Recording"));
        QVERIFY(item(QStringLiteral("Stop Recording"))->isVisible());
        QTest::keySequence(window, QKeySequence(Qt::CTRL | Qt::Key_R));
        QCOMPARE(button->text(), QStringLiteral("New recording"));
        // Ends idle, or (when the press was lost) recording with no one asking.
        QVERIFY(QTest::qWaitFor([&] {
            const RecordingState::Kind kind = m_state->recordingState().kind;
            return m_state->meetings().size() == 4 && (kind == RecordingState::Kind::idle || kind == RecordingState::Kind::recording);
        }, 20000));
        QCOMPARE(m_state->recordingState(), RecordingState::idle());
        QVERIFY(m_state->meetings().first().endedAt);
    }

    // A person who double-clicks a control that starts a recording (or
    // presses Ctrl+R twice as fast) means one recording: the second press does
    // nothing, whether it comes while the recording starts or once it runs,
    // and wherever it lands. The tray panel and the tray menu close on the
    // first click: the second reaches the window under the pointer, which may
    // by then show "Stop recording" or "End & process" there (here the window
    // stands so that it does), and a second Ctrl+R reaches the window the
    // panel brought forward. The empty library's start and the setup's last
    // page stay where they are: under them the recording shows no stop.
    void aDoublePressRecordsOneMeeting_data()
    {
        QTest::addColumn<QString>("first"); // the control pressed first
        QTest::addColumn<QString>("second"); // where the second press lands
        const auto row = [](const char *name, const char *first, const char *second) {
            QTest::newRow(name) << QString::fromUtf8(first) << QString::fromUtf8(second);
        };
        row("a double-click on the button", "button", "double-click");
        row("a second click once recording, within the interval", "button", "button");
        row("Ctrl+R twice as fast", "Ctrl+R", "Ctrl+R");
        row("the panel's Start recording, then the button under it", "panel start", "button");
        row("the panel's Start recording, then End & process under it", "panel start", "End & process");
        row("an UP NEXT meeting, then the button under it", "panel meeting", "button");
        row("the offered meeting's Record, then End & process under it", "panel offer", "End & process");
        row("Ctrl+R in the panel, then in the window it brought forward", "panel Ctrl+R", "Ctrl+R");
        row("the tray menu's New Recording, then the button under it", "tray menu", "button");
        row("the empty library's Start recording, twice", "empty library", "same place");
        row("the setup's Start your first meeting, twice", "first meeting", "same place");
    }

    void aDoublePressRecordsOneMeeting()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        REQUIRE_PULSE();
        // However long this machine takes to start a recording, the second
        // press comes within the interval.
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(600000);
        if (first == u"first meeting") {
            serveSpeechModel();
            m_settings->setOllamaBaseURL(QStringLiteral("http://127.0.0.1:%1").arg(TestHttpServer::unusedPort()));
        } else {
            completeOnboarding();
        }
        m_settings->setCalendarAutoStartOnPrompt(false);
        startApp();
        MainWindowScene *window = m_app->mainWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        if (first == u"panel meeting" || first == u"panel offer") {
            const QString path = m_home->filePath(QStringLiteral("team.ics"));
            QFile ics(path);
            QVERIFY(ics.open(QIODevice::WriteOnly));
            // Offered a minute ahead; in the UP NEXT list an hour ahead.
            ics.write(upcomingCallCalendar(first == u"panel offer" ? 60 : 3600));
            ics.close();
            QVERIFY(m_state->calendar().addSource(path));
            QTRY_COMPARE_WITH_TIMEOUT(m_state->calendar().upcoming().size(), 1, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(m_state->pendingPrompt().has_value(), first == u"panel offer", 10000);
            // Each refresh lays the panel out and places it again.
            QTRY_VERIFY_WITH_TIMEOUT(!m_state->calendar().isRefreshing() && !m_state->calendar().isLoading(), 10000);
        }
        const auto centre = [](QWidget *widget) { return widget->mapToGlobal(widget->rect().center()); };
        const auto sidebarButton = [window] { return window->findChild<SidebarNewRecordingButton *>(); };

        // The first press; `at` is where a first click was.
        QPoint at;
        if (second == u"double-click") {
            // As the window system hands a double-click over.
            QTest::mousePress(sidebarButton(), Qt::LeftButton);
            QTest::mouseRelease(sidebarButton(), Qt::LeftButton);
            QTest::mouseDClick(sidebarButton(), Qt::LeftButton);
            QTest::mouseRelease(sidebarButton(), Qt::LeftButton);
            QCOMPARE(sidebarButton()->text(), QStringLiteral("New recording")); // while it starts
        } else if (first == u"button" || first == u"empty library") {
            QWidget *control = first == u"button" ? static_cast<QWidget *>(sidebarButton())
                                                  : window->findChild<EmptyLibraryView *>()->startButton();
            QVERIFY(control->isVisible());
            QVERIFY(clickAt(at = centre(control)));
        } else if (first == u"Ctrl+R") {
            QTest::keySequence(window, QKeySequence(Qt::CTRL | Qt::Key_R));
        } else if (first == u"first meeting") {
            QVERIFY(walkToReady(window));
            QAbstractButton *start = onboardingButton(window, {QStringLiteral("onboardingStartMeeting")});
            QVERIFY(start);
            QVERIFY(clickAt(at = centre(start)));
            QVERIFY(window->showsLibrary());
        } else if (first == u"tray menu") {
            QMenu *menu = m_app->menuBarExtra()->trayIcon()->contextMenu();
            QAction *item = nullptr;
            for (QAction *action : menu->actions())
                if (action->text() == u"New Recording")
                    item = action;
            QVERIFY(item);
            menu->popup(window->geometry().center());
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            QVERIFY(clickAt(at = menu->mapToGlobal(menu->actionGeometry(item).center())));
            QVERIFY(!menu->isVisible());
        } else {
            TrayPopover *panel = m_app->menuBarExtra()->popover();
            m_app->menuBarExtra()->togglePopover();
            QVERIFY(QTest::qWaitForWindowActive(panel));
            IdleView *idle = panel->view()->idleView();
            if (first == u"panel Ctrl+R") {
                QTest::keySequence(panel, QKeySequence(Qt::CTRL | Qt::Key_R));
            } else {
                QWidget *control = idle->startButton();
                if (first == u"panel meeting") {
                    QTRY_COMPARE(idle->upNextRows().size(), 1);
                    control = idle->upNextRows().first();
                } else if (first == u"panel offer") {
                    QTRY_VERIFY(idle->calendarPrompt()->isVisible());
                    for (QAbstractButton *record : idle->calendarPrompt()->findChildren<QAbstractButton *>())
                        if (record->text() == u"Record this meeting")
                            control = record;
                }
                QTRY_VERIFY(!control->rect().isEmpty()); // laid out
                QCoreApplication::processEvents(); // and placed
                QVERIFY(clickAt(at = centre(control)));
            }
            QVERIFY(!panel->isVisible());
        }

        // The second press.
        if (second == u"Ctrl+R") {
            QVERIFY(QTest::qWaitForWindowActive(window));
            QTest::keySequence(window, QKeySequence(Qt::CTRL | Qt::Key_R));
        } else if (second != u"double-click") {
            // On a fast machine the recording has begun by the second click.
            QTRY_VERIFY_WITH_TIMEOUT(m_state->recordingState().kind == RecordingState::Kind::recording, 20000);
            if (second != u"same place") {
                QAbstractButton *stop = sidebarButton();
                if (second == u"End & process")
                    QTRY_VERIFY((stop = window->findChild<RecordingFooterBar *>()->stopButton())->isVisible());
                QCOMPARE(stop->text(), second == u"button" ? QStringLiteral("Stop recording") : second);
                window->move(window->pos() + at - centre(stop));
                QCoreApplication::processEvents();
                QWidget *hit = window->childAt(window->mapFromGlobal(at));
                QVERIFY(hit == stop || stop->isAncestorOf(hit));
            }
            QVERIFY(clickAt(at));
        }

        QTRY_VERIFY_WITH_TIMEOUT(m_state->recordingState().kind != RecordingState::Kind::requestingPermission, 20000);
        QCOMPARE(m_state->recordingState().kind, RecordingState::Kind::recording);
        QCOMPARE(m_state->meetings().size(), 1);
        QVERIFY(!m_state->meetings().first().endedAt);
        QCOMPARE(m_state->activeMeetingId(), std::optional(m_state->meetings().first().id));
        QCOMPARE(sidebarButton()->text(), QStringLiteral("Stop recording"));
        QVERIFY(m_state->recordingToggleStops());

        m_state->stopRecording();
        QTRY_COMPARE_WITH_TIMEOUT(m_state->recordingState(), RecordingState::idle(), 20000);
        QCOMPARE(m_state->meetings().size(), 1);
    }

    // A held Ctrl+R starts or stops once, at the desktop's double-click
    // interval (400 ms here) and a repeat delay shorter or longer than it,
    // however the window system hands the repeats over: held in the window,
    // in the tray panel (the window it brings forward takes the repeats that
    // follow), or while recording. The start or stop keeps the window's
    // thread busy past the interval, so the repeats queued meanwhile are
    // handled together, late, each carrying the time it was made. Pressed
    // again a second after the release, the key counts again.
    void aHeldCtrlRStartsOrStopsOnce_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<Repeats>("repeats");
        QTest::addColumn<bool>("pressedAgain");
        const std::pair<Repeats, const char *> styles[] = {{Repeats::marked, "marked as X11 marks them"},
                                                           {Repeats::pairs, "as release and press pairs"}};
        for (const char *where : {"window", "panel", "recording"}) {
            for (const int delay : {250, 500, 660})
                for (const auto &[repeats, style] : styles)
                    QTest::addRow("in the %s, first repeat after %d ms, %s", where, delay, style)
                        << QString::fromUtf8(where) << delay << repeats << false;
            QTest::addRow("in the %s, first repeat after 660 ms, presses alone", where)
                << QString::fromUtf8(where) << 660 << Repeats::plain << false;
            QTest::addRow("in the %s, then pressed again a second after the release", where)
                << QString::fromUtf8(where) << 660 << Repeats::pairs << true;
        }
    }

    void aHeldCtrlRStartsOrStopsOnce()
    {
        QFETCH(QString, where);
        QFETCH(int, delayMs);
        QFETCH(Repeats, repeats);
        QFETCH(bool, pressedAgain);
        REQUIRE_PULSE();
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        QCOMPARE(interval, 400);
        completeOnboarding();
        m_settings->setCalendarAutoStartOnPrompt(false);
        startApp();
        MainWindowScene *window = m_app->mainWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        using Kind = RecordingState::Kind;
        const auto kind = [this] { return m_state->recordingState().kind; };
        // Well after any press before; the window system's clock runs on.
        int &clock = QTest::lastMouseTimestamp;
        clock += 10000;
        const bool startsRecording = where != u"recording";
        if (!startsRecording) {
            m_state->startRecording(std::nullopt);
            QTRY_COMPARE_WITH_TIMEOUT(kind(), Kind::recording, 20000);
        } else if (where == u"panel") {
            m_app->menuBarExtra()->togglePopover();
            QVERIFY(QTest::qWaitForWindowActive(m_app->menuBarExtra()->popover()));
        }

        const int pressed = clock;
        const int released = pressed + 4000;
        pressCtrlR(pressed);
        const Kind afterHold = startsRecording ? Kind::recording : Kind::idle;
        QTRY_COMPARE_WITH_TIMEOUT(kind(), afterHold, 20000);
        QTest::qWait(interval + 100); // the window's thread busy past the interval
        repeatCtrlR(pressed, released, delayMs, repeats);
        releaseCtrlR(released);
        clock = released + 1000;
        QCoreApplication::processEvents();
        QCOMPARE(kind(), afterHold);
        QCOMPARE(m_state->meetings().size(), 1);
        QCOMPARE(m_state->meetings().first().endedAt.has_value(), !startsRecording);

        if (pressedAgain) {
            pressCtrlR(clock);
            releaseCtrlR(clock += 90);
            const Kind afterAgain = startsRecording ? Kind::idle : Kind::recording;
            QTRY_COMPARE_WITH_TIMEOUT(kind(), afterAgain, 20000);
            QCOMPARE(m_state->meetings().size(), startsRecording ? 1 : 2);
            QVERIFY(m_state->meetings().last().endedAt);
        }
        if (kind() == Kind::recording)
            m_state->stopRecording();
        QTRY_COMPARE_WITH_TIMEOUT(kind(), Kind::idle, 20000);
    }

    // While onboarding fills the window nothing records unseen behind it:
    // Ctrl+R and File › New Recording (and Import Audio) are off, and the
    // tray's "New Recording" and its panel's "Start recording" (click or
    // Ctrl+R) show the setup instead. Once onboarding is done the command and
    // the panel record again.
    void nothingRecordsBehindTheOnboarding()
    {
        REQUIRE_PULSE();
        startApp(); // onboarding not completed
        QWidget *window = m_app->mainWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QAction *command = m_app->commands()->newRecording();
        QVERIFY(!command->isEnabled());
        QVERIFY(!m_app->commands()->importAudio()->isEnabled());
        QTest::keySequence(window, QKeySequence(Qt::CTRL | Qt::Key_R));
        QCOMPARE(m_state->recordingState(), RecordingState::idle());

        window->close();
        QMenu *menu = m_app->menuBarExtra()->trayIcon()->contextMenu();
        QAction *trayItem = nullptr;
        for (QAction *a : menu->actions())
            if (a->text() == QStringLiteral("New Recording"))
                trayItem = a;
        QVERIFY(trayItem);
        trayItem->trigger();
        QCOMPARE(m_state->recordingState(), RecordingState::idle());
        QVERIFY(window->isVisible());
        QVERIFY(!m_app->mainWindow()->showsLibrary());
        QVERIFY(m_state->meetings().isEmpty());

        TrayPopover *panel = m_app->menuBarExtra()->popover();
        for (const bool byKeys : {false, true}) {
            window->close();
            m_app->menuBarExtra()->togglePopover();
            QVERIFY(QTest::qWaitForWindowExposed(panel));
            if (byKeys) {
                QVERIFY(QTest::qWaitForWindowActive(panel));
                QTest::keySequence(panel, QKeySequence(Qt::CTRL | Qt::Key_R));
            } else {
                QTest::mouseClick(panel->view()->idleView()->startButton(), Qt::LeftButton);
            }
            QVERIFY(!panel->isVisible());
            QVERIFY(window->isVisible());
            QVERIFY(!m_app->mainWindow()->showsLibrary());
            QCOMPARE(m_state->recordingState(), RecordingState::idle());
        }
        QVERIFY(m_state->meetings().isEmpty());

        completeOnboarding();
        QVERIFY(command->isEnabled());
        QVERIFY(m_app->commands()->importAudio()->isEnabled());
        m_app->menuBarExtra()->togglePopover();
        QTest::mouseClick(panel->view()->idleView()->startButton(), Qt::LeftButton);
        QVERIFY(m_state->recordingState() != RecordingState::idle());
        QTRY_VERIFY_WITH_TIMEOUT(m_state->recordingState().kind == RecordingState::Kind::recording, 20000);
        m_state->stopRecording();
        QTRY_COMPARE_WITH_TIMEOUT(m_state->recordingState(), RecordingState::idle(), 20000);
        QCOMPARE(m_state->meetings().size(), 1);
    }

    // Every window, sheet, alert, menu and tooltip draws with the scheme's
    // colours: none keeps a light palette under dark-scheme text and icons.
    void everyWindowSheetAndMenuFollowsTheScheme()
    {
        const Meeting meeting = SampleMeetings::meeting(0, 2);
        QVERIFY(QDir().mkpath(dataHome() + QStringLiteral("/Brevicanto")));
        QVERIFY(DurableJSON::save(QList<Meeting>{meeting}, dataHome() + QStringLiteral("/Brevicanto/meetings.json")));
        completeOnboarding();
        startApp();
        QWidget *window = m_app->mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(m_state->meetings().size(), 1);
        auto *sidebar = window->findChild<MeetingSidebar *>();
        QVERIFY(sidebar);

        for (const PLAppearance::Scheme scheme : {PLAppearance::Scheme::Dark, PLAppearance::Scheme::Light}) {
            PLAppearance::instance().setOverride(scheme);
            const auto follows = [scheme](const QWidget *widget) {
                const QPalette palette = widget->palette();
                return palette.color(QPalette::Window) == PLColor::get(PLColorToken::bgWindow, scheme)
                    && palette.color(QPalette::WindowText) == PLColor::get(PLColorToken::ink1, scheme)
                    && palette.color(QPalette::ButtonText) == PLColor::get(PLColorToken::ink1, scheme);
            };
            const QString name = scheme == PLAppearance::Scheme::Dark ? QStringLiteral("dark") : QStringLiteral("light");

            // Widgets take a new application palette from the event loop.
            QTRY_VERIFY2(follows(window), qPrintable(name));
            QVERIFY2(follows(window->findChild<QMenuBar *>()), qPrintable(name));
            for (QAction *entry : window->findChild<QMenuBar *>()->actions())
                QVERIFY2(follows(entry->menu()), qPrintable(name + QLatin1Char(' ') + entry->text()));

            // The meeting's context menu, the folder sheet and the delete alert.
            std::unique_ptr<QMenu> menu(SidebarMeetingItem(sidebar->meetingContext(), meeting).contextMenu(window));
            menu->popup(window->mapToGlobal(QPoint(40, 40)));
            QVERIFY2(follows(menu.get()), qPrintable(name));
            menu->close();
            QTest::mouseClick(sidebar->folders()->newFolderButton(), Qt::LeftButton);
            QTRY_VERIFY(sidebar->folders()->sheet() && sidebar->folders()->sheet()->isVisible());
            QVERIFY2(follows(sidebar->folders()->sheet()), qPrintable(name));
            sidebar->folders()->sheet()->reject();
            sidebar->requestDelete(meeting.id);
            QTRY_VERIFY(sidebar->deleteConfirmation() && sidebar->deleteConfirmation()->isVisible());
            QVERIFY2(follows(sidebar->deleteConfirmation()), qPrintable(name));
            sidebar->deleteConfirmation()->reject();

            // The window's own sheet and alert.
            m_state->setShowFeedbackPrompt(true);
            auto *scene = qobject_cast<MainWindowScene *>(window);
            QTRY_VERIFY(scene->feedbackSheet() && scene->feedbackSheet()->isVisible());
            QVERIFY2(follows(scene->feedbackSheet()), qPrintable(name));
            m_state->setShowFeedbackPrompt(false);
            m_state->setImportErrorMessage(QStringLiteral("Unreadable file"));
            QTRY_VERIFY(scene->importErrorAlert() && scene->importErrorAlert()->isVisible());
            QVERIFY2(follows(scene->importErrorAlert()), qPrintable(name));
            scene->importErrorAlert()->accept();

            m_app->commands()->openSettings()->trigger();
            QTRY_VERIFY(m_app->settingsWindow() && m_app->settingsWindow()->isVisible());
            QVERIFY2(follows(m_app->settingsWindow()), qPrintable(name));
            m_app->settingsWindow()->close();

            QCOMPARE(QToolTip::palette().color(QPalette::ToolTipBase), PLColor::get(PLColorToken::bgElevated, scheme));
            QCOMPARE(QToolTip::palette().color(QPalette::ToolTipText), PLColor::get(PLColorToken::ink1, scheme));
        }
        PLAppearance::instance().setOverride(std::nullopt);
    }

    void sidebarColumnHidesShowsAndIsRemembered()
    {
        completeOnboarding();
        startApp();
        MainWindowScene *scene = m_app->mainWindow();
        QVERIFY(QTest::qWaitForWindowActive(scene));
        MainWindow *library = scene->library();
        QAction *toggle = m_app->commands()->toggleSidebar();
        QVERIFY(library->sidebar()->isVisible());
        QCOMPARE(toggle->text(), QStringLiteral("Hide Sidebar"));
        QVERIFY(scene->menuBar()->findChildren<QMenu *>().size() >= 3);

        // F9 hides the column; the detail column takes the window's width.
        QTest::keySequence(scene, QKeySequence(Qt::Key_F9));
        QVERIFY(!library->sidebar()->isVisible());
        QTRY_COMPARE(library->detailHost()->width(), library->width());
        QCOMPARE(toggle->text(), QStringLiteral("Show Sidebar"));
        QCOMPARE(DefaultsStore(m_home->filePath(QStringLiteral("defaults.json"))).boolValue(MainWindowScene::kSidebarVisibleKey),
                 std::optional<bool>(false));

        // The next launch starts without it; the menu's command brings it back.
        m_app.reset();
        m_state.reset();
        startApp();
        scene = m_app->mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(scene));
        library = scene->library();
        QVERIFY(!library->sidebar()->isVisible());
        toggle = m_app->commands()->toggleSidebar();
        QCOMPARE(toggle->text(), QStringLiteral("Show Sidebar"));
        toggle->trigger();
        QVERIFY(library->sidebar()->isVisible());
        QTRY_COMPARE(library->sidebar()->width(), MainWindow::kSidebarIdealWidth);
        QCOMPARE(toggle->text(), QStringLiteral("Hide Sidebar"));
    }

    void sidebarFooterOpensSettings()
    {
        completeOnboarding();
        startApp();
        auto *sidebar = m_app->mainWindow()->findChild<MeetingSidebar *>();
        QVERIFY(sidebar);
        QTest::mouseClick(sidebar->footer()->settingsButton(), Qt::LeftButton);
        QTRY_VERIFY(m_app->settingsWindow() && m_app->settingsWindow()->isVisible());
    }

    void newRecordingThenQuitWaitsForTheSavedMeeting()
    {
        REQUIRE_PULSE();
        completeOnboarding();
        startApp();
        QWidget *window = m_app->mainWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keySequence(window, QKeySequence(Qt::CTRL | Qt::Key_R));
        QTRY_VERIFY_WITH_TIMEOUT(m_state->recordingState().kind == RecordingState::Kind::recording, 20000);
        QCOMPARE(m_state->meetings().size(), 1);
        const QUuid id = m_state->meetings().first().id;
        QVERIFY(!m_state->meetings().first().endedAt);
        QCOMPARE(m_app->menuBarExtra()->trayIcon()->icon().cacheKey(), MenuBarLabel::recordingIcon().cacheKey());

        // Quit from the menu inside the running event loop: the loop ends only
        // once the meeting is on disk with its end time and audio file.
        std::optional<Meeting> onDiskAtExit;
        const auto connection = connect(qApp, &QCoreApplication::aboutToQuit, this, [&] {
            const auto saved = DurableJSON::loadFile<Meeting>(MeetingStore::filePath(MeetingStore::kMeetingsFileName));
            for (const Meeting &m : saved.value_or(QList<Meeting>{}))
                if (m.id == id)
                    onDiskAtExit = m;
        });
        QTimer::singleShot(0, m_app->commands()->quit(), &QAction::trigger);
        QTimer::singleShot(60000, [] { QCoreApplication::exit(3); }); // never hang the run
        QCOMPARE(QCoreApplication::exec(), 0);
        disconnect(connection);
        QVERIFY(onDiskAtExit);
        QVERIFY(onDiskAtExit->endedAt);
        QVERIFY(onDiskAtExit->micAudioURL && QFileInfo::exists(onDiskAtExit->micAudioURL->toLocalFile()));
        // Saved for the next launch to process: no transcription started now.
        QVERIFY(onDiskAtExit->transcriptionStatus == TranscriptionStatus::pending);
        QCOMPARE(m_state->recordingState(), RecordingState::idle());
    }

    void menusHoldTheCommands()
    {
        completeOnboarding();
        startApp();
        const QList<QAction *> menus = m_app->mainWindow()->menuBar()->actions();
        QCOMPARE(menus.size(), 3);
        QStringList help;
        for (QAction *item : menus.at(2)->menu()->actions())
            help << (item->isSeparator() ? QStringLiteral("---") : item->text());
        QCOMPARE(help, (QStringList{QStringLiteral("Brevicanto Website"), QStringLiteral("---"),
                                    QStringLiteral("Send Beta Feedback\u2026"), QStringLiteral("---"),
                                    QStringLiteral("Check for Updates\u2026")}));
    }

    void feedbackMailAndWebsiteReachTheDesktop()
    {
        completeOnboarding();
        startApp();
        QVERIFY(QTest::qWaitForWindowActive(m_app->mainWindow()));
        QTest::keySequence(m_app->mainWindow(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Slash));
        m_app->commands()->openWebsite()->trigger();
        QVERIFY(m_opener->waitForOpened(2));
        const QStringList opened = m_opener->opened();
        const QString mail = opened.first().startsWith(QStringLiteral("mailto:")) ? opened.first() : opened.last();
        const QString web = opened.first().startsWith(QStringLiteral("mailto:")) ? opened.last() : opened.first();
        QCOMPARE(web, BuildInfo::kWebsite);

        QVERIFY(mail.startsWith(QStringLiteral("mailto:") + BuildInfo::kSupportEmail + QStringLiteral("?subject=")));
        const QUrlQuery query(QUrl(mail).query(QUrl::FullyEncoded));
        QCOMPARE(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
                 QStringLiteral("Brevicanto ") + BuildInfo::buildTag() + QStringLiteral(" feedback"));
        const QString body = query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
        QVERIFY(body.startsWith(QStringLiteral("\n\n---\nBuild: ")));
        QVERIFY(body.endsWith(QStringLiteral("\nNotes generated: 0")));
        // Spaces, line breaks and the em dash travel percent-encoded.
        QVERIFY(!mail.contains(QLatin1Char(' ')));
        QVERIFY(mail.contains(QStringLiteral("%0A---%0ABuild%3A%20")) || mail.contains(QStringLiteral("%0A---%0ABuild:%20")));
        QVERIFY(mail.contains(QStringLiteral("%E2%80%94")));
    }

    void importAudioChoosesAndImportsUnlessRecording()
    {
        completeOnboarding();
        startApp();
        const QString wav = m_home->filePath(QStringLiteral("Design review.wav"));
        QVERIFY(TestAudioFiles::writeWav(wav, TestAudioFiles::sine(440, 0.5, 16000, 0.3f), 16000));
        std::optional<QUrl> choice;
        int asked = 0;
        m_app->setAudioChooser([&](QWidget *) {
            ++asked;
            return choice;
        });
        QAction *import = m_app->commands()->importAudio();

        // Cancelled: nothing changes.
        import->trigger();
        QCOMPARE(asked, 1);
        QTest::qWait(100);
        QVERIFY(m_state->meetings().isEmpty());

        // While recording the command is off and its key does nothing.
        m_state->setRecordingState(RecordingState::recording(QDateTime::currentDateTimeUtc()));
        QVERIFY(!import->isEnabled());
        QVERIFY(QTest::qWaitForWindowActive(m_app->mainWindow()));
        QTest::keySequence(m_app->mainWindow(), QKeySequence(Qt::CTRL | Qt::Key_O));
        m_app->importAudio();
        QCOMPARE(asked, 1);

        // Processing enables it again; a chosen file becomes a meeting.
        m_state->setRecordingState(RecordingState::processing());
        QVERIFY(import->isEnabled());
        choice = QUrl::fromLocalFile(wav);
        import->trigger();
        QCOMPARE(asked, 2);
        QTRY_COMPARE_WITH_TIMEOUT(m_state->meetings().size(), 1, 20000);
        QCOMPARE(m_state->meetings().first().title, QStringLiteral("Design review"));
    }

    void trayIconFollowsTheRecordingState()
    {
        completeOnboarding();
        startApp();
        QSystemTrayIcon *tray = m_app->menuBarExtra()->trayIcon();
        QCOMPARE(tray->icon().cacheKey(), MenuBarLabel::idleIcon().cacheKey());
        m_state->setRecordingState(RecordingState::requestingPermission());
        QCOMPARE(tray->icon().cacheKey(), MenuBarLabel::idleIcon().cacheKey());
        m_state->setRecordingState(RecordingState::recording(QDateTime::currentDateTimeUtc()));
        QCOMPARE(tray->icon().cacheKey(), MenuBarLabel::recordingIcon().cacheKey());
        m_state->setRecordingState(RecordingState::processing());
        QCOMPARE(tray->icon().cacheKey(), MenuBarLabel::idleIcon().cacheKey());
        m_state->setRecordingState(RecordingState::error(QStringLiteral("Microphone permission denied")));
        const qint64 error = tray->icon().cacheKey();
        QVERIFY(error != MenuBarLabel::idleIcon().cacheKey() && error != MenuBarLabel::recordingIcon().cacheKey());
        QVERIFY(tray->toolTip().contains(QStringLiteral("Microphone permission denied")));
        m_state->setRecordingState(RecordingState::idle());
        QCOMPARE(tray->icon().cacheKey(), MenuBarLabel::idleIcon().cacheKey());

        // Without a tray (as here, offscreen) the main window keeps the application alive.
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            QVERIFY(!m_app->menuBarExtra()->isShown());
            QVERIFY(qApp->quitOnLastWindowClosed());
        }
        // With a tray or without, the File menu opens the tray's panel.
        QVERIFY(m_app->commands()->showPanel()->isVisible());
        m_app->commands()->showPanel()->trigger();
        QVERIFY(m_app->menuBarExtra()->popover()->isVisible());
    }

    void trayPanelWorksWithTheWindowClosed()
    {
        startApp(); // onboarding not completed
        QSignalSpy launches(m_app->launchTask(), &LaunchTask::started);
        m_app->mainWindow()->close();
        TrayPopover *panel = m_app->menuBarExtra()->popover();
        m_app->menuBarExtra()->togglePopover();
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->view()->idleView()->header()->title(), QStringLiteral("Not recording"));
        // A failed start leaves the idle page up; the error text is not the panel's to show.
        m_state->setRecordingState(RecordingState::error(QStringLiteral("Microphone permission denied")));
        QVERIFY(panel->view()->idleView());

        // "Open library…" opens the main window and closes the panel.
        QTest::mouseClick(panel->view()->idleView()->libraryRow(), Qt::LeftButton);
        QVERIFY(!panel->isVisible());
        QVERIFY(m_app->mainWindow()->isVisible());
        QVERIFY(!m_app->mainWindow()->showsLibrary());
        QCOMPARE(launches.size(), 0);
        // Completed onboarding, closed, opened from the panel: the launch task runs again.
        completeOnboarding();
        QCOMPARE(launches.size(), 1);
        m_app->mainWindow()->close();
        m_app->menuBarExtra()->togglePopover();
        QTest::mouseClick(panel->view()->idleView()->searchRow(), Qt::LeftButton);
        QCOMPARE(launches.size(), 2);

        // "Settings…" opens the settings window.
        QVERIFY(!m_app->settingsWindow() || !m_app->settingsWindow()->isVisible());
        m_app->menuBarExtra()->togglePopover();
        QTest::mouseClick(panel->view()->idleView()->settingsRow(), Qt::LeftButton);
        QVERIFY(!panel->isVisible());
        QVERIFY(m_app->settingsWindow());
        QVERIFY(m_app->settingsWindow()->isVisible());
    }

    void feedbackSheetFollowsTheState()
    {
        completeOnboarding();
        startApp();
        MainWindowScene *window = m_app->mainWindow();
        QVERIFY(!window->feedbackSheet());
        m_state->setShowFeedbackPrompt(true);
        QPointer<FeedbackPromptView> sheet = window->feedbackSheet();
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        QTest::mouseClick(sheet->laterButton(), Qt::LeftButton);
        QVERIFY(!m_state->showFeedbackPrompt());
        QTRY_VERIFY(!sheet);

        // The next request gets a fresh, empty sheet.
        m_state->setShowFeedbackPrompt(true);
        QVERIFY(window->feedbackSheet());
        QVERIFY(!window->feedbackSheet()->sentiment());
        QVERIFY(window->feedbackSheet()->comment().isEmpty());
    }
};

BREVICANTO_TEST_MAIN(TestBrevicantoApp)
#include "TestBrevicantoApp.moc"
