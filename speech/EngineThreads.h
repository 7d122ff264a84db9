#pragma once

#include "platform/ThreadPriority.h"

// What an engine run is for, which decides how many compute threads it gets.
enum class EngineWork {
    batch, // recorded files, notes: as fast as the machine allows
    live,  // the transcript while recording: must keep up, beside everything else
};

// Compute threads for one engine run. Live decoding takes a small fixed
// share (kLiveEngineThreads; half the cores below four, so that on two cores
// live and batch runs side by side never ask for more threads than cores): short
// utterances gain little from more threads, and it must keep up while a
// batch run goes on. Batch work takes the physical cores this process may run
// on that the live share leaves, at least one and at most 8: ggml's matrix
// work gains nothing from a core's second hardware thread, and under load
// more threads than cores made decoding several times slower.
// BREVICANTO_ENGINE_THREADS overrides both, e.g. on a shared build machine.
int engineThreadCount(EngineWork work = EngineWork::batch);

// The same share on a machine of `cores` physical cores, without the override.
int engineThreadShare(EngineWork work, int cores);

// Threads for batch runs of the ONNX engine, which decodes that many pieces
// of a recording side by side on one thread each (ONNX Runtime's pool of
// several threads mostly spin-waited): every physical core this process may
// use, at most 8, as no live transcript shares them (beside one, batch runs
// take two). BREVICANTO_ENGINE_THREADS overrides this too.
int sharedEngineThreadCount();

// The same on a machine of `cores` physical cores, without the override.
int sharedEngineThreadShare(int cores);

inline constexpr int kLiveEngineThreads = 2;

// Physical cores among the CPUs this process may run on (its affinity mask);
// hardware threads of one core count once. Read once.
int physicalCoreCount();
