#include "speech/VoicedSpans.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "platform/SherpaVoiceActivityDetector.h"
#include "speech/SpeechChunks.h"

namespace VoicedSpans {

namespace {

// The detector's score for a window to count as speech. At the usual 0.5 it
// passed over short replies ("Right.", "OK."), whispers and the first 0.1-0.2 s
// of sentences. A stretch ends once the score stays 0.15 below this: at 0.2
// stretches ran on for seconds into the silence after some sentences, and
// noise 10 dB under quiet speech doubled what was decoded.
constexpr float kThreshold = 0.3f;
// The speech a stretch needs before it counts: a short word is about 0.3 s.
constexpr float kMinSpeechSeconds = 0.1f;

// Sound above the noise floor around it, in the detector's 32 ms windows,
// is only a candidate: the detector hears each such stretch brought to the
// level of ordinary speech and keeps what it calls speech. A quiet reply
// whose level alone the detector would not trust (it scores speech by its
// loudness too) is heard, and the clicks of typing, passing cars or noise
// that changes level, loud as they may be, are not.
constexpr size_t kFrameSamples = 512;
// How far above its floor a window must rise to make a candidate: a reply a
// few dB over a steady noise rises further in its loudest windows, and noise
// that rises so far on its own only costs the detector a listen.
constexpr double kAboveFloorDb = 3;
// Below this a track is digitally silent, not a noise floor to rise above.
constexpr double kLowestFloorDb = -75;
// A window this quiet is digital silence (a system track between calls, a
// muted microphone): no converter or line is this quiet, so it tells
// nothing of the noise that speech has to rise above.
constexpr double kDigitalSilenceDb = -110;
// The share of the sounding windows around a window at or under the noise
// floor: the quiet between words and turns is at least this much of any
// recording.
constexpr double kFloorQuantile = 0.1;
// The floor is measured over the sounding windows within this reach either
// side, half a second at a time: a noise that starts or stops partway
// (air conditioning, a fan, a call's line) then sets the floor where it
// plays, instead of making one candidate of the rest of the track.
constexpr size_t kFloorReachFrames = 10 * kSampleRate / kFrameSamples;
constexpr size_t kFloorBlockFrames = 16;
// Where at least this share of the windows around is digital silence, the
// rest is speech alone (a line that sends nothing between words) or sound
// over a line that does (line or comfort noise during a call): speech alone
// has no floor but silence, so a whispered reply between loud words is a
// candidate as well.
constexpr double kSilentShare = 0.1;
// Loud windows this close belong to one candidate, which needs as many loud
// windows as a short syllable has.
constexpr size_t kJoinFrames = kSampleRate * 3 / 10 / kFrameSamples;
constexpr size_t kMinLoudFrames = 3;
// The level, in the speech band, a candidate's loud windows are brought to
// before the detector hears it: about that of speech at -20 dBFS.
constexpr double kHeardAtDb = -26;
// A run of loud windows this much quieter than the stretch it lies in is
// heard on its own as well.
constexpr double kQuieterDb = 15;

// Levels are taken where speech lives, 300-3400 Hz: mains hum with its
// harmonics, low rumble (traffic, air conditioning, a desk knocked) and the
// bass and low chords of music raise a track's broadband level without
// masking a word. A sixth-order high pass keeps what lies under 200 Hz over
// 20 dB down (a second-order one, 8 dB: enough of a music bed's low notes
// to hide a quiet reply over it), a second-order low pass the hiss above the
// voice. Running filters rather than an FFT per window: a 32 ms window's
// spectrum smears a strong 200-250 Hz harmonic into the band's lowest bins.
class SpeechBand
{
public:
    SpeechBand()
    {
        // Butterworth sections (pole pair Q values of a 6th- and 2nd-order design).
        m_sections[0] = Section::highPass(300, 0.5176);
        m_sections[1] = Section::highPass(300, 0.7071);
        m_sections[2] = Section::highPass(300, 1.9319);
        m_sections[3] = Section::lowPass(3400, 0.7071);
    }

    double operator()(double x)
    {
        for (Section &section : m_sections)
            x = section(x);
        return x;
    }

    // Called between windows. In digital silence the sections' state decays
    // towards zero and, left alone, into subnormal numbers, each of which
    // costs the CPU a hundred times a normal one: half the filter's outputs
    // over a track silent between turns. State this small (600 dB under
    // full scale) is zero to any level taken here, and a window holds too
    // few samples for state above it to decay that far.
    void settle()
    {
        constexpr double kNegligible = 1e-30;
        for (Section &section : m_sections) {
            if (std::abs(section.z1) < kNegligible && std::abs(section.z2) < kNegligible)
                section.z1 = section.z2 = 0;
        }
    }

private:
    // One biquad, transposed direct form II (the audio EQ cookbook's coefficients).
    struct Section
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double z1 = 0, z2 = 0;

        static Section make(double hz, double q, bool high)
        {
            const double w = 2 * std::numbers::pi * hz / double(kSampleRate);
            const double alpha = std::sin(w) / (2 * q), cosw = std::cos(w), a0 = 1 + alpha;
            const double edge = high ? (1 + cosw) / 2 : (1 - cosw) / 2;
            Section s;
            s.b0 = edge / a0;
            s.b1 = (high ? -2 * edge : 2 * edge) / a0;
            s.b2 = edge / a0;
            s.a1 = -2 * cosw / a0;
            s.a2 = (1 - alpha) / a0;
            return s;
        }
        static Section highPass(double hz, double q) { return make(hz, q, true); }
        static Section lowPass(double hz, double q) { return make(hz, q, false); }

        double operator()(double x)
        {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };
    Section m_sections[4];
};

double decibels(double energy, size_t samples) { return 10 * std::log10(energy / double(samples) + 1e-20); }

// The noise floor of each window, from the sounding windows within reach of
// its block.
std::vector<double> floors(const std::vector<double> &bandLevels, const std::vector<bool> &silent)
{
    const size_t frames = bandLevels.size();
    std::vector<double> out(frames);
    std::vector<double> sounding;
    for (size_t block = 0; block < frames; block += kFloorBlockFrames) {
        const size_t end = std::min(frames, block + kFloorBlockFrames);
        const size_t from = block > kFloorReachFrames ? block - kFloorReachFrames : 0;
        const size_t to = std::min(frames, end + kFloorReachFrames);
        sounding.clear();
        for (size_t f = from; f < to; ++f) {
            if (!silent[f])
                sounding.push_back(bandLevels[f]);
        }
        double floor = kLowestFloorDb;
        if (!sounding.empty() && double(sounding.size()) > double(to - from) * (1 - kSilentShare)) {
            const auto at = sounding.begin() + ptrdiff_t(double(sounding.size() - 1) * kFloorQuantile);
            std::nth_element(sounding.begin(), at, sounding.end());
            floor = std::max(floor, *at);
        }
        std::fill(out.begin() + ptrdiff_t(block), out.begin() + ptrdiff_t(end), floor);
    }
    return out;
}

Span widened(size_t begin, size_t end, size_t total)
{
    return {begin > kLeadSamples ? begin - kLeadSamples : 0, std::min(total, end + kTailSamples)};
}

// A stretch of sound over the floor around it, widened, and the level in the
// speech band of its windows over the floor.
struct Candidate {
    Span span;
    double levelDb = 0;
    std::vector<Span> runs; // its runs of loud windows, each widened
    bool quiet = false;     // a run far quieter than the stretch it lies in
};

// The stretches of `samples` above the noise floor around them, and within
// them, each run of windows over the floor far quieter than its stretch (a
// quiet reply between the words of a loud voice, over sound that joins them,
// such as typing, music or other voices): each is heard at a level of its own.
std::vector<Candidate> loudStretches(const std::vector<float> &samples)
{
    const size_t frames = samples.size() / kFrameSamples;
    std::vector<double> levels(frames);
    std::vector<bool> silent(frames);
    SpeechBand band;
    for (size_t f = 0; f < frames; ++f) {
        double energy = 0, bandEnergy = 0;
        for (size_t i = f * kFrameSamples; i < (f + 1) * kFrameSamples; ++i) {
            const double inBand = band(samples[i]);
            energy += double(samples[i]) * samples[i];
            bandEnergy += inBand * inBand;
        }
        band.settle();
        silent[f] = decibels(energy, kFrameSamples) < kDigitalSilenceDb;
        levels[f] = decibels(bandEnergy, kFrameSamples);
    }
    const std::vector<double> floor = floors(levels, silent);
    // Each window's level held at the loudest within a quarter second either
    // side: the quiet between a voice's syllables and words does not count
    // as a fall.
    std::vector<double> held(frames);
    constexpr size_t kHoldFrames = kSampleRate / 4 / kFrameSamples;
    for (size_t f = 0; f < frames; ++f) {
        const size_t from = f > kHoldFrames ? f - kHoldFrames : 0, to = std::min(frames, f + kHoldFrames + 1);
        held[f] = *std::max_element(levels.begin() + ptrdiff_t(from), levels.begin() + ptrdiff_t(to));
    }
    double loudest = 0;

    // A run of loud windows, or a stretch of runs joined.
    struct Run {
        size_t first = 0, last = 0, count = 0;
        double power = 0;
        double levelDb() const { return 10 * std::log10(power / double(count)); }
        Span span(size_t total) const { return widened(first * kFrameSamples, (last + 1) * kFrameSamples, total); }
        Candidate heard(size_t total) const { return {span(total), levelDb(), {span(total)}}; }
    };
    std::vector<Candidate> out;
    std::vector<Run> runs;
    Run stretch;
    const auto close = [&] {
        if (stretch.count >= kMinLoudFrames) {
            out.push_back(stretch.heard(samples.size()));
            out.back().runs.clear();
            for (const Run &run : runs)
                out.back().runs.push_back(run.span(samples.size()));
            for (const Run &run : runs) {
                if (run.count >= kMinLoudFrames && run.levelDb() < out.back().levelDb - (std::getenv("QD") ? std::atof(std::getenv("QD")) : kQuieterDb))
                {
                    out.push_back(run.heard(samples.size()));
                    out.back().quiet = true;
                }
            }
        }
        stretch = {};
        runs.clear();
    };
    for (size_t f = 0; f < frames; ++f) {
        if (levels[f] <= floor[f] + kAboveFloorDb)
            continue;
        if (stretch.count > 0 && (f - stretch.last > kJoinFrames || (std::getenv("HS") && std::abs(held[f] - loudest) > kQuieterDb)))
            close();
        if (stretch.count == 0) {
            stretch.first = f;
            loudest = held[f];
        }
        loudest = std::max(loudest, held[f]);
        if (runs.empty() || f != runs.back().last + 1)
            runs.push_back({f, f, 0, 0});
        const double power = std::pow(10.0, levels[f] / 10);
        for (Run *run : {&stretch, &runs.back()}) {
            run->last = f;
            ++run->count;
            run->power += power;
        }
    }
    close();
    std::sort(out.begin(), out.end(), [](const Candidate &a, const Candidate &b) { return a.span.begin < b.span.begin; });
    return out;
}

// The detector as it hears the candidates.
SherpaVoiceActivityDetector::Settings detectorSettings()
{
    SherpaVoiceActivityDetector::Settings settings;
    settings.sampleRate = int(kSampleRate);
    settings.threshold = std::getenv("JT") ? float(std::atof(std::getenv("JT"))) : kThreshold;
    settings.minSpeechSeconds = kMinSpeechSeconds;
    // Stretches no longer than a batch chunk: the detector keeps an open
    // stretch's audio, and the engine cuts longer ones anyway.
    settings.maxSpeechSeconds = float(SpeechChunks::kBatchChunkSamples / kSampleRate);
    settings.bufferSeconds = 2 * settings.maxSpeechSeconds;
    return settings;
}

// The stretches of `candidate` of `samples` in which the detector hears
// speech, widened, once the candidate is brought to the level of ordinary
// speech. The detector takes any sound that rises out of near silence for
// a word, so the candidate is heard over a faint hiss of its own, 40 dB
// under it: it masks nothing, and noise that starts in digital silence (a
// call's line switched on, a burst of static) no longer starts as speech.
std::vector<Span> heardIn(SherpaVoiceActivityDetector &vad, const std::vector<float> &samples, const Candidate &candidate)
{
    const double kHissDb = std::getenv("HS2") ? std::atof(std::getenv("HS2")) : kHeardAtDb - 30;
    const double heardAt = std::getenv("HA") ? std::atof(std::getenv("HA")) : kHeardAtDb;
    const auto gain = float(std::pow(10.0, (heardAt - candidate.levelDb) / 20));
    const auto hiss = float(std::pow(10.0, kHissDb / 20));
    std::minstd_rand noise(unsigned(candidate.span.begin) + 1);
    std::normal_distribution<float> white(0.0f, hiss);
    std::vector<float> heard(samples.begin() + ptrdiff_t(candidate.span.begin), samples.begin() + ptrdiff_t(candidate.span.end));
    for (float &s : heard)
        s = std::clamp(s * gain + white(noise), -1.0f, 1.0f);
    vad.reset();
    const size_t window = size_t(vad.settings().windowSize);
    for (size_t at = 0; at < heard.size(); at += window)
        vad.acceptWaveform(heard.data() + at, int(std::min(window, heard.size() - at)));
    vad.flush();
    std::vector<Span> out;
    while (auto segment = vad.takeSegment()) {
        const size_t start = candidate.span.begin + size_t(std::max<int64_t>(0, segment->start));
        out.push_back(widened(start, start + segment->samples.size(), samples.size()));
    }
    return out;
}

} // namespace

bool find(const std::vector<float> &samples, const CancelCheck &cancelled, const std::function<void(Span)> &found)
{
    auto created = SherpaVoiceActivityDetector::create(detectorSettings());
    if (!created.ok())
        return false;
    SherpaVoiceActivityDetector &vad = *created.value();
    if (cancelled && cancelled())
        return false;
    // Each candidate in order, what the detector hears in it joined to
    // what it heard before where they meet.
    std::optional<Span> open; // the last span, which the next one may still join
    for (const Candidate &candidate : loudStretches(samples)) {
        if (cancelled && cancelled())
            return false;
        auto hh = heardIn(vad, samples, candidate);
        if (hh.empty() && candidate.quiet && std::getenv("QK")) hh.push_back(candidate.span);
        if (std::getenv("RX")) for (Span &h : hh) for (const Span &r : candidate.runs) if (r.begin < h.end && h.begin < r.end) { const size_t b = size_t(std::atof(std::getenv("RX")) * 16000); h.begin = std::min(h.begin, std::max(r.begin, h.begin > b ? h.begin - b : 0)); h.end = std::max(h.end, std::min(r.end, h.end + b)); }
        if (std::getenv("VSDEBUG")) { fprintf(stderr, "cand %.2f-%.2f %.1f:", candidate.span.begin/16000.0, candidate.span.end/16000.0, candidate.levelDb); for (auto h : hh) fprintf(stderr, " %.2f-%.2f", h.begin/16000.0, h.end/16000.0); fprintf(stderr, "\n"); }
        for (const Span &span : hh) {
            if (open && span.begin <= open->end) {
                open->end = std::max(open->end, span.end);
                continue;
            }
            if (open)
                found(*open);
            open = span;
        }
    }
    if (open)
        found(*open);
    return true;
}

std::optional<std::vector<Span>> find(const std::vector<float> &samples, const CancelCheck &cancelled)
{
    std::vector<Span> spans;
    if (!find(samples, cancelled, [&spans](Span span) { spans.push_back(span); }))
        return std::nullopt;
    return spans;
}

} // namespace VoicedSpans
