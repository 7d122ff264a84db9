#pragma once

#include <cstddef>
#include <vector>

// The spectrum of a steady noise (hiss, a room's air, a fan, rumble), learnt
// from stretches of a track that hold nothing else, and taken out of another
// stretch of it by spectral subtraction: a word a few dB over such noise is
// buried in it across the band, but rises far over it in the few bins where
// its harmonics and formants lie, and is left there nearly alone.
class SteadyNoise
{
public:
    static constexpr size_t kWindow = 512;

    // Learnt from the windows of `samples` that start at `starts`.
    SteadyNoise(const float *samples, const std::vector<size_t> &starts);

    // `count` samples from `from` with the noise taken out.
    std::vector<float> removedFrom(const float *from, size_t count) const;

private:
    std::vector<double> m_power; // mean power of each bin
};
