/*
 * Takes the language model's file through the stages of a download in a temporary data home and
 * checks the reported readiness after each: notEnabled with nothing on disk, modelNotReady for a
 * partial or unmarked file, available once the marker is written.
 */
#include <QtTest>

#include "speech/DownloadMarker.h"
#include "speech/ModelLocations.h"
#include "speech/OnDeviceLanguageModel.h"
#include "support/TestMain.h"

using Status = LanguageModelAvailability::Status;

// Which reason the on-device model gives the user, from what is on disk.
class TestOnDeviceModelReadiness : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readinessFollowsTheDownload()
    {
        QTemporaryDir home;
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        const QString path = ModelLocations::languageModelPath();
        QVERIFY(path.startsWith(home.path()));
        QCOMPARE(OnDeviceLanguageModel::readiness(), Status::notEnabled);

        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile partial(DownloadMarker::partialPath(path));
        QVERIFY(partial.open(QIODevice::WriteOnly));
        partial.write("half");
        partial.close();
        QCOMPARE(OnDeviceLanguageModel::readiness(), Status::modelNotReady);

        QVERIFY(partial.rename(path));
        QCOMPARE(OnDeviceLanguageModel::readiness(), Status::modelNotReady); // no completion marker yet
        // The size 4 matches the bytes of "half". The digest is well formed but not that of the
        // file, so readiness goes by the marker without hashing the content.
        QVERIFY(DownloadMarker::writeMarker(path, 4, QByteArray(64, 'a')));
        QCOMPARE(OnDeviceLanguageModel::readiness(), Status::available);
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestOnDeviceModelReadiness)
#include "TestOnDeviceModelReadiness.moc"
