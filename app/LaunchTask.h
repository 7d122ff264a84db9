#pragma once

#include <QList>
#include <QObject>

#include <functional>

// The work done each time the library content of the main window is shown:
// a list of steps run strictly one after the other, each calling `next` when
// it is done (a step may wait on the network or a dialog meanwhile). Cancelling
// stops before the next step starts; what a step already began runs on by itself.
class LaunchTask : public QObject
{
    Q_OBJECT

public:
    using Step = std::function<void(std::function<void()> next)>;

    explicit LaunchTask(QList<Step> steps, QObject *parent = nullptr);

    // Starts a run from the first step; a run still under way is cancelled first.
    void start();
    void cancel();
    bool isRunning() const { return m_running; }

Q_SIGNALS:
    void started();
    void finished();

private:
    void runStep(int index, quint64 run);

    QList<Step> m_steps;
    quint64 m_run = 0;
    bool m_running = false;
};
