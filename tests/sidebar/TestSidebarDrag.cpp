/*
 * Carries one stored meeting through a complete mouse drag onto a folder and checks that its
 * folder changes. The runner starts an Xvfb server on a free display, points Qt at it, runs the
 * application and then stops the server. The meeting is written to disk first, and the state,
 * context and section are then built over it in that order. A timer set going before the mouse
 * press finishes the drag.
 */
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "design/PLMotion.h"
#include "sidebar/SidebarFoldersSection.h"
#include "sidebar/SidebarMeetingItem.h"
#include "sidebar/SidebarMeetingList.h"
#include "state/AppState.h"
#include "support/PrivateAppHome.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

// A meeting dragged with the mouse from its entry onto a folder row, through
// the window system's real drag and drop (an X server of the test's own).
class TestSidebarDrag : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateAppHome> m_home;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<SidebarMeetingContext> m_context;
    std::unique_ptr<SidebarFoldersSection> m_section;

private Q_SLOTS:
    void init()
    {
        PLMotion::setAnimationsEnabled(false);
        m_home = std::make_unique<PrivateAppHome>();
        QDir().mkpath(m_home->filePath(u"Brevicanto"_s));
        Meeting meeting;
        meeting.title = u"Loose"_s;
        meeting.startedAt = QDateTime(QDate(2026, 12, 1), QTime(9, 0), QTimeZone::utc());
        QFile file(m_home->filePath(u"Brevicanto/meetings.json"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonArray{meeting.toJson()}).toJson());
        file.close();
        m_state = std::make_unique<AppState>(m_home->settings, m_home->defaults);
        m_context = std::make_unique<SidebarMeetingContext>(SidebarMeetingContext{*m_state, {}, {}});
        m_section = std::make_unique<SidebarFoldersSection>(*m_context);
        m_section->resize(280, 500);
        m_section->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_section.get()));
    }

    void cleanup()
    {
        // Taken down in reverse order of construction: the section is built over the context, the
        // context over the state, and the state over the home's settings.
        m_section.reset();
        m_context.reset();
        m_state.reset();
        m_home.reset();
    }

    void meetingDraggedOntoAFolder()
    {
        SidebarMeetingList *tree = m_section->tree();
        QWidget *viewport = tree->viewport();
        const QUuid id = m_state->meetings().first().id;
        const QPoint from = tree->entryRect(id).center();
        // No folders.json is written here, so the test counts on AppState bringing a folder with
        // the id "hiring" itself.
        const QPoint to = tree->folderRect(u"hiring"_s).center();
        QVERIFY(!from.isNull() && !to.isNull());

        // Once the drag runs (its own event loop), the pointer goes to the folder and lets go.
        bool released = false;
        QTimer steps;
        int step = 0;
        connect(&steps, &QTimer::timeout, this, [&] {
            // Ticks 0 to 10 walk from the entry to the folder in tenths, so step 3 is three tenths
            // of the way. Steps 11 to 13 stay on the folder, and the next tick lets go there.
            const QPoint at = from + (to - from) * std::min(step, 10) / 10;
            if (step++ < 14) {
                QTest::mouseMove(viewport, at);
            } else if (!released) {
                released = true;
                QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
            }
        });
        steps.start(50);
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        // Goes 4 pixels past the start distance, since a shorter move would still count as a
        // click.
        QTest::mouseMove(viewport, from + QPoint(0, QApplication::startDragDistance() + 4));
        QTRY_VERIFY_WITH_TIMEOUT(released, 20000);
        steps.stop();
        // The drop comes back through the X server, so the new folder is polled for rather than
        // read at once.
        QTRY_COMPARE_WITH_TIMEOUT(m_state->meetings().first().folderId, std::optional(u"hiring"_s), 10000);
        QVERIFY(m_section->expandedIds().contains(u"hiring"_s));
    }
};

// The test's own X server, so that drags go through the window system.
// Started before the application (which needs the display), stopped by pid.
static int runTestSidebarDrag(int argc, char **argv)
{
    pid_t server = 0;
    QByteArray display;
    // Starting from the process id keeps parallel runs apart: pid 1234 gives 90 + 34 = 124.
    for (int number = 90 + int(getpid() % 50); number < 200 && display.isEmpty(); ++number) {
        const QByteArray name = ":" + QByteArray::number(number);
        const QString socket = u"/tmp/.X11-unix/X%1"_s.arg(number);
        if (QFile::exists(socket) || QFile::exists(u"/tmp/.X%1-lock"_s.arg(number)))
            continue;
        const char *args[] = {"Xvfb", name.constData(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr};
        if (posix_spawnp(&server, "Xvfb", nullptr, nullptr, const_cast<char **>(args), environ) != 0)
            break;
        for (int wait = 0; wait < 100; ++wait) {
            if (QFile::exists(socket)) {
                display = name;
                break;
            }
            // The server has already ended, so waiting longer for its socket is pointless and the
            // next number gets its turn.
            if (waitpid(server, nullptr, WNOHANG) == server)
                break;
            QThread::msleep(100);
        }
        if (display.isEmpty()) {
            kill(server, SIGKILL);
            waitpid(server, nullptr, 0);
        }
    }
    if (display.isEmpty()) {
        qCritical("no X server could be started (Xvfb)");
        return 1;
    }
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 0;
    {
        // The inner scope destroys the application, and its display connection, before the server
        // is stopped.
        QApplication app(argc, argv);
        TestSidebarDrag test;
        result = QTest::qExec(&test, argc, argv);
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return result;
}

BREVICANTO_TEST_CUSTOM_MAIN(TestSidebarDrag, runTestSidebarDrag)

#include "TestSidebarDrag.moc"
