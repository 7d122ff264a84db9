#pragma once

#include <QApplication>

#include <benchmark/benchmark.h>

#include "design/PLMotion.h"

// The main of a benchmark that draws widgets: offscreen unless the caller
// names a platform, with animations off so a paint shows the final state.
inline int runWidgetBenchmarks(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PLMotion::setAnimationsEnabled(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
