#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class AppState;

// Holds back quitting while a recording is being started, runs or is being
// stopped, until the meeting is on disk. Every way of quitting (the Quit command, closing the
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

    static constexpr int kDefaultSaveBoundMs = 30000;

    explicit AppDelegate(AppState &state, PrepareForTermination prepare = {}, QObject *parent = nullptr);
    ~AppDelegate() override;

    // Routes SIGINT and SIGTERM into the quit path above (once per process).
    static void handleTerminationSignals();

    TerminateReply applicationShouldTerminate();
    bool terminationPending() const { return m_pending; }

    void setSaveBoundMs(int ms) { m_saveBoundMs = ms; }
    // How the event loop is ended once saved (tests replace it).
    void setExit(std::function<void()> exit) { m_exit = std::move(exit); }

Q_SIGNALS:
    void terminationFinished(bool saved);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void finishTermination(bool saved);

    AppState &m_state;
    PrepareForTermination m_prepare;
    std::function<void()> m_exit;
    QTimer m_bound;
    int m_saveBoundMs = kDefaultSaveBoundMs;
    bool m_pending = false;
};
