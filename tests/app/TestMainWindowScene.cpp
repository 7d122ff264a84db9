/*
 * Shows the complete library window over a state of its own and checks what it tells the user and
 * how its split view divides the width. init() points the data folder into a temporary home before
 * it builds defaults, settings, state and window, each on the ones before. Problems are set off at
 * their source, by signals of the JSON notifier or calls on the state, and then looked for in the
 * banners and the alert. Dismissing is checked in both directions: the message leaves the screen,
 * and what the state held is cleared.
 */
#include <QAbstractButton>
#include <QMessageBox>
#include <QProcessEnvironment>
#include <QSplitter>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "app/DetailHost.h"
#include "app/MainWindow.h"
#include "app/MainWindowScene.h"
#include "app/NoticeBanner.h"
#include "sidebar/MeetingSidebar.h"
#include "app/SaveFailedBanner.h"
#include "model/AppSettings.h"
#include "model/DurableJSONNotifier.h"
#include "model/KeychainStore.h"
#include "platform/DefaultsStore.h"
#include "state/AppState.h"
#include "support/TestMain.h"

// The library window: its split view and its own feedback, the save-failure
// banner, the notices of the library and the recording, and the "Import
// failed" alert.
class TestMainWindowScene : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // These four are declared in the order they depend on each other, and cleanup() resets them
    // from the last to the first.
    std::unique_ptr<DefaultsStore> m_defaults;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<MainWindowScene> m_window;

    // Announced from another thread, as a save on a worker would.
    static void announceFailedSave(const QString &file,
                                   DurableJSONNotifier::Cause cause = DurableJSONNotifier::Cause::diskFull)
    {
        // The thread gets copies of both arguments. A receiver in the main thread is reached from
        // here, with Qt's default connection, only through the event loop, so the tests have to
        // wait for the banner.
        QThread *thread = QThread::create([file, cause] {
            // The signal with the cause goes out before the plain failure for the same file.
            Q_EMIT DurableJSONNotifier::instance()->writeFailedBecause(file, cause, QStringLiteral("No space left on device"));
            Q_EMIT DurableJSONNotifier::instance()->brevicantoDurableJSONWriteDidFail(file);
        });
        thread->start();
        // After this both signals have been emitted and the thread has ended; a QThread must not
        // be deleted while it runs.
        thread->wait();
        delete thread;
    }

private Q_SLOTS:
    void init()
    {
        // Has to come before the state, which reads its library from this folder. It is set again
        // for each test because stateNoticesShowUntilDismissed() points it elsewhere.
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
        // The home lasts for the whole run, so the tests share this file, and a setting saved by
        // one can be there for the next.
        m_defaults = std::make_unique<DefaultsStore>(m_home.filePath(QStringLiteral("defaults.json")));
        m_settings = std::make_unique<AppSettings>(*m_defaults, KeychainStore(), QProcessEnvironment());
        // The tests look at the library, so onboarding is marked as done before the window is
        // built.
        m_settings->setOnboardingCompleted(true);
        m_state = std::make_unique<AppState>(*m_settings, *m_defaults);
        m_window = std::make_unique<MainWindowScene>(*m_settings, *m_state, nullptr);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        // The window uses the state and the settings, so it goes first.
        m_window.reset();
        m_state.reset();
        m_settings.reset();
        m_defaults.reset();
    }

    void bannerShowsUntilDismissed()
    {
        SaveFailedBanner *banner = m_window->saveFailedBanner();
        QVERIFY(!banner->isVisible());
        // The content's upper edge without a banner, in window coordinates, as the mark for the
        // two position checks below.
        const int contentTop = m_window->content()->mapTo(m_window.get(), QPoint(0, 0)).y();

        // Two failures, whichever files: one banner, above the content.
        announceFailedSave(QStringLiteral("meetings.json"));
        announceFailedSave(QStringLiteral("speakers.json"));
        QTRY_VERIFY(banner->isVisible());
        QCOMPARE(banner->message(), SaveFailedBanner::kMessage);
        // The content must move down by at least the banner's height and not be covered: from 40,
        // with a banner 36 high, to 76 or more. The layout follows later, so this retries.
        QTRY_VERIFY(m_window->content()->mapTo(m_window.get(), QPoint(0, 0)).y() >= contentTop + banner->height());
        QCOMPARE(m_window->findChildren<SaveFailedBanner *>().size(), 1);

        QTest::mouseClick(banner->dismissButton(), Qt::LeftButton);
        QVERIFY(!banner->isVisible());
        QTRY_COMPARE(m_window->content()->mapTo(m_window.get(), QPoint(0, 0)).y(), contentTop);

        // The next failure shows it again, naming its own cause; a window
        // opened anew starts without it.
        announceFailedSave(QStringLiteral("folders.json"), DurableJSONNotifier::Cause::notPermitted);
        QTRY_VERIFY(banner->isVisible());
        QCOMPARE(banner->message(), SaveFailedBanner::messageFor(DurableJSONNotifier::Cause::notPermitted, {}));
        QVERIFY(banner->message().contains(QStringLiteral("permissions")));
        // The failed save of folders.json was never reported as recovered, so only the reopening
        // can have removed the banner.
        m_window->close();
        m_window->show();
        QVERIFY(!banner->isVisible());
    }

    void saveBannerGoesOnceEveryFailedFileIsWrittenAgain()
    {
        SaveFailedBanner *banner = m_window->saveFailedBanner();
        announceFailedSave(QStringLiteral("meetings.json"));
        announceFailedSave(QStringLiteral("folders.json"));
        QTRY_VERIFY(banner->isVisible());
        // One of the two failed files is written again, and folders.json is still outstanding, so
        // the banner must stay.
        Q_EMIT DurableJSONNotifier::instance()->brevicantoDurableJSONWriteDidRecover(QStringLiteral("meetings.json"));
        // Time for a banner that would wrongly hide to do so; without it the next check could pass
        // too early.
        QTest::qWait(50);
        QVERIFY(banner->isVisible());
        Q_EMIT DurableJSONNotifier::instance()->brevicantoDurableJSONWriteDidRecover(QStringLiteral("folders.json"));
        QTRY_VERIFY(!banner->isVisible());
    }

    // What the state holds for the user stays on screen until dismissed.
    void stateNoticesShowUntilDismissed()
    {
        // A library whose meetings file held no list and had no backup.
        m_window.reset();
        // The old state must be gone before the file is replaced, so that it can't write its own
        // library over it. The window, which uses the state, went before it.
        m_state.reset();
        QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("data/Brevicanto"))));
        QFile damaged(m_home.filePath(QStringLiteral("data/Brevicanto/meetings.json")));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        // Well-formed JSON, but an object where the library expects a list.
        damaged.write("{\"not\": \"a list\"}");
        // Closed here so that the text is on disk when the new state reads it on the next line.
        damaged.close();
        m_state = std::make_unique<AppState>(*m_settings, *m_defaults);
        m_window = std::make_unique<MainWindowScene>(*m_settings, *m_state, nullptr);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

        NoticeBanner *library = m_window->libraryNoticeBanner();
        // Checked before the value is read below; a failed check ends the test, so an empty notice
        // is never dereferenced.
        QVERIFY(m_state->libraryNotice());
        QVERIFY(library->isVisible());
        QCOMPARE(library->message(), *m_state->libraryNotice());
        QTest::mouseClick(library->dismissButton(), Qt::LeftButton);
        QVERIFY(!library->isVisible());
        // Dismissing clears the notice in the state as well, so the banner isn't merely hidden.
        QVERIFY(!m_state->libraryNotice());

        // A recording that ended for a full disk says why.
        NoticeBanner *recording = m_window->recordingProblemBanner();
        QVERIFY(!recording->isVisible());
        // Calls the state's handler directly in place of filling a disk. This runs on the main
        // thread, so the banner is expected at once, without waiting.
        m_state->handleWriteFailure(AppState::AudioSource::microphone,
                                    QStringLiteral("Could not write the audio file: No space left on device"));
        QVERIFY(recording->isVisible());
        QVERIFY(recording->message().startsWith(QStringLiteral("Microphone: Recording stopped: ")));
        QVERIFY(recording->message().contains(QStringLiteral("No space left on device")));
        QTest::mouseClick(recording->dismissButton(), Qt::LeftButton);
        QVERIFY(!recording->isVisible());
        QVERIFY(!m_state->lastMicrophoneError());
        // The same banner serves both sources; the start of the message says which one failed.
        m_state->handleWriteFailure(AppState::AudioSource::systemAudio, QStringLiteral("Disk full"));
        QVERIFY(recording->message().startsWith(QStringLiteral("System audio: Recording stopped: Disk full")));
        QTest::mouseClick(recording->dismissButton(), Qt::LeftButton);
        QVERIFY(!m_state->lastSystemAudioError());

        // So does a start that failed: here the recordings folder cannot be
        // made (or, without a microphone, the permission is refused).
        QFile blocker(m_home.filePath(QStringLiteral("blocker")));
        // Opening creates the file. A plain file now stands where the data folder should be, so no
        // folder can be made below it.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        qputenv("XDG_DATA_HOME", blocker.fileName().toLocal8Bit());
        m_state->startRecording();
        // The start fails only some time after the call, and the reason can differ by machine, so
        // the message is compared with the one for the failure that really occurred.
        QTRY_VERIFY_WITH_TIMEOUT(m_state->startFailure(), 60000);
        QVERIFY(recording->isVisible());
        QCOMPARE(recording->message(), AppState::startFailureMessage(*m_state->startFailure()));
        QTest::mouseClick(recording->dismissButton(), Qt::LeftButton);
        QVERIFY(!recording->isVisible());
        QVERIFY(!m_state->startFailure());
    }

    void splitViewLimits()
    {
        QCOMPARE(m_window->minimumSize(), MainWindowScene::kLibraryMinimumSize);
        // Qt never makes a window smaller than its minimum size, so asking for 400 by 300 has to
        // end at that minimum.
        m_window->resize(400, 300);
        QVERIFY(m_window->width() >= 880 && m_window->height() >= 560);
        m_window->resize(MainWindowScene::kDefaultSize);

        MainWindow *library = m_window->library();
        QVERIFY(library && library->isVisible());
        QWidget *sidebar = library->sidebar();
        QTRY_COMPARE(sidebar->width(), MainWindow::kSidebarIdealWidth);

        // Dragging the divider: between 240 and 360, never folded away.
        QSplitterHandle *handle = library->splitter()->handle(1);
        // Plays press, move and release on the divider itself. Positions are relative to the
        // handle, and the release reports no button as held, as in a real drag.
        const auto drag = [handle](int by) {
            const QPoint from(handle->width() / 2, handle->height() / 2);
            const auto send = [handle](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
                QMouseEvent event(type, at, handle->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
                QApplication::sendEvent(handle, &event);
            };
            send(QEvent::MouseButtonPress, from, Qt::LeftButton);
            send(QEvent::MouseMove, from + QPoint(by, 0), Qt::LeftButton);
            send(QEvent::MouseButtonRelease, from + QPoint(by, 0), Qt::NoButton);
        };
        drag(-200);
        QCOMPARE(sidebar->width(), MainWindow::kSidebarMinimumWidth);
        // Starts from the minimum reached just before: 240 plus 60 aims at 300, and 296 to 304
        // passes. It shows that the divider follows the mouse between its limits.
        drag(60);
        QVERIFY(qAbs(sidebar->width() - (MainWindow::kSidebarMinimumWidth + 60)) <= 4);
        // From about 300 this aims at 700, far beyond the maximum, so the sidebar has to stop at
        // 360.
        drag(400);
        QCOMPARE(sidebar->width(), MainWindow::kSidebarMaximumWidth);

        // A wider window widens the detail column, not the sidebar.
        const int detail = library->detailHost()->width();
        m_window->resize(1400, 800);
        // The 300 is the step from 1100 to 1400, so it holds only while kDefaultSize, set further
        // up, is 1100 wide.
        QTRY_COMPARE(library->detailHost()->width(), detail + 300);
        QCOMPARE(sidebar->width(), MainWindow::kSidebarMaximumWidth);
    }

    void importErrorAlertShowsOnceAndClears()
    {
        // The tags are there on purpose: shown as rich text they would vanish from the message, so
        // the alert has to use plain text.
        const QString message = QStringLiteral("Couldn't import that audio file. <b>not</b> audio");
        m_state->setImportErrorMessage(message);
        QMessageBox *alert = m_window->importErrorAlert();
        QVERIFY(alert);
        QTRY_VERIFY(alert->isVisible());
        QCOMPARE(alert->windowTitle(), QStringLiteral("Import failed"));
        QCOMPARE(alert->text(), message);
        QCOMPARE(alert->textFormat(), Qt::PlainText);

        QTest::keyClick(alert, Qt::Key_Escape);
        // Closing the alert clears the message in the state at once, while the alert object itself
        // may go a little later and is awaited.
        QCOMPARE(m_state->importErrorMessage(), std::nullopt);
        QTRY_VERIFY(!m_window->importErrorAlert());

        // The next failure opens a new alert.
        m_state->setImportErrorMessage(QStringLiteral("Couldn't import that audio file. Again."));
        QVERIFY(m_window->importErrorAlert());
        // The first alert was closed with Escape, this one with its button; both ways have to
        // clear the message.
        QTest::mouseClick(m_window->importErrorAlert()->button(QMessageBox::Ok), Qt::LeftButton);
        QCOMPARE(m_state->importErrorMessage(), std::nullopt);
    }
};

BREVICANTO_TEST_MAIN(TestMainWindowScene)
#include "TestMainWindowScene.moc"
