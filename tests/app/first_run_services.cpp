// The network the first-run walk's program talks to, on 127.0.0.1: a model hub
// serving a tiny Parakeet model (it writes " w5" for every 0.32 s of audio) and tiny
// speaker models under the names the program fetches, and an Ollama server
// with the tested model installed, whose one answer reads both as a
// speaker-name map and as notes.
//
// usage: first_run_services <work folder> <address file>
// Writes the models into the work folder, then the address file (written
// whole, then renamed into place) with the lines "hub <url>" and
// "ollama <url>". Serves until its standard input closes, then prints every
// request it answered and ends.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

#include "speech/DownloadableModel.h"
#include "speech/ModelLocations.h"
#include "support/ModelHubServer.h"
#include "support/ParakeetOnnxModels.h"
#include "support/PipelineRig.h"
#include "support/SpeakerModels.h"
#include "support/TestHttpServer.h"

namespace {

int fail(const QString &why)
{
    std::fprintf(stderr, "first_run_services: %s\n", qPrintable(why));
    return 1;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3)
        return fail(QStringLiteral("usage: first_run_services <work folder> <address file>"));
    const QDir work(arguments.at(1));
    if (!work.mkpath(QStringLiteral(".")))
        return fail(QStringLiteral("cannot make %1").arg(work.path()));

    ModelHubServer hub;
    const QString parakeet = work.filePath(QStringLiteral("tiny-parakeet"));
    if (const QString error = ParakeetOnnxModels::generate(parakeet); !error.isEmpty())
        return fail(error);
    for (const HubFile &file : ModelLocations::filesOf(DownloadableModel::parakeet))
        hub.addFile(file.repository(), file.fileName, {readAll(parakeet + QLatin1Char('/') + file.fileName)});

    const QString speakers = work.filePath(QStringLiteral("speakers"));
    if (const QString error = SpeakerModels::generate(speakers); !error.isEmpty())
        return fail(error);
    const QList<HubFile> diarization = ModelLocations::filesOf(DownloadableModel::diarization);
    const QStringList generated{QStringLiteral("segmentation.onnx"), QStringLiteral("embedding.onnx")};
    for (qsizetype i = 0; i < diarization.size(); ++i)
        hub.addFile(diarization[i].repository(), diarization[i].fileName,
                    {readAll(speakers + QLatin1Char('/') + generated.value(i))});

    TestHttpServer ollama;
    ollama.respond("GET", "/api/tags", 200, R"({"models":[{"name":"llama3.1:8b","size":4661224676}]})");
    ollama.respond("POST", "/api/chat", 200, PipelineRig::kNotesReply);

    QSaveFile addresses(arguments.at(2));
    if (!addresses.open(QIODevice::WriteOnly))
        return fail(addresses.errorString());
    addresses.write("hub " + hub.url().toString().toUtf8() + "\nollama " + ollama.baseAddress().toUtf8() + "\n");
    if (!addresses.commit())
        return fail(addresses.errorString());

    // The walk holds the other end of standard input: when it ends, however
    // it ends, so does this.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    const int code = QCoreApplication::exec();

    QTextStream out(stdout);
    for (const ModelHubServer::Request &request : hub.requests())
        out << "hub " << request.path << (request.range.isEmpty() ? QByteArray() : " " + request.range) << '\n';
    for (const TestHttpServer::Request &request : ollama.requests())
        out << "ollama " << request.method << ' ' << request.path << '\n';
    return code;
}
