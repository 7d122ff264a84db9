#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

#include "model/DurableJSON.h"
#include "model/DurableJSONNotifier.h"
#include "model/DurableJSONQueue.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {

// A record whose encoding the test can count and hold up.
struct Probe {
    int value = 0;
    static inline std::atomic<int> encoded{0};
    static inline std::atomic<QSemaphore *> gate{nullptr};

    void writeJson(JsonRecordWriter &w) const
    {
        ++encoded;
        if (QSemaphore *held = gate.load())
            held->acquire();
        w.integer("value"_L1, value);
    }
};

QList<int> valuesIn(const QString &path)
{
    QFile f(path);
    QList<int> values;
    if (!f.open(QIODevice::ReadOnly))
        return values;
    for (const QJsonValue v : QJsonDocument::fromJson(f.readAll()).array())
        values << v[u"value"_s].toInt();
    return values;
}

} // namespace

// Saves on the queue's worker: the newest state wins, nothing waits on the
// caller, callbacks only for states on disk.
class TestDurableJSONQueue : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> m_dir;

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.emplace().isValid());
        Probe::encoded = 0;
        Probe::gate = nullptr;
    }

    void theNewestStateWinsAndCallbacksComeOnceItIsWritten()
    {
        const QString path = m_dir->filePath(u"meetings.json"_s);
        QSemaphore gate;
        Probe::gate = &gate;
        QObject context;
        DurableJSONQueue queue(&context);
        QList<int> called;

        // The first save is being encoded while fifty more are asked.
        queue.save(QList<Probe>{{1}}, path, [&] { called << 1; });
        QTRY_COMPARE(Probe::encoded.load(), 1);
        for (int n = 2; n <= 51; ++n)
            queue.save(QList<Probe>{{n}, {n}}, path, [&called, n] { called << n; });
        QVERIFY(queue.hasUnsavedChanges());
        QVERIFY(called.isEmpty());
        Probe::gate = nullptr;
        gate.release();
        queue.flush();

        // Two writes: the first state and the last; every callback, in order.
        QCOMPARE(Probe::encoded.load(), 1 + 2);
        QCOMPARE(valuesIn(path), (QList<int>{51, 51}));
        QCOMPARE(called.size(), 51);
        QVERIFY(std::is_sorted(called.cbegin(), called.cend()));
        QVERIFY(!queue.hasUnsavedChanges());
    }

    void aFailedSaveIsTriedAgainUnlessTheFileIsProtected()
    {
        QObject context;
        DurableJSONQueue queue(&context);
        queue.setRetryInterval(std::chrono::milliseconds(50));
        QSignalSpy failures(DurableJSONNotifier::instance(), &DurableJSONNotifier::brevicantoDurableJSONWriteDidFail);
        QSignalSpy recoveries(DurableJSONNotifier::instance(), &DurableJSONNotifier::brevicantoDurableJSONWriteDidRecover);

        // A folder where the file should be: every write fails until it goes.
        const QString blocked = m_dir->filePath(u"folders.json"_s);
        QVERIFY(QDir().mkpath(blocked + u"/in-the-way"_s));
        bool saved = false;
        queue.save(QList<Probe>{{7}}, blocked, [&] { saved = true; });
        queue.flush();
        QVERIFY(!saved);
        QCOMPARE(failures.size(), 1);
        QVERIFY(queue.hasUnsavedChanges());
        QTRY_VERIFY(failures.size() >= 2); // retried by itself
        QVERIFY(QDir(blocked).removeRecursively());
        QTRY_VERIFY(saved);
        QCOMPARE(valuesIn(blocked), QList<int>{7});
        QCOMPARE(recoveries.size(), 1);
        QVERIFY(!queue.hasUnsavedChanges());

        // A file kept as it is gets no retries: one failure per save asked.
        const QString kept = m_dir->filePath(u"speakers.json"_s);
        DurableJSON::protectFromOverwrite(kept);
        failures.clear();
        queue.save(QList<Probe>{{8}}, kept);
        queue.flush();
        QTest::qWait(300);
        QCOMPARE(failures.size(), 1);
        QVERIFY(!QFile::exists(kept));
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestDurableJSONQueue)
#include "TestDurableJSONQueue.moc"
