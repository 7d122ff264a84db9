#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/PulseCapture.h"
#include "support/TestAudioFiles.h"
#include "support/TestMain.h"
#include "support/TestPulse.h"
#include "support/TestServices.h"

namespace {

// How often the sound-server threads of this process have gone to sleep after
// being woken (the voluntary context switches of every libpulse main-loop
// thread; a busy machine preempting a thread that runs anyway is no wake-up).
qint64 soundThreadWakeups()
{
    qint64 wakeups = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "threaded-ml")
            continue;
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                wakeups += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return wakeups;
}

} // namespace

// The capture's connection to the sound server over its lifetime.
class TestPulseCapture : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { REQUIRE_PULSE(); }

    // Once let go, nothing of the capture wakes the program, while a player
    // plays and outputs come and go; it connects again afterwards.
    void aCaptureLetGoNeverWakes()
    {
        QTemporaryDir dir;
        PulseCapture capture;
        QCOMPARE(capture.connect(), 0);
        capture.setEventHandler([](PulseCapture::Event) {});
        QVERIFY(!capture.monitorOfSink(QLatin1String(TestServices::kDefaultSink)).isEmpty());
        capture.disconnect();
        QVERIFY(!capture.isConnected());

        // The loop's thread may still be on its way to sleep after the disconnect.
        qint64 before = soundThreadWakeups();
        for (int settled = 0, looks = 0; settled < 3 && looks < 100; ++looks) {
            QTest::qWait(50);
            const qint64 now = soundThreadWakeups();
            settled = now == before ? settled + 1 : 0;
            before = now;
        }
        TestPulse::TonePlayer tones(dir.path());
        QProcess *player = tones.play(TestServices::kDefaultSink, 440.0, 2.0);
        // The output comes and goes once the tone plays: WirePlumber can leave
        // a stream that appears while an output is made and removed unlinked
        // for good, and the tone would never end.
        QVERIFY(TestPulse::playsOnAnOutput(player->processId()));
        QString module;
        QVERIFY(TestPulse::pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=while_let_go")}, &module));
        QVERIFY(TestPulse::pactl({QStringLiteral("unload-module"), module}));
        QVERIFY(TestPulse::TonePlayer::played(player, 20000));
        QCOMPARE(soundThreadWakeups(), before);

        QCOMPARE(capture.connect(), 0);
        QCOMPARE(capture.defaultSinkName(), QLatin1String(TestServices::kDefaultSink));
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestPulseCapture)
#include "TestPulseCapture.moc"
