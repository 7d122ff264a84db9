#include <QTest>
#include <QThread>

#include <sched.h>

#include "speech/EngineThreads.h"

// How engine runs share the machine: live decoding a small share of its own,
// batch decoding the physical cores left, never none.
class TestEngineThreads : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { qunsetenv("BREVICANTO_ENGINE_THREADS"); }
    void cleanup() { qunsetenv("BREVICANTO_ENGINE_THREADS"); }

    void liveAndBatchShareThePhysicalCores()
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        QCOMPARE(sched_getaffinity(0, sizeof allowed, &allowed), 0);
        const int cores = physicalCoreCount();
        QVERIFY(cores >= 1);
        QVERIFY2(cores <= CPU_COUNT(&allowed), qPrintable(QString::number(cores)));

        const int live = engineThreadCount(EngineWork::live);
        const int batch = engineThreadCount(EngineWork::batch);
        QCOMPARE(live, std::min(kLiveEngineThreads, cores));
        QVERIFY(batch >= 1 && batch <= 8);
        // Side by side they never ask for more threads than there are cores,
        // unless the cores are too few to give both one of their own.
        if (cores > kLiveEngineThreads)
            QVERIFY2(live + batch <= cores, qPrintable(QStringLiteral("%1 + %2 > %3").arg(live).arg(batch).arg(cores)));
        QCOMPARE(engineThreadCount(), batch);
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
        const int live = engineThreadCount(EngineWork::live);
        const int batch = engineThreadCount(EngineWork::batch);
        qputenv("BREVICANTO_ENGINE_THREADS", value);
        QCOMPARE(engineThreadCount(EngineWork::live), forced > 0 ? forced : live);
        QCOMPARE(engineThreadCount(EngineWork::batch), forced > 0 ? forced : batch);
    }
};

QTEST_GUILESS_MAIN(TestEngineThreads)
#include "TestEngineThreads.moc"
