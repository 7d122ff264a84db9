#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <cstdio>

// Files the benchmarks generate once and keep between runs, in their own
// cache (bench-home/.cache/brevicanto-bench in the build folder).
inline QString benchCacheFile(const QString &name)
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/brevicanto-bench");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

// A folder of models that `script` writes into the folder given as its first
// argument (then `arguments`), made once: `dir` when `marker` is in it, empty
// and `why` when the script fails.
inline QString generatedModelFolder(const QString &dir, const QString &marker, const QString &script,
                                    const QStringList &arguments, QString *why)
{
    if (QFileInfo::exists(dir + QLatin1Char('/') + marker))
        return dir;
    std::fprintf(stderr, "generating %s...\n", qPrintable(dir));
    QDir(dir + QStringLiteral(".part")).removeRecursively();
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedChannels);
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{script, dir + QStringLiteral(".part")} + arguments);
    if (!python.waitForFinished(30 * 60 * 1000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        *why = QStringLiteral("the ONNX model generator failed (python3-onnx and python3-numpy are needed)");
        return {};
    }
    QDir(dir).removeRecursively();
    if (!QDir().rename(dir + QStringLiteral(".part"), dir)) {
        *why = QStringLiteral("could not move the ONNX model into %1").arg(dir);
        return {};
    }
    return dir;
}

// A full-size random-weight parakeet-tdt-0.6b-v3 as sherpa-onnx's NeMo
// transducer: the folder of encoder, decoder, joiner and tokens.txt that
// scripts/make-parakeet-onnx-model writes ("int8" as the published model, or
// "fp32"; a few minutes); empty, and `why`, when it cannot be written.
inline QString fullSizeParakeetOnnxModel(const QString &precision, QString *why)
{
    return generatedModelFolder(benchCacheFile(QStringLiteral("random-parakeet-tdt-0.6b-onnx-%1").arg(precision)),
                                precision == QStringLiteral("int8") ? QStringLiteral("encoder.int8.onnx")
                                                                    : QStringLiteral("encoder.onnx"),
                                QStringLiteral(BREVICANTO_BENCH_ONNX_SCRIPT), {QStringLiteral("--precision"), precision},
                                why);
}

// Full-size random-weight speaker models for diarization: the folder of
// segmentation.onnx (pyannote segmentation 3.0) and embedding.onnx (CAM++
// for VoxCeleb) that scripts/make-speaker-onnx-models writes; empty, and
// `why`, when they cannot be written.
inline QString fullSizeSpeakerModels(QString *why)
{
    return generatedModelFolder(benchCacheFile(QStringLiteral("random-speaker-models")), QStringLiteral("embedding.onnx"),
                                QStringLiteral(BREVICANTO_BENCH_SPEAKER_SCRIPT), {}, why);
}

// What the weights of a model take: a file's size, or a folder's files together.
inline double modelSizeMiB(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isDir())
        return double(info.size()) / (1024.0 * 1024.0);
    double bytes = 0;
    for (const QFileInfo &file : QDir(path).entryInfoList(QDir::Files))
        bytes += double(file.size());
    return bytes / (1024.0 * 1024.0);
}

// A full-size random-weight Phi-3.5-mini-instruct in the Q4_K_M GGUF the
// program downloads for its on-device notes (about 2.4 GB), written by
// scripts/make-phi3-gguf-model with the tokenizer and chat template of
// llama.cpp's phi-3 vocabulary file `vocabulary`; empty, and `why`, when it
// cannot be written.
inline QString fullSizeNotesModel(const QString &vocabulary, QString *why)
{
    const QString path = benchCacheFile(QStringLiteral("random-phi-3.5-mini-instruct-Q4_K_M.gguf"));
    if (QFileInfo::exists(path))
        return path;
    std::fprintf(stderr, "generating %s (a minute or two)...\n", qPrintable(path));
    const QString gguf = QFileInfo(vocabulary).dir().absoluteFilePath(QStringLiteral("../gguf-py"));
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedChannels);
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(BREVICANTO_BENCH_GGUF_SCRIPT), path + QStringLiteral(".part"),
                                                      QStringLiteral("--vocab"), vocabulary, QStringLiteral("--gguf-py"), gguf});
    if (!python.waitForFinished(30 * 60 * 1000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0
        || !QFile::rename(path + QStringLiteral(".part"), path)) {
        QFile::remove(path + QStringLiteral(".part"));
        *why = QStringLiteral("the GGUF model generator failed (python3-numpy and llama.cpp's gguf-py are needed)");
        return {};
    }
    return path;
}
