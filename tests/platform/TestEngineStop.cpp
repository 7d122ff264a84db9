#include <QtTest>

#include <atomic>
#include <thread>

#include "platform/EngineStop.h"
#include "support/TestMain.h"

// The quit's hold on engine work: every registered service is told to stop,
// the wait reports a service still busy at the deadline, and a service that
// went away is neither told nor waited for.
class TestEngineStop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyRegisteredServiceStopsAndIsWaitedFor()
    {
        std::atomic_bool aborted[2] = {false, false};
        std::atomic_bool idle[2] = {false, false};
        std::vector<EngineStop::Registration> registrations;
        for (int i = 0; i < 2; ++i) {
            registrations.push_back(EngineStop::add([&, i] { aborted[i] = true; }, [&, i](QDeadlineTimer deadline) {
                while (!idle[i].load()) {
                    if (deadline.hasExpired())
                        return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                return true;
            }));
        }
        EngineStop::Registration gone = EngineStop::add([] { QFAIL("a released service was told to stop"); },
                                                        [](QDeadlineTimer) { return false; });
        gone = {};

        EngineStop::abortAll();
        QVERIFY(aborted[0] && aborted[1]);
        // One service still computing: the wait ends at its deadline, not idle.
        idle[0] = true;
        QVERIFY(!EngineStop::waitAll(QDeadlineTimer(50)));
        // Its work ends while the quit waits.
        std::thread worker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            idle[1] = true;
        });
        QVERIFY(EngineStop::waitAll(QDeadlineTimer(60000)));
        worker.join();
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestEngineStop)
#include "TestEngineStop.moc"
