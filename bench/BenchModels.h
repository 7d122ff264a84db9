#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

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

// A full-size random-weight parakeet-tdt-0.6b-v3 as sherpa-onnx's NeMo
// transducer: the folder of encoder, decoder, joiner and tokens.txt that
// scripts/make-parakeet-onnx-model writes ("int8" as the published model, or
// "fp32"); empty, and `why`, when it cannot be written.
inline QString fullSizeParakeetOnnxModel(const QString &precision, QString *why)
{
    const QString dir = benchCacheFile(QStringLiteral("random-parakeet-tdt-0.6b-onnx-%1").arg(precision));
    const QString encoder = precision == QStringLiteral("int8") ? QStringLiteral("/encoder.int8.onnx") : QStringLiteral("/encoder.onnx");
    if (QFileInfo::exists(dir + encoder))
        return dir;
    std::fprintf(stderr, "generating %s (a few minutes)...\n", qPrintable(dir));
    QDir(dir + QStringLiteral(".part")).removeRecursively();
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedChannels);
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(BREVICANTO_BENCH_ONNX_SCRIPT), dir + QStringLiteral(".part"),
                                                      QStringLiteral("--precision"), precision});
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
