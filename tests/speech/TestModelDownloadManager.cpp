/*
 * Runs the download manager against a test hub server and checks what lands on disk, which
 * statuses are published and which requests the hub saw. init() gives each test a fresh data home
 * and hub, the serve helpers register generated bytes there, and makeManager() points a manager at
 * that hub. Downloads advance on this thread's event loop, so a test starts one, spins the loop in
 * waitFor() until a status kind appears, then compares files, markers and request counts. Served
 * files can be told to fail, stop short, run slowly or list a false digest, which is how the error
 * and resume paths are reached.
 */
#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include "support/ModelHubServer.h"
#include "support/TestMain.h"
#include "speech/DownloadMarker.h"
#include "speech/ModelDownloadManager.h"
#include "speech/ModelFetch.h"
#include "speech/ModelLocations.h"
#include "speech/ParakeetSherpaEngine.h"

// Lets a File be a column of a data-driven test, which stores its values by meta type. The macro
// specialises a Qt template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(ModelHubServer::File)

namespace {

using Kind = ModelDownloadStatus::Kind;
using namespace Qt::StringLiterals;

// Repeatable bytes that differ by seed. Stepping by 31 alone would repeat every 256 bytes; the `i
// >> 7` term shifts each stretch, so byte 256 is seed + 2 instead of seed again. A block lost or
// written twice while a download is resumed therefore shows up in a comparison.
QByteArray payload(int size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 31 + (i >> 7));
    return bytes;
}

// A file that is missing or cannot be opened reads as empty, so comparing it with a non-empty
// payload fails the test cleanly.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every status the manager published for one model, in order.
struct StatusLog
{
    // The connected lambda keeps this log's address, so a log must not be copied or moved while in
    // use and has to outlive the statuses it listens for. It records from its construction on:
    // create it before download() to catch the first status.
    explicit StatusLog(ModelDownloadManager &manager, DownloadableModel model)
    {
        QObject::connect(&manager, &ModelDownloadManager::statusChanged, &manager,
                         [this, model](DownloadableModel changed, const ModelDownloadStatus &status) {
                             // The signal is shared by all models, so statuses of the others are
                             // dropped here.
                             if (changed == model)
                                 statuses.append(status);
                         });
    }
    QList<ModelDownloadStatus> statuses;
};

} // namespace

// QTest runs every private slot as a test, with init() before and cleanup() after it, and again
// for each row of a data-driven one. A slot ending in `_data` supplies the rows for the test of
// the same name.
class TestModelDownloadManager : public QObject
{
    Q_OBJECT

private:
    // Deletes its folder when reset, so no model file of one test is found by the next.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<ModelHubServer> m_hub;
    // The file the Whisper tests serve and count requests for, as the model's own list names it.
    HubFile m_whisper;
    QByteArray m_whisperBytes;

    // Callers pass only how the hub should behave; whatever content they set is replaced with
    // m_whisperBytes, which the tests later compare with the installed file.
    void serveWhisper(ModelHubServer::File file = {})
    {
        file.content = m_whisperBytes;
        m_hub->addFile(m_whisper.repository(), m_whisper.fileName, file);
    }

    // The sizes differ, 40,000 and 65,000 bytes, so the two files cannot be mistaken for each
    // other; a test relies on the second figure.
    void serveDiarization()
    {
        const QList<HubFile> files = ModelLocations::filesOf(DownloadableModel::diarization);
        for (int i = 0; i < files.size(); ++i)
            m_hub->addFile(files[i].repository(), files[i].fileName, {payload(40'000 + i * 25'000, char(i))});
    }

    // The four files of the Parakeet folder, the joiner answered with `joinerStatus`.
    QList<QByteArray> serveParakeet(int joinerStatus = 0)
    {
        // Filled in the order of filesOf(), so callers can match contents[i] with files[i].
        QList<QByteArray> contents;
        const QList<HubFile> files = ModelLocations::filesOf(DownloadableModel::parakeet);
        for (int i = 0; i < files.size(); ++i) {
            // Sizes run 30,000, 41,000, 52,000 and 63,000, with seeds 'e' to 'h', so swapped files
            // would differ in both length and bytes.
            contents.append(payload(30'000 + i * 11'000, char('e' + i)));
            const bool joiner = files[i].fileName == QLatin1String("joiner.int8.onnx");
            // As on the hub: the token list is a plain git file, checked by its blob id.
            const bool small = files[i].fileName == QLatin1String("tokens.txt");
            m_hub->addFile(files[i].repository(), files[i].fileName,
                           {.content = contents.constLast(),
                            .listing = small ? ModelHubServer::File::Listing::gitBlob : ModelHubServer::File::Listing::lfs,
                            .failStatus = joiner ? joinerStatus : 0});
        }
        return contents;
    }

    // The endpoint set here replaces the one the constructor takes from the environment, and must
    // be in place before the first download.
    std::unique_ptr<ModelDownloadManager> makeManager()
    {
        auto manager = std::make_unique<ModelDownloadManager>();
        manager->setHubEndpoint(m_hub->url());
        return manager;
    }

    // Spins the event loop, which the downloads need, until the status has this kind; gives false
    // after 15 seconds. It returns at once if the kind already holds, so it proves a change only
    // when the status was something else before.
    static bool waitFor(ModelDownloadManager &manager, DownloadableModel model, Kind kind)
    {
        return QTest::qWaitFor([&] { return manager.status(model).kind() == kind; }, 15'000);
    }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        // Set before any model path is asked for, since the paths are built from this variable.
        qputenv("XDG_DATA_HOME", m_home->path().toUtf8());
        m_hub = std::make_unique<ModelHubServer>();
        m_whisper = ModelLocations::filesOf(DownloadableModel::whisper).constFirst();
        // The truncation tests count on this size: 100,000 and 120,000 both fall well inside it.
        m_whisperBytes = payload(300'000, 'w');
    }

    void cleanup()
    {
        // Otherwise a later test that builds a manager would start from an address meant for this
        // one.
        qunsetenv("HF_ENDPOINT");
        m_hub.reset();
        m_home.reset();
    }

    // Spells the paths out instead of deriving them, because a changed layout would leave models
    // already on a user's disk unfound.
    void modelsLiveUnderTheCacheRoot()
    {
        const QString root = ModelDownloadManager::modelCacheRoot();
        QCOMPARE(root, m_home->path() + QStringLiteral("/app.brevicanto.Brevicanto/huggingface"));
        QCOMPARE(ModelLocations::segmentationModelPath(),
                 root + QStringLiteral("/models/csukuangfj/sherpa-onnx-pyannote-segmentation-3-0/model.onnx"));
        QVERIFY(ModelLocations::whisperModelPath().startsWith(root + QStringLiteral("/models/")));

        // The Parakeet model is a folder holding exactly the files its engine opens.
        const QString parakeet = ModelLocations::parakeetModelFolder();
        QCOMPARE(parakeet, root + QStringLiteral("/models/csukuangfj/sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8"));
        QStringList fetched;
        for (const HubFile &file : ModelLocations::filesOf(DownloadableModel::parakeet)) {
            QCOMPARE(ModelLocations::localPath(file), parakeet + QLatin1Char('/') + file.fileName);
            fetched.append(file.fileName);
        }
        // Compares order as well as names, so the download list and the engine's list have to be
        // changed together.
        QCOMPARE(fetched, ParakeetSherpaEngine::modelFileNames());
    }

    void theHubAddressComesFromTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QString>("expected");
        const QString hub = QStringLiteral("https://huggingface.co");
        // A null array stands for "variable not set" and is told apart from the blank row by
        // isNull(); the blank one really is put into the environment.
        QTest::newRow("unset") << QByteArray() << hub;
        QTest::newRow("blank") << QByteArray("  ") << hub;
        QTest::newRow("loopback") << QByteArray("http://127.0.0.1:8731") << QStringLiteral("http://127.0.0.1:8731");
        // Surrounding spaces are dropped, while the path and its trailing slash are kept.
        QTest::newRow("mirror with a path") << QByteArray(" https://mirror.example.org/hub/ ")
                                            << QStringLiteral("https://mirror.example.org/hub/");
        // Values that are not a full http or https address with a host fall back to the default
        // hub instead of failing.
        QTest::newRow("no scheme") << QByteArray("mirror.example.org") << hub;
        QTest::newRow("other scheme") << QByteArray("ftp://mirror.example.org") << hub;
        QTest::newRow("no host") << QByteArray("http://") << hub;
    }

    void theHubAddressComesFromTheEnvironment()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QString, expected);
        if (variable.isNull())
            qunsetenv("HF_ENDPOINT");
        else
            qputenv("HF_ENDPOINT", variable);
        QCOMPARE(ModelLocations::hubEndpoint(), QUrl(expected));
        // The temporary manager is built after the variable is set, as the constructor is what
        // reads it.
        QCOMPARE(ModelDownloadManager().hubEndpoint(), QUrl(expected));
    }

    void aManagerFetchesFromTheHubNamedInTheEnvironment()
    {
        serveWhisper();
        // The added slash checks that an endpoint ending in one still leads to the right file
        // addresses.
        qputenv("HF_ENDPOINT", (m_hub->url().toString() + QLatin1Char('/')).toUtf8());
        ModelDownloadManager manager; // nothing set by hand
        manager.download(DownloadableModel::whisper);
        QVERIFY(waitFor(manager, DownloadableModel::whisper, Kind::downloaded));
        QCOMPARE(readAll(ModelLocations::whisperModelPath()), m_whisperBytes);
        QCOMPARE(m_hub->fileRequestCount(m_whisper.fileName), 1);
        // Every request follows redirects and asks for its body as it is,
        // the listing's too: Qt 6.4 crashed now and then decoding a redirect's body.
        QVERIFY(!m_hub->requests().isEmpty());
        for (const ModelHubServer::Request &request : m_hub->requests())
            QCOMPARE(request.acceptEncoding, QByteArray("identity"));
    }

    // A new manager claims nothing about the disk. refreshAll() only queues the checks, so the
    // status stays at checking until waitFor() lets the loop run; with an empty home each model
    // then ends as notDownloaded.
    void constructionChecksThenRefreshReadsTheDisk()
    {
        auto manager = makeManager();
        for (DownloadableModel model : DownloadableModels::all)
            QCOMPARE(manager->status(model).kind(), Kind::checking);

        manager->refreshAll();
        QCOMPARE(manager->status(DownloadableModel::whisper).kind(), Kind::checking); // checks run from the loop
        for (DownloadableModel model : DownloadableModels::all)
            QVERIFY(waitFor(*manager, model, Kind::notDownloaded));
    }

    void downloadReportsMonotoneProgressThenInstallsTheFile()
    {
        // The delay spreads the body out, so that fractions between 0 and 1 are published too.
        serveWhisper({.throttleMs = 2});
        auto manager = makeManager();
        StatusLog log(*manager, DownloadableModel::whisper);

        manager->download(DownloadableModel::whisper);
        // download() sets this status before it returns, without a turn of the event loop, which
        // is why the log had to be connected first.
        QCOMPARE(manager->status(DownloadableModel::whisper), ModelDownloadStatus::downloading(0.0));
        QVERIFY(waitFor(*manager, DownloadableModel::whisper, Kind::downloaded));

        QVERIFY(log.statuses.size() >= 4); // 0, some fractions, 1, downloaded
        QCOMPARE(log.statuses.constFirst(), ModelDownloadStatus::downloading(0.0));
        QCOMPARE(log.statuses.constLast(), ModelDownloadStatus::downloaded());
        double last = 0.0;
        // Stops one short of the end: the last entry is the downloaded status, and everything
        // before it must be downloading.
        for (int i = 0; i + 1 < log.statuses.size(); ++i) {
            QCOMPARE(log.statuses[i].kind(), Kind::downloading);
            QVERIFY2(log.statuses[i].progress() >= last, "progress went backwards");
            last = log.statuses[i].progress();
        }
        // Full progress is published as a step of its own before the status turns to downloaded.
        QCOMPARE(last, 1.0);

        const QString path = ModelLocations::whisperModelPath();
        QCOMPARE(readAll(path), m_whisperBytes);
        // The bytes are collected under the partial path; once installed, only the finished file
        // may remain.
        QVERIFY(!QFile::exists(DownloadMarker::partialPath(path)));
        QVERIFY(ModelLocations::isModelPresent(DownloadableModel::whisper));
        QVERIFY(!manager->isDownloadRegistered(DownloadableModel::whisper));
    }

    // Both files count towards a single fraction. If the second file started again from 0, the
    // check that progress never falls would fail there.
    void diarizationFetchesBothFilesWithOneProgress()
    {
        serveDiarization();
        auto manager = makeManager();
        StatusLog log(*manager, DownloadableModel::diarization);
        manager->download(DownloadableModel::diarization);
        QVERIFY(waitFor(*manager, DownloadableModel::diarization, Kind::downloaded));

        double last = 0.0;
        for (const ModelDownloadStatus &status : std::as_const(log.statuses)) {
            if (status.kind() != Kind::downloading)
                continue;
            QVERIFY(status.progress() >= last && status.progress() <= 1.0);
            last = status.progress();
        }
        QCOMPARE(last, 1.0);
        QVERIFY(ModelLocations::isModelPresent(DownloadableModel::diarization));
        // The second file served: 40,000 + 1 * 25,000 bytes.
        QCOMPARE(QFile(ModelLocations::speakerEmbeddingModelPath()).size(), 65'000);
    }

    // A model of several files in one folder is there only with every file
    // complete: a failed file leaves it absent, the next download fetches just
    // that file, and any file damaged later makes the folder absent again.
    void aFolderModelIsPresentOnlyWithEveryFileComplete()
    {
        // Only the joiner fails; the other files are served normally and should be kept.
        const QList<QByteArray> contents = serveParakeet(404);
        const QList<HubFile> files = ModelLocations::filesOf(DownloadableModel::parakeet);
        const QString folder = ModelLocations::parakeetModelFolder();
        auto manager = makeManager();
        // Has to be announced before the download starts. It works both ways: the message no
        // longer counts as unexpected, and the test fails if it is never logged.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Download failed for Parakeet")));
        manager->download(DownloadableModel::parakeet);
        QVERIFY(waitFor(*manager, DownloadableModel::parakeet, Kind::error));
        QVERIFY(DownloadMarker::isComplete(ModelLocations::localPath(files.constFirst())));
        QVERIFY(!ModelLocations::isModelPresent(DownloadableModel::parakeet));
        QVERIFY(!ModelFetch::isAt(DownloadableModel::parakeet, folder));

        // A default File takes the fault away and leaves the served content as it was, as the
        // comparisons below confirm.
        for (const HubFile &file : files)
            m_hub->updateFile(file.repository(), file.fileName, {});
        manager->download(DownloadableModel::parakeet);
        QVERIFY(waitFor(*manager, DownloadableModel::parakeet, Kind::downloaded));
        for (int i = 0; i < files.size(); ++i) {
            QCOMPARE(readAll(ModelLocations::localPath(files[i])), contents[i]);
            const bool joiner = files[i].fileName == QLatin1String("joiner.int8.onnx");
            // The joiner is asked for twice, once for the 404 and once for the real body. A count
            // of 1 for the others shows that the second download kept what the first had
            // completed.
            QCOMPARE(m_hub->fileRequestCount(files[i].fileName), joiner ? 2 : 1);
        }
        QVERIFY(ModelLocations::isModelPresent(DownloadableModel::parakeet));
        QVERIFY(ModelFetch::isAt(DownloadableModel::parakeet, folder));

        // Cuts the 63,000-byte file to 100 bytes and leaves its marker alone, so a marker that
        // merely exists must not be enough for presence.
        QVERIFY(QFile(ModelLocations::localPath(files.constLast())).resize(100));
        QVERIFY(!ModelLocations::isModelPresent(DownloadableModel::parakeet));
        QVERIFY(!ModelFetch::isAt(DownloadableModel::parakeet, folder));
        manager->refreshAll();
        QVERIFY(waitFor(*manager, DownloadableModel::parakeet, Kind::notDownloaded));
    }

    // What an engine does when its model is missing: from a worker thread,
    // through the shared manager. A folder with one file gone is fetched again
    // (that file only); a complete one is used without asking the hub.
    void anEngineFetchesAFolderModelThroughTheSharedManager()
    {
        const QList<QByteArray> contents = serveParakeet();
        const QList<HubFile> files = ModelLocations::filesOf(DownloadableModel::parakeet);
        const QString folder = ModelLocations::parakeetModelFolder();
        // The shared manager is one object for the whole process, not made by makeManager(), so it
        // has to be pointed at this test's hub by hand.
        ModelDownloadManager::shared().setHubEndpoint(m_hub->url());
        // Gives back the answer of ensureDownloaded(): empty for success, otherwise a text that
        // shows up in the failed comparison. The worker takes its own copy of the folder, because
        // it may still be running when the wait gives up after 60 seconds.
        const auto fetch = [&] {
            QFuture<QString> result = QtConcurrent::run([folder] {
                return ModelFetch::ensureDownloaded(DownloadableModel::parakeet, folder, {});
            });
            // The download runs on this thread's event loop: wait without blocking it.
            return QTest::qWaitFor([&] { return result.isFinished(); }, 60'000) ? result.result()
                                                                                  : QStringLiteral("still waiting");
        };

        QCOMPARE(fetch(), QString());
        for (int i = 0; i < files.size(); ++i)
            QCOMPARE(readAll(ModelLocations::localPath(files[i])), contents[i]);

        // The file goes but its marker stays, so a marker without its file has to count as
        // missing.
        const HubFile &decoder = files.at(1);
        QVERIFY(QFile::remove(ModelLocations::localPath(decoder)));
        QCOMPARE(fetch(), QString());
        QCOMPARE(readAll(ModelLocations::localPath(decoder)), contents.at(1));
        for (const HubFile &file : files)
            QCOMPARE(m_hub->fileRequestCount(file.fileName), file.fileName == decoder.fileName ? 2 : 1);

        const qsizetype asked = m_hub->requests().size();
        // Called directly on this thread, which works only because the folder is complete: a
        // download would need the event loop that this call is holding up. The unchanged request
        // count shows that not even the listing was read.
        QCOMPARE(ModelFetch::ensureDownloaded(DownloadableModel::parakeet, folder, {}), QString());
        QCOMPARE(m_hub->requests().size(), asked);
    }

    // Each failure, a lying hub's included, leaves nothing installed and says why.
    void failuresShowAsErrorAndNeverAsPresent_data()
    {
        using Listing = ModelHubServer::File::Listing;
        // QTest calls the data function before init(), when this test has neither hub nor bytes,
        // so the rows describe behaviour only.
        QTest::addColumn<ModelHubServer::File>("served"); // content filled in by the test
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("fetched"); // whether the file itself is asked for
        QTest::addColumn<QString>("expected");
        QTest::newRow("file 404") << ModelHubServer::File{.failStatus = 404} << true << true << u"404"_s;
        QTest::newRow("truncated body") << ModelHubServer::File{.truncateAfter = 100'000} << true << true
                                        << u"interrupted after 100000 of 300000 bytes"_s;
        // Has the 64 characters of a real SHA-256 in hex, so it is the comparison with the
        // received bytes that fails, not the form of the digest. The 40 characters of the git row
        // do the same for a blob id.
        QTest::newRow("wrong SHA-256") << ModelHubServer::File{.listedDigest = QByteArray(64, 'a')} << true << true
                                       << u"damaged"_s;
        QTest::newRow("wrong git blob id")
            << ModelHubServer::File{.listing = Listing::gitBlob, .listedDigest = QByteArray(40, 'b')} << true << true
            << u"damaged"_s;
        // In this row and the next the listing alone is reason to refuse, so the file must never
        // be asked for.
        QTest::newRow("no digest listed") << ModelHubServer::File{.listing = Listing::noDigest} << true << false
                                          << u"The model hub lists no checksum for ggml-large-v3-turbo-q5_0.bin, so "
                                             "the download could not be checked. Nothing was downloaded."_s;
        // 20 GiB, or 21,474,836,480 bytes. The qint64 is needed because the product does not fit
        // in an int.
        QTest::newRow("huge size") << ModelHubServer::File{.listedSize = 20 * (qint64(1) << 30)} << true << false
                                   << u"more than it can be (at most "_s;
        QTest::newRow("repository missing") << ModelHubServer::File{} << false << false
                                            << u"The model hub answered 404 Not Found when asked for this model's files."_s;
    }

    void failuresShowAsErrorAndNeverAsPresent()
    {
        QFETCH(ModelHubServer::File, served);
        QFETCH(bool, listed);
        QFETCH(bool, fetched);
        QFETCH(QString, expected);
        // Without this call the hub knows no such repository, which is the "repository missing"
        // row.
        if (listed)
            serveWhisper(served);

        auto manager = makeManager();
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Download failed for Whisper")));
        manager->download(DownloadableModel::whisper);
        QVERIFY(waitFor(*manager, DownloadableModel::whisper, Kind::error));
        QVERIFY2(manager->status(DownloadableModel::whisper).errorDescription().contains(expected),
                 qPrintable(manager->status(DownloadableModel::whisper).errorDescription()));
        // Said in words: the hub's repository name means nothing to the person reading it.
        QVERIFY(!manager->status(DownloadableModel::whisper).errorDescription().contains(m_whisper.repository()));
        QVERIFY(!QFile::exists(ModelLocations::whisperModelPath()));
        QVERIFY(!DownloadMarker::isComplete(ModelLocations::whisperModelPath()));
        QVERIFY(!ModelLocations::isModelPresent(DownloadableModel::whisper));
        QVERIFY(!manager->isDownloadRegistered(DownloadableModel::whisper));
        // Only whether the file was asked for is fixed here, not how often.
        QCOMPARE(m_hub->fileRequestCount(m_whisper.fileName) > 0, fetched);
        // Rows that do fetch may leave a partial file for a later resume, so only the refused ones
        // are held to leaving none.
        if (!fetched)
            QVERIFY(!QFile::exists(DownloadMarker::partialPath(ModelLocations::whisperModelPath())));

        // An error lasts only until the next look at the disk. A partial file left behind does not
        // count as a model, so the result is notDownloaded.
        manager->refreshAll();
        QVERIFY(waitFor(*manager, DownloadableModel::whisper, Kind::notDownloaded));
    }

    // No hub to be reached: the reason names the hub, not its address or the model's repository.
    void aHubOutOfReachIsSaidInWords()
    {
        // Listening and closing again yields a port number nobody answers on, so the connection is
        // refused at once instead of running into a timeout.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        ModelDownloadManager manager;
        manager.setHubEndpoint(QUrl(u"http://127.0.0.1:%1"_s.arg(port)));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Download failed for Parakeet")));
        manager.download(DownloadableModel::parakeet);
        QVERIFY(waitFor(manager, DownloadableModel::parakeet, Kind::error));
        // Compared as a whole, not with contains(), so that an address or repository name slipping
        // into the text would fail.
        QCOMPARE(manager.status(DownloadableModel::parakeet).errorDescription(),
                 u"Could not reach the model hub: Connection refused"_s);
    }

    void anInterruptedDownloadResumesWhereItStopped()
    {
        serveWhisper({.truncateAfter = 120'000});
        auto manager = makeManager();
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Download failed")));
        manager->download(DownloadableModel::whisper);
        QVERIFY(waitFor(*manager, DownloadableModel::whisper, Kind::error));
        const QString part = DownloadMarker::partialPath(ModelLocations::whisperModelPath());
        // The bytes received before the break are kept; the resume below starts from this size.
        QCOMPARE(QFile(part).size(), 120'000);

        m_hub->updateFile(m_whisper.repository(), m_whisper.fileName, {});
        manager->download(DownloadableModel::whisper);
        QVERIFY(waitFor(*manager, DownloadableModel::whisper, Kind::downloaded));
        // Bytes 0 to 119,999 are on disk, so the request starts at 120,000 and leaves the end open
        // for the remaining 180,000. The file is the last thing asked for, after the listing.
        QCOMPARE(m_hub->requests().constLast().range, QByteArray("bytes=120000-"));
        QCOMPARE(readAll(ModelLocations::whisperModelPath()), m_whisperBytes);
    }

    void cancelStopsTheDownloadAndIgnoresItsLateReports()
    {
        // Slow enough that the download is still under way when it is cancelled.
        serveWhisper({.throttleMs = 20});
        auto manager = makeManager();
        manager->download(DownloadableModel::whisper);
        // Waits for real progress, not just the downloading status, so that there are bytes on
        // disk for the second half of the test to resume from.
        QVERIFY(QTest::qWaitFor([&] {
            const auto status = manager->status(DownloadableModel::whisper);
            return status.kind() == Kind::downloading && status.progress() > 0.0;
        }));
        // Created only now, so that the earlier progress is not counted and the cancel is the
        // first entry.
        StatusLog log(*manager, DownloadableModel::whisper);
        manager->cancel(DownloadableModel::whisper);
        QCOMPARE(manager->status(DownloadableModel::whisper).kind(), Kind::notDownloaded);
        // Keeps the loop running, so that a report still queued from the cancelled download would
        // arrive and be logged.
        QTest::qWait(300);
        QCOMPARE(log.statuses.size(), 1); // only the cancel itself
        QVERIFY(!ModelLocations::isModelPresent(DownloadableModel::whisper));

        // A new download right after the cancel resumes the partial file and is
        // the only one that decides the status.
        m_hub->updateFile(m_whisper.repository(), m_whisper.fileName, {});
        manager->download(DownloadableModel::whisper);
        QVERIFY(waitFor(*manager, DownloadableModel::whisper, Kind::downloaded));
        // Only the prefix is checked, since how far the first download got depends on timing.
        QVERIFY(m_hub->requests().constLast().range.startsWith("bytes="));
        QCOMPARE(readAll(ModelLocations::whisperModelPath()), m_whisperBytes);
        // A last chance for the cancelled download to overwrite the status of the new one.
        QTest::qWait(100);
        QCOMPARE(log.statuses.constLast(), ModelDownloadStatus::downloaded());
    }

    // The status leaves checking straight away, with no download to stop and no turn of the event
    // loop.
    void cancelWithoutADownloadStillSetsNotDownloaded()
    {
        auto manager = makeManager();
        manager->cancel(DownloadableModel::parakeet);
        QCOMPARE(manager->status(DownloadableModel::parakeet).kind(), Kind::notDownloaded);
    }

    void aSecondDownloadNeverFetchesTwice()
    {
        serveWhisper({.throttleMs = 5});
        auto manager = makeManager();
        manager->download(DownloadableModel::whisper);
        // Forces a status that the second download() would visibly change to downloading if it
        // were accepted. What holds it back is the registration, not the status, and the first
        // download still runs to its end.
        manager->setStatus(DownloadableModel::whisper, ModelDownloadStatus::notDownloaded());
        manager->download(DownloadableModel::whisper); // registered: changes nothing
        QCOMPARE(manager->status(DownloadableModel::whisper).kind(), Kind::notDownloaded);
        QVERIFY(waitFor(*manager, DownloadableModel::whisper, Kind::downloaded));
        QCOMPARE(m_hub->fileRequestCount(m_whisper.fileName), 1);

        // Already complete on disk: the next download only reads the listing.
        manager->download(DownloadableModel::whisper);
        QVERIFY(waitFor(*manager, DownloadableModel::whisper, Kind::downloaded));
        QCOMPARE(m_hub->fileRequestCount(m_whisper.fileName), 1);
    }

    void aDamagedFileIsNotPresent_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("truncated") << QStringLiteral("truncate");
        QTest::newRow("grown") << QStringLiteral("append");
        QTest::newRow("marker missing") << QStringLiteral("marker");
    }

    // Presence needs both the marker and a file of the right length. The rows break one or the
    // other: 1,000 bytes instead of 300,000, four bytes too many, or the correct file with its
    // marker gone.
    void aDamagedFileIsNotPresent()
    {
        QFETCH(QString, damage);
        serveWhisper();
        auto manager = makeManager();
        manager->download(DownloadableModel::whisper);
        QVERIFY(waitFor(*manager, DownloadableModel::whisper, Kind::downloaded));

        const QString path = ModelLocations::whisperModelPath();
        QFile file(path);
        if (damage == QLatin1String("truncate"))
            QVERIFY(file.resize(1000));
        else if (damage == QLatin1String("append")) {
            QVERIFY(file.open(QIODevice::Append));
            file.write("tail");
            file.close();
        } else
            QVERIFY(QFile::remove(DownloadMarker::markerPath(path)));

        manager->refreshAll();
        QVERIFY(waitFor(*manager, DownloadableModel::whisper, Kind::notDownloaded));
    }

    void deleteRemovesOnlyFetchedFiles()
    {
        serveDiarization();
        auto manager = makeManager();
        manager->download(DownloadableModel::diarization);
        QVERIFY(waitFor(*manager, DownloadableModel::diarization, Kind::downloaded));
        // A file the manager did not fetch, placed beside one that it did. An empty one will do,
        // as only its survival is checked.
        const QString foreign = QFileInfo(ModelLocations::segmentationModelPath()).absolutePath() + QStringLiteral("/notes.txt");
        QFile other(foreign);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();

        manager->deleteModel(DownloadableModel::diarization);
        QVERIFY(!QFile::exists(ModelLocations::segmentationModelPath()));
        QVERIFY(!QFile::exists(ModelLocations::speakerEmbeddingModelPath()));
        // This folder held nothing else, so it goes with its file; the segmentation folder has to
        // stay because of the note in it.
        QVERIFY(!QFileInfo::exists(QFileInfo(ModelLocations::speakerEmbeddingModelPath()).absolutePath()));
        QVERIFY(QFile::exists(foreign));
        QCOMPARE(manager->status(DownloadableModel::diarization).kind(), Kind::downloaded); // delete leaves the status
        QVERIFY(!ModelLocations::isModelPresent(DownloadableModel::diarization));
    }

    void ensureDiarizationModelFollowsTheSetting()
    {
        serveDiarization();
        auto manager = makeManager();
        bool enabled = false;
        // The check captures the variable by reference and is asked on each call, so flipping
        // `enabled` later takes effect without setting it again.
        manager->setDiarizationEnabledCheck([&] { return enabled; });
        manager->ensureDiarizationModel();
        // With the setting off the call leaves even the status untouched.
        QCOMPARE(manager->status(DownloadableModel::diarization).kind(), Kind::checking);
        QVERIFY(!manager->isDownloadRegistered(DownloadableModel::diarization));

        enabled = true;
        manager->ensureDiarizationModel();
        // Registered before the event loop has run, so a second call made right away would find
        // the download already there.
        QVERIFY(manager->isDownloadRegistered(DownloadableModel::diarization));
        QVERIFY(waitFor(*manager, DownloadableModel::diarization, Kind::downloaded));

        // Makes the status disagree with the complete files on disk; ensureDiarizationModel() has
        // to go by the disk and correct it.
        manager->setStatus(DownloadableModel::diarization, ModelDownloadStatus::notDownloaded());
        manager->ensureDiarizationModel(); // present: no download, just the status
        QVERIFY(!manager->isDownloadRegistered(DownloadableModel::diarization));
        QCOMPARE(manager->status(DownloadableModel::diarization).kind(), Kind::downloaded);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestModelDownloadManager)
#include "TestModelDownloadManager.moc"
