#include <QtTest>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "platform/WriterFirstSharedMutex.h"
#include "support/TestMain.h"

// Readers share the mutex; a writer waits only for the readers already
// inside: one that comes while it waits goes after it, so readers that keep
// overlapping cannot keep a writer out.
class TestWriterFirstSharedMutex : public QObject {
    Q_OBJECT

    // Whether a reader would get in now (and leaves again at once).
    static bool readerGetsIn(WriterFirstSharedMutex &mutex)
    {
        if (!mutex.try_lock_shared())
            return false;
        mutex.unlock_shared();
        return true;
    }

private Q_SLOTS:
    void aWaitingWriterGoesBeforeLaterReaders()
    {
        WriterFirstSharedMutex mutex;
        std::shared_lock first(mutex);
        QVERIFY(readerGetsIn(mutex)); // readers share it

        std::atomic_bool written{false};
        std::atomic_bool sawWriterDone{false};
        std::atomic_bool entered{false};
        std::thread writer([&] {
            std::unique_lock guard(mutex);
            written = true;
        });
        std::thread later;
        const auto joined = qScopeGuard([&] {
            if (first.owns_lock())
                first.unlock();
            if (writer.joinable())
                writer.join();
            if (later.joinable())
                later.join();
        });
        // Once the writer waits, later readers wait behind it.
        QVERIFY(QTest::qWaitFor([&] { return !readerGetsIn(mutex); }, 60000));
        QVERIFY(!written); // the reader inside still holds it
        later = std::thread([&] {
            std::shared_lock guard(mutex);
            sawWriterDone = written.load();
            entered = true;
        });
        first.unlock();
        writer.join();
        later.join();
        QVERIFY(entered);
        QVERIFY(sawWriterDone);
        QVERIFY(readerGetsIn(mutex));
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestWriterFirstSharedMutex)
#include "TestWriterFirstSharedMutex.moc"
