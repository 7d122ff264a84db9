/*
 * Tests SoundTopology on hand-written lists of outputs, inputs and recorders, without a sound
 * server. testServices builds a base scene, each test row adds what it needs to its own copy, and
 * one query on the result is compared with the row's expectation.
 */
#include <QtTest>

#include "platform/SoundTopology.h"
#include "support/TestMain.h"

namespace {

// Stands for "no such index" in place of a monitored output or an owning module.
constexpr uint32_t kNone = SoundTopology::kNone;

// The test services' devices: two outputs, the microphone's feed (module 3)
// and the microphone remapped from its monitor (module 4).
SoundTopology testServices()
{
    // Sinks are an index and the owning module; sources an index, a name, the sink they monitor
    // and the module; recorders the source they read, the module and the process id. The default
    // input test_mic monitors nothing itself: its module 4 reads source 12, which monitors sink 2,
    // so sink 2 feeds it.
    SoundTopology t;
    t.defaultSource = "test_mic";
    t.sinks = {{0, 1}, {1, 2}, {2, 3}};
    t.sources = {{10, "test_out.monitor", 0, 1}, {11, "test_out2.monitor", 1, 2}, {12, "test_mic_feed.monitor", 2, 3},
                 {13, "test_mic", kNone, 4}};
    t.recorders = {{12, 4, {}}};
    return t;
}

} // namespace

// Which output feeds the microphone, and which playback streams carry the
// sound of others, from what the server lists.
class TestSoundTopology : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The three rows cover the ways to an answer: through a recording module (sink 2), directly
    // from a monitor (sink 1), and none.
    void microphoneFeed_data()
    {
        QTest::addColumn<QByteArray>("defaultSource");
        QTest::addColumn<uint32_t>("feed");
        QTest::newRow("a virtual input made from a monitor") << QByteArray("test_mic") << 2u;
        QTest::newRow("a monitor itself") << QByteArray("test_out2.monitor") << 1u;
        QTest::newRow("an input no output feeds") << QByteArray("alsa_input") << kNone;
    }
    void microphoneFeed()
    {
        QFETCH(QByteArray, defaultSource);
        QFETCH(uint32_t, feed);
        SoundTopology t = testServices();
        t.defaultSource = defaultSource;
        // Added for every row: an input that neither monitors a sink nor belongs to a module.
        t.sources.push_back({14, "alsa_input", kNone, kNone});
        QCOMPARE(t.microphoneFeed(), feed);
    }

    void carriers_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<uint32_t>("module");
        QTest::addColumn<QByteArray>("processId");
        QTest::addColumn<bool>("carries");
        // Module 5 is what the scene loads; process 900 a program.
        QTest::newRow("a player") << "none" << kNone << QByteArray("900") << false;
        // Module 5 owns an output in this scene and the next, which is enough for its stream to
        // carry the sound of others.
        QTest::newRow("a remapped output's stream") << "remap" << 5u << QByteArray() << true;
        QTest::newRow("a combined output's stream") << "combine" << 5u << QByteArray() << true;
        QTest::newRow("a loopback from a monitor") << "loopback monitor" << 5u << QByteArray() << true;
        QTest::newRow("a loopback from a real input") << "loopback input" << 5u << QByteArray() << false;
        QTest::newRow("a program that records a monitor") << "effects" << kNone << QByteArray("900") << true;
        QTest::newRow("a program that records a real input") << "call" << kNone << QByteArray("900") << false;
        QTest::newRow("another program than the one recording") << "effects" << kNone << QByteArray("901") << false;
        // Both identifiers are absent here, while the scene has a recorder without a module and
        // one without a process id, each reading a monitor. Two absent values must not count as a
        // match.
        QTest::newRow("a stream of no module and no known process") << "effects" << kNone << QByteArray() << false;
    }
    void carriers()
    {
        QFETCH(QString, scene);
        QFETCH(uint32_t, module);
        QFETCH(QByteArray, processId);
        QFETCH(bool, carries);
        SoundTopology t = testServices();
        // Source 14 is the real input the scenes record from; source 10, their other choice, is
        // the monitor of sink 0.
        t.sources.push_back({14, "alsa_input", kNone, kNone});
        if (scene == QLatin1String("remap") || scene == QLatin1String("combine"))
            t.sinks.push_back({3, 5});
        else if (scene == QLatin1String("loopback monitor"))
            t.recorders.push_back({10, 5, {}});
        else if (scene == QLatin1String("loopback input"))
            t.recorders.push_back({14, 5, {}});
        else if (scene == QLatin1String("effects"))
            t.recorders.push_back({10, kNone, "900"});
        else if (scene == QLatin1String("call"))
            t.recorders.push_back({14, kNone, "900"});
        QCOMPARE(t.carries(module, processId), carries);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestSoundTopology)
#include "TestSoundTopology.moc"
