#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class AppState;

// Holds back quitting while a recording is being started, runs or is being
// stopped, until the meeting is on disk, and then (when set up to) until the
// engines' work has stopped. Every way of quitting (the Quit command, closing the
// last window without a tray, SIGINT/SIGTERM from the session) arrives as the
// application's Quit event, which this object intercepts: in those two states
// it answers "later", saves, then ends the event loop itself; otherwise it lets
// the quit through. A save that never finishes is given up after a bound, with
// a log line, so the application always ends.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    enum class TerminateReply { Now, Later };
    // Stops and saves the running recording (or waits for a start or stop
    // under way), then calls `done`. The application state's by default.
    using PrepareForTermination = std::function<void(std::function<void()> done)>;

    // Stops the engines' work (speech, speakers, on-device notes) and waits
    // for their threads; `done` runs on the GUI thread with whether they all
    // became idle.
    using StopEngineWork = std::function<void(std::function<void(bool idle)> done)>;

    static constexpr int kDefaultSaveBoundMs = 30000;
    static constexpr int kEngineStopBoundMs = 10000;

    explicit AppDelegate(AppState &state, PrepareForTermination prepare = {}, QObject *parent = nullptr);
    ~AppDelegate() override;

    // Routes SIGINT and SIGTERM into the quit path above (once per process).
    static void handleTerminationSignals();

    TerminateReply applicationShouldTerminate();
    bool terminationPending() const { return m_pending; }

    void setSaveBoundMs(int ms) { m_saveBoundMs = ms; }
    // Once the meeting is saved, a quit stops the engines' work before the
    // event loop ends (the process's quit path sets this).
    void setStopEngineWork(StopEngineWork stop) { m_stopEngineWork = std::move(stop); }
    // The application's: every service registered with EngineStop, waited
    // for on a helper thread for at most kEngineStopBoundMs.
    void stopAllEngineWork(std::function<void(bool idle)> done);
    // True when the quit ended with engine work still running (a step the
    // engine cannot interrupt): the process then must end without running
    // the libraries' exit-time clean-up under it.
    bool engineWorkLeftRunning() const { return m_engineWorkLeftRunning; }
    // How the event loop is ended once saved (tests replace it).
    void setExit(std::function<void()> exit) { m_exit = std::move(exit); }

Q_SIGNALS:
    void terminationFinished(bool saved);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void stopEnginesThenExit();
    void finishTermination(bool saved);

    AppState &m_state;
    PrepareForTermination m_prepare;
    StopEngineWork m_stopEngineWork;
    bool m_engineWorkLeftRunning = false;
    std::function<void()> m_exit;
    QTimer m_bound;
    int m_saveBoundMs = kDefaultSaveBoundMs;
    bool m_pending = false;
};
