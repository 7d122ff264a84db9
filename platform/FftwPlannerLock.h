#pragma once

#include <mutex>

// FFTW's planner is not thread-safe (only executing a plan is): every plan
// made or destroyed here holds this.
std::mutex &fftwPlannerMutex();
