/*
 * Checks how many threads an engine run gets, from the core count and from the
 * BREVICANTO_ENGINE_THREADS variable. The share functions take the core count as an argument, so a
 * table can test them for machines of other sizes. The count functions look at the real machine
 * and the environment, so they are compared with the shares for its own core count, then with
 * forced values.
 */
#include <QTest>
#include <QThread>

#include <sched.h>

#include "speech/EngineThreads.h"
#include "support/TestMain.h"

// How engine runs share the machine: live decoding a small share of its own,
// batch decoding the physical cores left, never none.
class TestEngineThreads : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Cleared before each test and each data row, so a value inherited from the shell cannot
    // change the expected counts.
    void init() { qunsetenv("BREVICANTO_ENGINE_THREADS"); }
    void cleanup() { qunsetenv("BREVICANTO_ENGINE_THREADS"); }

    void liveAndBatchShareThePhysicalCores()
    {
        // The upper bound is the processors this process may run on, not those installed: pinned
        // to two, it must not count more than two cores.
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        QCOMPARE(sched_getaffinity(0, sizeof allowed, &allowed), 0);
        const int cores = physicalCoreCount();
        QVERIFY(cores >= 1);
        QVERIFY2(cores <= CPU_COUNT(&allowed), qPrintable(QString::number(cores)));

        const int live = engineThreadCount(EngineWork::live);
        const int batch = engineThreadCount(EngineWork::batch);
        QCOMPARE(live, engineThreadShare(EngineWork::live, cores));
        QCOMPARE(batch, engineThreadShare(EngineWork::batch, cores));
        QCOMPARE(engineThreadCount(), batch);
        QCOMPARE(sharedEngineThreadCount(), sharedEngineThreadShare(cores));
    }

    void sharesByMachineSize_data()
    {
        QTest::addColumn<int>("cores");
        QTest::addColumn<int>("live");
        QTest::addColumn<int>("batch");
        QTest::addColumn<int>("shared"); // one pool for both kinds of run
        // One core cannot be split: both get it.
        QTest::newRow("1") << 1 << 1 << 1 << 1;
        // Two busy live threads beside a batch thread on two cores made live
        // decoding slower than one each.
        QTest::newRow("2") << 2 << 1 << 1 << 2;
        // From two cores up to eight, live and batch add up to the cores: here 1 + 2 = 3.
        QTest::newRow("3") << 3 << 1 << 2 << 3;
        QTest::newRow("4") << 4 << 2 << 2 << 4;
        QTest::newRow("8") << 8 << 2 << 6 << 8;
        // Live's 2 would leave 30 of the 32 cores, but batch stops at 8.
        QTest::newRow("batch and shared capped at 8") << 32 << 2 << 8 << 8;
    }
    void sharesByMachineSize()
    {
        QFETCH(int, cores);
        QFETCH(int, live);
        QFETCH(int, batch);
        QFETCH(int, shared);
        QCOMPARE(engineThreadShare(EngineWork::live, cores), live);
        QCOMPARE(engineThreadShare(EngineWork::batch, cores), batch);
        QCOMPARE(sharedEngineThreadShare(cores), shared);
    }

    void theEnvironmentOverridesBothKinds_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("forced"); // 0: not an override
        QTest::newRow("three") << QByteArray("3") << 3;
        QTest::newRow("one") << QByteArray("1") << 1;
        QTest::newRow("capped") << QByteArray("1000") << 64;
        QTest::newRow("zero is ignored") << QByteArray("0") << 0;
        QTest::newRow("negative is ignored") << QByteArray("-4") << 0;
        QTest::newRow("text is ignored") << QByteArray("many") << 0;
    }
    void theEnvironmentOverridesBothKinds()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, forced);
        // Read before the variable is set, as ignored values must give these same counts. It also
        // means a count remembered from the first call would fail the rows that force one.
        const int live = engineThreadCount(EngineWork::live);
        const int batch = engineThreadCount(EngineWork::batch);
        const int shared = sharedEngineThreadCount();
        qputenv("BREVICANTO_ENGINE_THREADS", value);
        QCOMPARE(engineThreadCount(EngineWork::live), forced > 0 ? forced : live);
        QCOMPARE(engineThreadCount(EngineWork::batch), forced > 0 ? forced : batch);
        QCOMPARE(sharedEngineThreadCount(), forced > 0 ? forced : shared);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestEngineThreads)
#include "TestEngineThreads.moc"
