#include <QFile>
#include <QtTest>

#include "speech/DownloadableModel.h"
#include "support/TestMain.h"

// The README tells people, before they run anything, what the program will
// fetch: each model's size there is the one the program shows.
class TestDownloadableModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readmeGivesTheSizesTheProgramShows()
    {
        QFile file(qEnvironmentVariable("BREVICANTO_SOURCE_DIR") + QStringLiteral("/README.md"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        // The README's lines are wrapped: a size may start one line and end the next.
        const QString readme = QString::fromUtf8(file.readAll()).simplified();
        // How the README names each model.
        const auto named = [](DownloadableModel model) {
            switch (model) {
            case DownloadableModel::whisper:
                return QStringLiteral("Whisper Large V3 Turbo");
            case DownloadableModel::parakeet:
                return QStringLiteral("Parakeet");
            case DownloadableModel::diarization:
                return QStringLiteral("the speaker models");
            case DownloadableModel::languageModel:
                break;
            }
            return QStringLiteral("a language model");
        };
        for (const DownloadableModel model : DownloadableModels::all) {
            const QString size = DownloadableModels::facts(model).size.toString();
            QVERIFY2(size.startsWith(u'~'), qPrintable(size));
            const QString stated = named(model) + QStringLiteral(" (about %1)").arg(size.mid(1));
            QVERIFY2(readme.contains(stated), qPrintable(DownloadableModels::displayName(model) + QStringLiteral(": ") + stated));
        }
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestDownloadableModel)
#include "TestDownloadableModel.moc"
