#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>

#include "support/GgmlTestModels.h"

// Files the benchmarks generate once and keep between runs, in their own
// cache (bench-home/.cache/brevicanto-bench in the build folder).
inline QString benchCacheFile(const QString &name)
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/brevicanto-bench");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

// A full-size random-weight parakeet-tdt-0.6b-v3 at Q8_0 (speed and memory
// do not depend on the weights' values); empty, and `why`, when it cannot be written.
inline QString fullSizeParakeetModel(QString *why)
{
    const QString model = benchCacheFile(QStringLiteral("random-parakeet-tdt-0.6b-v3-q8_0.bin"));
    if (!QFileInfo::exists(model)) {
        std::fprintf(stderr, "generating %s...\n", qPrintable(model));
        if (!GgmlTestModels::writeParakeetModel(model + ".part", GgmlTestModels::ParakeetDims::tdt06bV3(), why)
            || !QFile::rename(model + ".part", model))
            return {};
    }
    return model;
}
