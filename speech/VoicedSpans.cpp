#include "speech/VoicedSpans.h"

#include <algorithm>
#include <array>
#include <cmath>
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
// Digital silence at least this long is not listened to: longer than any
// gap a line leaves between the words of one sentence.
constexpr size_t kSkippedSilence = kSampleRate;

// Sound above the noise floor around it, in the detector's 32 ms windows.
constexpr size_t kFrameSamples = 512;
// How far above its floor a window must rise to count as loud. Over a floor
// that holds steady (hiss, a room's air, a fan, hum or buzz) a reply only a
// few dB above it is plainly heard, and the margin is as many times the
// floor's own spread (how far its middle lies above its quietest tenth) as
// keeps the noise itself from ever rising so far: about 2 dB over white or
// pink noise, more over rumble, whose level in the band wanders more. Over
// sound that does not hold steady (music, other voices, a track of speech
// alone) the margin is 12 dB.
constexpr double kSpreadsAboveFloor = 4;
constexpr double kLeastAboveFloorDb = 2;
constexpr double kMostAboveFloorDb = 12;
// The rest of a loud stretch needs to rise this share of the margin only,
// so that a short quiet word whose loudest windows are few still makes its
// stretch, while music's own swells, which reach the lower level but not
// the margin, make none.
constexpr double kNearShare = 2.0 / 3;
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
// plays, instead of counting as loud for the rest of the track.
constexpr size_t kFloorReachFrames = 10 * kSampleRate / kFrameSamples;
constexpr size_t kFloorBlockFrames = 16;
// Where at least a tenth of the windows around are digital silence, the rest
// is either speech alone (a line that sends nothing between words) or sound
// with a floor of its own (line or comfort noise during a call). A floor holds
// steady: its quietest tenth and three tenths lie within a few dB. Speech
// alone is spread over tens of dB and has no floor but silence, so that a
// whispered reply between its words still counts.
constexpr double kSteadyQuantile = 0.3;
constexpr double kSteadyDb = 3;
constexpr double kMiddleQuantile = 0.5;
// Loud windows this close belong to one stretch, which needs as many loud
// windows as a short syllable has; a lone click does not count.
constexpr size_t kJoinFrames = kSampleRate * 3 / 10 / kFrameSamples;
constexpr size_t kMinLoudFrames = 3;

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
    // over a track silent between turns. State this small (600 dB under full
    // scale) is zero to any level taken here, and a window holds too few
    // samples for state above it to decay that far.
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

// The values at `shares` (ascending) of the way through `values` in order;
// `values` is reordered.
template <size_t N>
std::array<double, N> quantiles(std::vector<double> &values, const std::array<double, N> &shares)
{
    std::array<double, N> out{};
    auto from = values.begin();
    for (size_t i = 0; i < N; ++i) {
        const auto at = values.begin() + ptrdiff_t(double(values.size() - 1) * shares[i]);
        std::nth_element(from, at, values.end());
        out[i] = *at;
        from = at;
    }
    return out;
}

// What a window has to pass: `loud` for its stretch to count, `near` for the
// rest of the stretch.
struct Bar {
    double loud = 0, near = 0;
};

Bar above(double floor, double margin) { return {floor + margin, floor + margin * kNearShare}; }

// The bar set by the speech-band levels of the sounding windows around
// (`sounding`, reordered), of which `silentShare` are digital silence.
Bar barOver(std::vector<double> &sounding, double silentShare)
{
    if (sounding.empty())
        return above(kLowestFloorDb, kMostAboveFloorDb);
    const auto [floor, steady, middle] = quantiles(sounding, std::array{kFloorQuantile, kSteadyQuantile, kMiddleQuantile});
    if (floor <= kLowestFloorDb || (silentShare >= kFloorQuantile && steady - floor > kSteadyDb))
        return above(kLowestFloorDb, kMostAboveFloorDb);
    return above(floor, std::clamp(kSpreadsAboveFloor * (middle - floor), kLeastAboveFloorDb, kMostAboveFloorDb));
}

// Each window's bar, from the windows within reach of its block.
std::vector<Bar> bars(const std::vector<double> &bandLevels, const std::vector<bool> &silent)
{
    const size_t frames = bandLevels.size();
    std::vector<Bar> out(frames);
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
        const double silentShare = 1.0 - double(sounding.size()) / double(to - from);
        std::fill(out.begin() + ptrdiff_t(block), out.begin() + ptrdiff_t(end), barOver(sounding, silentShare));
    }
    return out;
}

Span widened(size_t begin, size_t end, size_t total)
{
    return {begin > kLeadSamples ? begin - kLeadSamples : 0, std::min(total, end + kTailSamples)};
}

// The stretches of `samples` above the noise floor around them, widened.
std::vector<Span> loudStretches(const std::vector<float> &samples)
{
    const size_t frames = samples.size() / kFrameSamples;
    if (frames == 0)
        return {};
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
    const std::vector<Bar> bar = bars(levels, silent);

    std::vector<Span> stretches;
    size_t first = 0, last = 0, count = 0;
    bool loud = false;
    const auto close = [&] {
        if (count >= kMinLoudFrames && loud)
            stretches.push_back(widened(first * kFrameSamples, (last + 1) * kFrameSamples, samples.size()));
        count = 0;
        loud = false;
    };
    for (size_t f = 0; f < frames; ++f) {
        if (levels[f] <= bar[f].near)
            continue;
        if (count > 0 && f - last > kJoinFrames)
            close();
        if (count == 0)
            first = f;
        last = f;
        ++count;
        loud = loud || levels[f] > bar[f].loud;
    }
    close();
    return stretches;
}

} // namespace

bool find(const std::vector<float> &samples, const CancelCheck &cancelled, const std::function<void(Span)> &found)
{
    SherpaVoiceActivityDetector::Settings settings;
    settings.sampleRate = int(kSampleRate);
    settings.threshold = kThreshold;
    settings.minSpeechSeconds = kMinSpeechSeconds;
    // Stretches no longer than a batch chunk: the detector keeps an open
    // stretch's audio, and the engine cuts longer ones anyway.
    settings.maxSpeechSeconds = float(SpeechChunks::kBatchChunkSamples / kSampleRate);
    settings.bufferSeconds = 2 * settings.maxSpeechSeconds;
    auto created = SherpaVoiceActivityDetector::create(settings);
    if (!created.ok())
        return false;
    SherpaVoiceActivityDetector &vad = *created.value();

    // Both kinds of stretch go in by their starts, in order, and are joined
    // where they meet; the loud ones are all known up front, the detector's
    // come as it goes.
    const std::vector<Span> loud = loudStretches(samples);
    size_t nextLoud = 0;
    std::optional<Span> open; // the last span, which the next one may still join
    const auto add = [&](Span span) {
        if (open && span.begin <= open->end) {
            open->end = std::max(open->end, span.end);
            return;
        }
        if (open)
            found(*open);
        open = span;
    };
    const auto addLoudBefore = [&](size_t begin) {
        for (; nextLoud < loud.size() && loud[nextLoud].begin < begin; ++nextLoud)
            add(loud[nextLoud]);
    };
    size_t heardFrom = 0; // where the detector's count of samples starts
    const auto take = [&] {
        while (auto segment = vad.takeSegment()) {
            const size_t start = heardFrom + size_t(std::max<int64_t>(0, segment->start));
            const Span span = widened(start, start + segment->samples.size(), samples.size());
            addLoudBefore(span.begin);
            add(span);
        }
    };
    const size_t window = size_t(settings.windowSize);
    const size_t reach = size_t(vad.speechStartLead()) + kLeadSamples; // how far back a stretch not yet begun can start
    constexpr size_t kCheckEvery = 60 * kSampleRate; // cancellation is seen every minute of audio
    size_t nextCheck = 0;
    for (size_t at = 0; at < samples.size();) {
        if (at >= nextCheck) {
            if (cancelled && cancelled())
                return false;
            nextCheck = at + kCheckEvery;
        }
        // Digital silence holds no speech, and a system track is silent for
        // half a meeting: the detector ends what it heard where such a
        // stretch starts and hears afresh where sound comes back, instead of
        // listening to the silence.
        const size_t silentTo = size_t(std::find_if(samples.begin() + ptrdiff_t(at), samples.end(), [](float s) { return s != 0.0f; })
                                       - samples.begin());
        if (silentTo - at >= kSkippedSilence) {
            vad.flush();
            take();
            vad.reset();
            heardFrom = at = silentTo;
            continue;
        }
        vad.acceptWaveform(samples.data() + at, int(std::min(window, samples.size() - at)));
        take();
        // Out of speech, no stretch of the detector's can start before `reach`
        // back, so the loud ones before that can go on.
        if (!vad.isSpeechDetected() && at > reach)
            addLoudBefore(at - reach);
        at += window;
    }
    vad.flush();
    take();
    addLoudBefore(samples.size());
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
