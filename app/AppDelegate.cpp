/*
 * Turns a quit into a sequence that runs inside the still-living event loop. The event filter
 * swallows the Quit event when there is something to wait for; saving, stopping the engines and
 * ending the loop then follow as chained callbacks, with one timer bounding the whole chain. The
 * pending flag ties them together: whichever reaches the end first, chain or timer, clears it, and
 * later callbacks find it clear and do nothing. Signals join the same path through a socket pair.
 */
#include "app/AppDelegate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFutureWatcher>
#include <QPointer>
#include <QSocketNotifier>
#include <QtConcurrent/QtConcurrentRun>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/EngineStop.h"
#include "platform/Log.h"
#include "platform/WaitingWork.h"
#include "state/AppState.h"

BREVICANTO_LOG_CATEGORY(lcAppDelegate, "AppDelegate")

namespace {

// The handler writes to the first end and the notifier reads the second; -1 means not set up yet.
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    // A signal handler may call only async-signal-safe functions, which write() is and Qt's are
    // not, so one byte hands the work to the event loop.
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
}

} // namespace

AppDelegate::AppDelegate(AppState &state, PrepareForTermination prepare, QObject *parent)
    : QObject(parent), m_state(state), m_prepare(std::move(prepare)), m_exit([] { QCoreApplication::exit(0); })
{
    if (!m_prepare)
        m_prepare = [this](std::function<void()> done) { m_state.prepareForTermination(std::move(done)); };
    m_bound.setSingleShot(true);
    connect(&m_bound, &QTimer::timeout, this, [this] {
        qCWarning(lcAppDelegate) << "Quitting without waiting longer for the recording to be saved after"
                                 << m_saveBoundMs << "ms";
        if (m_stopEngineWork) {
            // Never waited for: the engines may still be computing.
            EngineStop::abortAll();
            m_engineWorkLeftRunning = true;
        }
        finishTermination(false);
    });
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

AppDelegate::~AppDelegate()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void AppDelegate::handleTerminationSignals()
{
    if (signalPipe[0] != -1 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(signalPipe[1], &byte, 1);
        QCoreApplication::quit();
    });
    // Installed last, so a signal cannot reach the handler before the sockets exist.
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate()
{
    if (m_pending)
        return TerminateReply::Later;
    const bool saving = m_state.quitNeedsToWait();
    if (!saving && !m_stopEngineWork)
        return TerminateReply::Now;
    m_pending = true;
    if (saving)
        qCInfo(lcAppDelegate) << "Quit requested while recording; saving the meeting first";
    // The bound covers saving and engine stopping together: by default, a save of 25 s leaves the
    // engines 5 s, not their own 10.
    m_bound.start(m_saveBoundMs);
    // Queued so the Quit event returns at once and the run loop keeps serving
    // the recorders while they stop.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_prepare([self = QPointer(this)] {
                if (self && self->m_pending)
                    self->stopEnginesThenExit();
            });
        },
        Qt::QueuedConnection);
    return TerminateReply::Later;
}

void AppDelegate::stopEnginesThenExit()
{
    if (!m_stopEngineWork) {
        finishTermination(true);
        return;
    }
    m_stopEngineWork([self = QPointer(this)](bool idle) {
        if (!self || !self->m_pending)
            return;
        if (!idle) {
            qCWarning(lcAppDelegate) << "Quitting while engine work that cannot be interrupted still runs";
            self->m_engineWorkLeftRunning = true;
        }
        self->finishTermination(true);
    });
}

void AppDelegate::stopAllEngineWork(std::function<void(bool idle)> done)
{
    EngineStop::abortAll();
    auto *waiting = new QFutureWatcher<bool>(this);
    // Connected before the future is set, so a quick finish is not missed; the wait itself blocks
    // a pool thread, not the event loop.
    connect(waiting, &QFutureWatcher<bool>::finished, this, [waiting, done = std::move(done)] {
        waiting->deleteLater();
        done(waiting->future().result());
    });
    waiting->setFuture(QtConcurrent::run(&WaitingWork::pool(), [] { return EngineStop::waitAll(QDeadlineTimer(kEngineStopBoundMs)); }));
}

void AppDelegate::finishTermination(bool saved)
{
    if (!m_pending)
        return;
    m_pending = false;
    m_bound.stop();
    if (saved)
        qCInfo(lcAppDelegate) << "Recording saved; quitting";
    Q_EMIT terminationFinished(saved);
    // The default ends the loop directly: quit() would send another Quit event into the filter,
    // which starts over when engine stopping is set up.
    m_exit();
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        if (applicationShouldTerminate() == TerminateReply::Later) {
            // Returning true keeps the event from the application, whose own handling would end
            // the loop.
            event->ignore();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
