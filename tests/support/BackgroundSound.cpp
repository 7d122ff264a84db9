#include "support/BackgroundSound.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>

namespace BackgroundSound {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// One second-order Butterworth section (the audio EQ cookbook's), high or low pass.
struct Biquad {
    double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
    Biquad(double hz, bool high, int rate)
    {
        const double w = kTwoPi * hz / rate, alpha = std::sin(w) / std::sqrt(2.0), cosw = std::cos(w);
        const double edge = (high ? 1 + cosw : 1 - cosw) / 2, a0 = 1 + alpha;
        b0 = b2 = edge / a0;
        b1 = (high ? -2 : 2) * edge / a0;
        a1 = -2 * cosw / a0;
        a2 = (1 - alpha) / a0;
    }
    double operator()(double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// White noise through a bank of leaky integrators (Paul Kellet's filter):
// close to 3 dB an octave over the audible range.
struct PinkFilter {
    std::array<double, 7> b{};
    double operator()(double white)
    {
        b[0] = 0.99886 * b[0] + white * 0.0555179;
        b[1] = 0.99332 * b[1] + white * 0.0750759;
        b[2] = 0.96900 * b[2] + white * 0.1538520;
        b[3] = 0.86650 * b[3] + white * 0.3104856;
        b[4] = 0.55000 * b[4] + white * 0.5329522;
        b[5] = -0.7616 * b[5] - white * 0.0168980;
        const double out = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
        b[6] = white * 0.115926;
        return out;
    }
};

double rms(const std::vector<double> &samples)
{
    double energy = 0;
    for (double s : samples)
        energy += s * s;
    return samples.empty() ? 0.0 : std::sqrt(energy / double(samples.size()));
}

double midiHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// A note of `harmonics` partials falling as 1/k^`tilt`, struck at `start`
// and dying away with `decay` seconds, stopped at `stop`.
void addNote(std::vector<double> &out, int rate, double hz, double start, double stop, double decay, int harmonics,
             double tilt, double gain)
{
    const auto first = size_t(start * rate), last = std::min(out.size(), size_t(stop * rate));
    constexpr double kAttack = 0.03, kRelease = 0.06;
    for (size_t i = first; i < last; ++i) {
        const double t = double(i - first) / rate, left = double(last - i) / rate;
        const double envelope = gain * std::min({1.0, t / kAttack, left / kRelease}) * std::exp(-t / decay);
        double sample = 0;
        for (int k = 1; k <= harmonics; ++k)
            sample += std::sin(kTwoPi * hz * k * t + k) / std::pow(k, tilt);
        out[i] += envelope * sample;
    }
}

// Background music as a video or a waiting line plays it: a chord every two
// seconds (C, G, A minor, F, round again), their roots in the bass, and a
// plucked tune on the pentatonic scale every half second.
void music(std::vector<double> &out, int rate)
{
    constexpr int kChords[4][4] = {{48, 52, 55, 60}, {43, 50, 55, 59}, {45, 52, 57, 60}, {41, 48, 53, 57}};
    constexpr int kTune[16] = {72, 76, 79, 76, 74, 79, 81, 79, 72, 74, 76, 72, 69, 72, 74, 76};
    const double seconds = double(out.size()) / rate;
    for (int bar = 0; bar * 2.0 < seconds; ++bar) {
        const double start = bar * 2.0;
        for (int note : kChords[bar % 4])
            addNote(out, rate, midiHz(note), start, start + 2.0, 1.5, 6, 1.5, 1.0);
        addNote(out, rate, midiHz(kChords[bar % 4][0] - 12), start, start + 2.0, 2.5, 4, 1.0, 1.2);
        for (int step = 0; step < 4; ++step)
            addNote(out, rate, midiHz(kTune[(bar * 4 + step) % 16]), start + step * 0.5, start + step * 0.5 + 0.5, 0.3, 4,
                    2.0, 0.6);
    }
}

// A fan's motor whine over its air (`out`, already there): a tone between
// 700 and 1200 Hz and its second harmonic, wobbling slowly, 6 dB under the air.
void whine(std::vector<double> &out, int rate, std::mt19937 &rng)
{
    const double hz = std::uniform_real_distribution<double>(700, 1200)(rng);
    std::vector<double> tone(out.size());
    double phase = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / rate;
        phase += kTwoPi * hz * (1 + 0.005 * std::sin(kTwoPi * 0.3 * t)) / rate;
        tone[i] = std::sin(phase) + 0.4 * std::sin(2 * phase + 0.5);
    }
    const double gain = rms(out) / rms(tone) / 2;
    for (size_t i = 0; i < out.size(); ++i)
        out[i] += gain * tone[i];
}

// Someone typing: words of three to eight keys, a key every 80-250 ms,
// pauses between words and now and then a longer one; each key a bright
// click dying in a few milliseconds, and its release, softer, 60-120 ms on.
// A quiet room lies 50 dB under the clicks.
void typing(std::vector<double> &out, int rate, std::mt19937 &rng)
{
    std::uniform_real_distribution<double> unit(0, 1);
    std::normal_distribution<double> white(0.0, 1.0);
    PinkFilter pink;
    for (double &s : out)
        s = 0.003 * pink(white(rng));
    const auto click = [&](double at, double gain) {
        Biquad bright(1000, true, rate);
        const auto first = size_t(at * rate), length = size_t(0.025 * rate);
        for (size_t i = first; i < std::min(out.size(), first + length); ++i)
            out[i] += gain * bright(white(rng)) * std::exp(-double(i - first) / (0.004 * rate));
    };
    const double seconds = double(out.size()) / rate;
    for (double at = 0.2 + unit(rng); at < seconds;) {
        const int keys = 3 + int(unit(rng) * 6);
        for (int k = 0; k < keys && at < seconds; ++k) {
            const double gain = 0.5 + 0.5 * unit(rng);
            click(at, gain);
            click(at + 0.06 + 0.06 * unit(rng), 0.4 * gain);
            at += 0.08 + 0.17 * unit(rng);
        }
        at += unit(rng) < 0.15 ? 2 + 3 * unit(rng) : 0.2 + 1.3 * unit(rng);
    }
}

// A street: its rumble, and a car passing every 3-9 s, each a swell of tyre
// noise rising 10-20 dB over the rumble in the speech band as it goes by.
void traffic(std::vector<double> &out, int rate, std::mt19937 &rng)
{
    std::uniform_real_distribution<double> unit(0, 1);
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<double> swell(out.size(), 0.0);
    const double seconds = double(out.size()) / rate;
    for (double at = 3 * unit(rng); at < seconds + 2; at += 3 + 6 * unit(rng)) {
        const double width = 0.8 + 1.2 * unit(rng), height = 3 + 7 * unit(rng);
        for (size_t i = 0; i < out.size(); ++i) {
            const double x = (double(i) / rate - at) / width;
            swell[i] += height / (1 + x * x);
        }
    }
    double brown = 0;
    PinkFilter pink;
    for (size_t i = 0; i < out.size(); ++i) {
        brown = 0.995 * brown + white(rng);
        out[i] = brown / 10 + 0.1 * swell[i] * pink(white(rng)) / 3;
    }
}

} // namespace

std::vector<float> make(const Background &sound, size_t samples, int sampleRate)
{
    std::vector<double> out(samples, 0.0);
    std::mt19937 rng(sound.seed);
    std::normal_distribution<double> white(0.0, 1.0);
    double brown = 0;
    Biquad highPass(300, true, sampleRate), lowPass(3400, false, sampleRate);
    PinkFilter pink;
    for (size_t i = 0; i < samples; ++i) {
        const double t = kTwoPi * double(i) / sampleRate;
        switch (sound.kind) {
        case Background::Silence:
        case Background::MusicBed:
        case Background::Typing:
        case Background::Traffic:
            break;
        case Background::WhiteNoise:
            out[i] = white(rng);
            break;
        case Background::PinkNoise:
        case Background::FanWhine:
            out[i] = pink(white(rng));
            break;
        case Background::MainsHum:
            out[i] = std::sin(50 * t) + 0.5 * std::sin(100 * t + 1) + 0.3 * std::sin(150 * t + 2) + 0.15 * std::sin(200 * t + 3);
            break;
        case Background::GroundLoopBuzz:
            for (int k = 1; k * 60 <= 1000; ++k)
                out[i] += std::sin(60 * k * t + 1.3 * k) / k;
            break;
        case Background::BrownRumble:
            brown = 0.995 * brown + white(rng); // the leak keeps it from drifting off
            out[i] = brown;
            break;
        case Background::AirConditioning:
            // Rumble and air alike in power (their RMS: about 10 and 3).
            brown = 0.995 * brown + white(rng);
            out[i] = brown / 10 + pink(white(rng)) / 3;
            break;
        case Background::SpeechBandNoise:
            out[i] = lowPass(highPass(white(rng)));
            break;
        }
    }
    if (sound.kind == Background::MusicBed)
        music(out, sampleRate);
    else if (sound.kind == Background::FanWhine)
        whine(out, sampleRate, rng);
    else if (sound.kind == Background::Typing)
        typing(out, sampleRate, rng);
    else if (sound.kind == Background::Traffic)
        traffic(out, sampleRate, rng);
    const double level = rms(out);
    std::vector<float> scaled(samples, 0.0f);
    if (level > 0) {
        const double gain = std::pow(10.0, sound.dbfs / 20) / level;
        for (size_t i = 0; i < samples; ++i)
            scaled[i] = float(out[i] * gain);
    }
    return scaled;
}

double speechBandDb(const float *samples, size_t count, int sampleRate)
{
    Biquad first(300, true, sampleRate), second(300, true, sampleRate), top(3400, false, sampleRate);
    double energy = 0;
    for (size_t i = 0; i < count; ++i) {
        const double s = top(second(first(samples[i])));
        energy += s * s;
    }
    return 10 * std::log10(energy / double(std::max<size_t>(count, 1)) + 1e-20);
}

void overCallLine(std::vector<float> &samples, int sampleRate)
{
    Biquad highPass1(300, true, sampleRate), highPass2(300, true, sampleRate);
    Biquad lowPass1(3400, false, sampleRate), lowPass2(3400, false, sampleRate);
    // The coder's 14-bit sample, biased, falls in one of eight segments
    // (doubling in size) and keeps four bits of where in it; the decoder
    // hands back the segment's step it fell in.
    constexpr int kBias = 0x84, kClip = 32635;
    for (float &s : samples) {
        const double band = lowPass2(lowPass1(highPass2(highPass1(s))));
        const auto linear = int(std::lround(std::clamp(band, -1.0, 1.0) * 32767));
        const int biased = std::min(std::abs(linear), kClip) + kBias;
        int segment = 7;
        while (segment > 0 && !(biased & (0x80 << segment)))
            --segment;
        const int mantissa = (biased >> (segment + 3)) & 0x0F;
        const int decoded = (((mantissa << 3) + kBias) << segment) - kBias;
        s = float(linear < 0 ? -decoded : decoded) / 32768;
    }
}

} // namespace BackgroundSound
