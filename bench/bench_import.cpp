// Importing a two-hour recording through the application state, from the
// call until its meeting is in the library: the copy into the recordings
// folder, opening it as audio and learning its length. A file whose
// container records its length (an .mp3 with a Xing header, an .m4a) beside
// a raw ADTS .aac, whose length is added up from its packets. The files are
// speech with pauses, generated once into the benchmarks' home and kept.
// Reports the seconds of one import (real time) and the length it found.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include "bench/BenchCoreMain.h"
#include "state/AppState.h"
#include "tests/support/PrivateAppHome.h"
#include "tests/support/SpokenAudio.h"

namespace {

// Times the half-minute speech clip is repeated: two hours.
constexpr int kRepeats = 230;

struct Kind {
    const char *fileName;
    QStringList ffmpegArguments;
};

const Kind kKinds[] = {
    {"two-hours.mp3",
     {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("128k"), QStringLiteral("-f"),
      QStringLiteral("mp3")}},
    {"two-hours.m4a",
     {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("96k"), QStringLiteral("-f"),
      QStringLiteral("ipod")}},
    {"two-hours.aac",
     {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("96k"), QStringLiteral("-f"),
      QStringLiteral("adts")}},
};

// The generated file of `kind`, made on the first run.
QString recording(const Kind &kind, QString *why)
{
    const QString dir = QDir::home().filePath(QStringLiteral("imports"));
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(QString::fromLatin1(kind.fileName));
    if (QFile::exists(path))
        return path;
    // Written under another name first: a run stopped halfway leaves no short file.
    const QString partial = path + QStringLiteral(".part");
    if (SpokenAudio::writeMeetingRecording(partial, kind.ffmpegArguments, kRepeats, why) <= 0 || !QFile::rename(partial, path))
        return {};
    return path;
}

void BM_ImportTwoHours(benchmark::State &state)
{
    const Kind &kind = kKinds[state.range(0)];
    state.SetLabel(kind.fileName);
    QString why;
    const QString source = recording(kind, &why);
    if (source.isEmpty()) {
        state.SkipWithError(qPrintable(QStringLiteral("cannot generate the recording: ") + why));
        return;
    }
    PrivateAppHome home;
    AppState app(home.settings, home.defaults);
    double lengthSeconds = 0;
    for (auto _ : state) {
        const qsizetype before = app.meetings().size();
        QEventLoop loop;
        const auto done = QObject::connect(&app, &AppState::meetingsChanged, &loop, &QEventLoop::quit);
        const auto failed = QObject::connect(&app, &AppState::importErrorMessageChanged, &loop, &QEventLoop::quit);
        app.importAudioFile(QUrl::fromLocalFile(source));
        loop.exec();
        QObject::disconnect(done);
        QObject::disconnect(failed);
        if (app.meetings().size() == before) {
            state.SkipWithError(qPrintable(app.importErrorMessage().value_or(QStringLiteral("no meeting"))));
            return;
        }
        state.PauseTiming();
        const Meeting imported = app.meetings().first();
        lengthSeconds = double(imported.startedAt.msecsTo(imported.endedAt.value_or(imported.startedAt))) / 1000.0;
        QFile::remove(imported.micAudioURL->toLocalFile()); // keep the disk from filling
        state.ResumeTiming();
    }
    state.counters["length_s"] = lengthSeconds;
    state.counters["file_MB"] = double(QFileInfo(source).size()) / 1e6;
}

} // namespace

BENCHMARK(BM_ImportTwoHours)->DenseRange(0, 2)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runCoreBenchmarks(argc, argv);
}
