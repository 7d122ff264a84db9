#include "speech/VoicedSpans.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>
#include <unordered_map>

#include "platform/SherpaVoiceActivityDetector.h"
#include "speech/SpeechChunks.h"
#include "speech/SteadyNoise.h"

namespace VoicedSpans {

namespace {

// The detector's score for a window to count as speech. At the usual 0.5 it
// passed over short replies ("Right.", "OK."), whispers and the first 0.1-0.2 s
// of sentences. A stretch ends once the score stays 0.15 below this: at 0.2
// stretches ran on for seconds into the silence after some sentences, and
// noise 10 dB under quiet speech doubled what was decoded.
constexpr float kThreshold = 0.3f;
// Whether a stretch that rises over the noise floor holds speech is the
// detector's to say, hearing it brought to a normal level (its loudest
// window this loud in the speech band): quiet speech scores low at its own
// level, while typing, a passing car or noise changing level score low at
// any. Some words score high at one of these levels only. A stretch that
// holds digital silence is heard at the louder alone: at the other, the
// step from nothing into a burst of noise sounds like a consonant.
constexpr double kHeardAtDb[] = {-15, -25};
// What a stretch over the margin needs to score there: typing scores up to
// 0.3, a short reply 3 dB over rumble 0.4.
constexpr float kLoudThreshold = 0.4f;
// A stretch that rises over the floor of a pause only, not by the margin
// the loud speech around it sets, needs more: a music bed's swells and
// rumble's surges rise that far too, and score up to 0.3.
constexpr float kQuietThreshold = 0.5f;
// Such a stretch is kept from this long before where the detector hears
// its speech start: brought up from under music or rumble, a short word is
// heard up to a second late.
constexpr size_t kQuietLeadSamples = kSampleRate;
// The speech a stretch needs before it counts: a short word is about 0.3 s.
constexpr float kMinSpeechSeconds = 0.1f;
// A stretch in a pause runs from a loud voice through a quiet reply into
// the voice again; the parts of it where the detector hears nothing, if at
// least this long, are heard again alone.
constexpr size_t kLeastPartSamples = kSampleRate / 8;
// A part still unheard is heard once more with the steady noise around it
// taken out, learnt from the windows within this reach that lie this close
// to the floor, if there are enough, and brought to this level. What is left
// of noise comes and goes in a few bins at a time, which the detector can
// take for speech below this score; a word left over it scores above.
constexpr size_t kNoiseReachSamples = 3 * kSampleRate;
constexpr double kNoiseNearFloorDb = 2;
constexpr size_t kLeastNoiseWindows = 12;
constexpr double kCleanHeardAtDb = -20;
constexpr float kCleanThreshold = 0.7f;
// What it hears there must rise this far over the part's middle level: a
// noise stepping up under the margin is all of its part, and what is left
// of it once the quieter noise around is taken out can score over 0.7 (pink
// noise stepping, seconds of it decoded), while a word rises over the noise
// of its part (of the words heard here, 3 in 730 rise less).
constexpr double kCleanRiseDb = 2;
// What of a stretch in a pause is still unheard is heard a last time around
// each of its few loudest bumps alone: from where its windows rise within
// 6 dB of its loudest to where they fall under it again (at most half a
// second), with 0.15 s of what lies either side, brought up by its loudest
// window to several levels, by a detector stricter than the pause's (0.6
// against 0.5). Fed the seconds of noise before it, the detector
// does not hear a quiet word ("Yes." -53.9 dBFS over rumble, "Right." over
// traffic), which alone it calls speech more surely than any stretch of the
// noise around it.
constexpr size_t kBumpsHeard = 3;
constexpr double kBumpDb = 6;
constexpr size_t kBumpMaxSamples = kSampleRate / 2;
constexpr size_t kBumpPadSamples = kSampleRate * 3 / 20;
constexpr double kBumpHeardAtDb[] = {-10, -15, -20, -25, -30};
constexpr float kBumpThreshold = 0.6f;
// The digital silence the detector hears after a stretch it is asked where
// speech lies in.
constexpr size_t kQuietAfterSamples = kSampleRate * 3 / 10;
// A stretch over the margin longer than this whose windows lie within this
// spread (their quietest and loudest fifths) is a noise stepping up; so is
// one whose windows, four in five, lie this close to the middle of those
// within a quarter of a second (stepping twice, it spreads wider).
constexpr size_t kLongStretchSamples = 3 * kSampleRate;
constexpr double kSteadyStretchDb = 8;
constexpr double kSteadyNearDb = 3;
constexpr size_t kSteadyNearFrames = 8;
// Spans this close are joined: the gap is decoded rather than a word in it
// cut in two.
constexpr size_t kJoinedGapSamples = kSampleRate * 3 / 20;
// Digital silence at least this long is not listened to: longer than any
// gap a line leaves between the words of one sentence.
constexpr size_t kSkippedSilence = kSampleRate;

// Sound above the noise floor around it, in the detector's 32 ms windows.
constexpr size_t kFrameSamples = 512;
// How far above its floor a window must rise for its stretch to be heard.
// Whether such a stretch holds speech is the detector's to say, so the
// margin is one for every floor: over steady noise a reply a few dB above it
// is heard in a pause (below), and over music, rumble or other voices, whose
// own swells rise this far, the detector passes them over.
constexpr double kAboveFloorDb = 8;
// Sound this far over the floor is loud speech, not a quiet reply.
constexpr double kLoudAboveFloorDb = 12;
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
// Where nine windows in ten around are digital silence, what sounds is too
// little to hold a floor of its own: a word or two alone ("No." and "Yes."
// in 20 s of silence) whose vowels, all there is of them, hold their level.
constexpr double kSpeechAloneShare = 0.9;
// The floor of a pause in loud speech: the windows around are mostly the
// speech, so how far the floor wanders is measured below it, from its
// quietest fiftieth, and a stretch in the pause has to rise 4/3 of that
// (at least 4/3 dB, at most the margin).
constexpr double kQuietestQuantile = 0.02;
constexpr double kPauseSpreads = 4.0 / 3;
constexpr double kLeastAbovePauseDb = 4.0 / 3;
constexpr double kSteadyDb = 3;
// Windows over the floor this close belong to one stretch, which needs as
// many of them as a short syllable has; a lone click does not count.
constexpr size_t kJoinFrames = kSampleRate * 3 / 10 / kFrameSamples;
constexpr size_t kMinLoudFrames = 3;
// Over the floor of a pause two will do: a short word ending a pause over a
// music bed may rise over its bar for two windows alone ("Yes." at -52.4
// dBFS), and the pause's stricter detector is the judge of it.
constexpr size_t kMinPauseFrames = 2;
// A syllable said fast and quiet in a pause may be too short for the
// detector to call speech at any level it is heard at ("No." in 0.14 s over
// a music bed scores under the 0.3 typing does). It is kept by its shape: a
// run of windows far over the floor of the pause, as long as a syllable,
// whose level moves within it and which fades out rather than stops: the
// window after it falls less than 10 dB from its last (the word, 5-8 dB).
// Keystrokes, alone or a few in a row, fall back to the floor within a
// window (15-27 dB), a burst of noise or a step in its level holds its
// level, and a music bed's swells or rumble's surges stay under this.
constexpr double kSyllableAboveDb = 10;
constexpr size_t kSyllableMinFrames = 3;
constexpr size_t kSyllableMaxFrames = 12;
constexpr double kSyllableSwingDb = 6;
constexpr double kSyllableFadeDb = 10;
// Between the turns of a call, the track of the computer's own output holds
// digital silence (the remote muted, or its client sending nothing) or the
// comfort noise some clients play in its place, at -70 dBFS. Over a floor
// this low, a stretch over the margin no longer than a short reply said
// slowly is a word in itself when it holds a syllable's nucleus, however
// short, fast or low it is, where the detector may pass it over ("Right."
// in 0.13 s, a hummed "mm-hm" in a low voice). A nucleus is 48 ms or more
// of sound, in 8 ms pieces each over the margin and within 30 dB of the
// loudest, whose level moves (a spread of 1.5 dB or more): a keystroke with
// its release, or two keys at once, make 40 ms at most, and a burst of
// noise holds its level, its pieces spread under 1 dB.
constexpr double kHushDb = -70;
constexpr size_t kIslandMaxFrames = kSampleRate / kFrameSamples;
constexpr size_t kPieceSamples = kFrameSamples / 4;
constexpr double kNucleusDb = 30;
constexpr size_t kNucleusPieces = 6;
constexpr double kNucleusSpreadDb = 1.5;
// A word said fast may be shorter than that: "Bye." at 340 words a minute
// sounds for 70 ms, two windows, and the vowels of "Got it." 32 ms each.
// Such a stretch is a word when 24 ms of it are voiced: pieces whose sound
// repeats at a voice's pitch (80-500 Hz; band-limited, its harmonics still
// repeat there) as closely as a vowel does. A keystroke is noise dying in
// a few milliseconds and a burst of noise is noise: neither repeats.
constexpr size_t kMinIslandFrames = 2;
constexpr size_t kVoicedPieces = 3;
constexpr size_t kPitchFrameSamples = 2 * kPieceSamples;
constexpr size_t kShortestPitchSamples = kSampleRate / 500, kLongestPitchSamples = kSampleRate / 80;
constexpr double kVoicedCorrelation = 0.7;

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

    // Whether the state is all zero: digital silence then stays zero.
    bool settled() const
    {
        return std::all_of(std::begin(m_sections), std::end(m_sections),
                           [](const Section &section) { return section.z1 == 0 && section.z2 == 0; });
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

// What a window has to pass for its stretch to be heard, and the floor it
// is measured from.
struct Bar {
    double over = 0;
    double overPause = INFINITY; // over the floor of a pause
    double floor = 0;
};

// The bar set by the speech-band levels of the sounding windows around
// (`sounding`, reordered), of which `silentShare` are digital silence.
Bar barOver(std::vector<double> &sounding, double silentShare)
{
    constexpr Bar kOverSilence{kLowestFloorDb + kAboveFloorDb, INFINITY, kLowestFloorDb};
    if (sounding.empty())
        return kOverSilence;
    const auto [quietest, floor, steady] = quantiles(sounding, std::array{kQuietestQuantile, kFloorQuantile, kSteadyQuantile});
    if (floor <= kLowestFloorDb || silentShare >= kSpeechAloneShare || (silentShare >= kFloorQuantile && steady - floor > kSteadyDb))
        return kOverSilence;
    return {floor + kAboveFloorDb, floor + std::clamp(kPauseSpreads * (floor - quietest), kLeastAbovePauseDb, kAboveFloorDb), floor};
}

// The speech-band level of each window of a track and whether it is digital
// silence, measured front to back as far as asked: the regions judged at
// once share them, and the filter runs through the track once, as one
// stretch of sound, whatever order they are asked in.
class TrackLevels
{
public:
    explicit TrackLevels(const std::vector<float> &samples)
        : m_samples(samples), m_levels(samples.size() / kFrameSamples), m_silent(m_levels.size())
    {
    }

    size_t frames() const { return m_levels.size(); }

    // Measures the windows before `frame` that are not measured yet. Levels
    // of those windows may be read once this returns.
    void measureTo(size_t frame)
    {
        std::lock_guard lock(m_mutex);
        for (; m_measured < std::min(frame, frames()); ++m_measured) {
            const float *window = m_samples.data() + m_measured * kFrameSamples;
            double energy = 0, bandEnergy = 0;
            // Digital silence over a settled filter leaves it settled and
            // measures nothing: only the zero level is written.
            if (!m_band.settled() || std::any_of(window, window + kFrameSamples, [](float s) { return s != 0.0f; })) {
                for (size_t i = 0; i < kFrameSamples; ++i) {
                    const double inBand = m_band(window[i]);
                    energy += double(window[i]) * window[i];
                    bandEnergy += inBand * inBand;
                }
                m_band.settle();
            }
            m_silent[m_measured] = decibels(energy, kFrameSamples) < kDigitalSilenceDb;
            m_levels[m_measured] = decibels(bandEnergy, kFrameSamples);
        }
    }

    double level(size_t frame) const { return m_levels[frame]; }
    bool silent(size_t frame) const { return m_silent[frame] != 0; }

private:
    const std::vector<float> &m_samples;
    std::mutex m_mutex;
    size_t m_measured = 0; // under m_mutex
    SpeechBand m_band;     // under m_mutex
    std::vector<double> m_levels;
    std::vector<unsigned char> m_silent; // bytes: windows are written while others are read
};

// The bar of the windows of the block that starts at window `block`, from
// the windows within reach of it.
Bar barOfBlock(TrackLevels &levels, size_t block, std::vector<double> &sounding)
{
    const size_t frames = levels.frames();
    const size_t end = std::min(frames, block + kFloorBlockFrames);
    const size_t from = block > kFloorReachFrames ? block - kFloorReachFrames : 0;
    const size_t to = std::min(frames, end + kFloorReachFrames);
    levels.measureTo(to);
    sounding.clear();
    for (size_t f = from; f < to; ++f) {
        if (!levels.silent(f))
            sounding.push_back(levels.level(f));
    }
    const double silentShare = 1.0 - double(sounding.size()) / double(to - from);
    return barOver(sounding, silentShare);
}

size_t leadFrom(size_t begin) { return begin > kLeadSamples ? begin - kLeadSamples : 0; }

Span widened(size_t begin, size_t end, size_t total) { return {leadFrom(begin), std::min(total, end + kTailSamples)}; }

// The bars of the blocks of windows a region's two kinds of stretch walk
// through, each taken once: both walk the same windows, a little apart.
class BlockBars
{
public:
    explicit BlockBars(TrackLevels &levels) : m_levels(levels) {}

    const Bar &of(size_t block)
    {
        const auto [at, added] = m_bars.try_emplace(block);
        if (added)
            at->second = barOfBlock(m_levels, block, m_sounding);
        return at->second;
    }

private:
    TrackLevels &m_levels;
    std::vector<double> m_sounding;
    std::unordered_map<size_t, Bar> m_bars;
};

// Whether the sound from `at` repeats at a voice's pitch (see kVoicedPieces).
bool isVoiced(const std::vector<float> &samples, size_t at)
{
    if (at + kPitchFrameSamples + kLongestPitchSamples > samples.size())
        return false;
    const float *x = samples.data() + at;
    double own = 0;
    for (size_t n = 0; n < kPitchFrameSamples; ++n)
        own += double(x[n]) * x[n];
    // The energy of the frame a lag on, slid along as the lag grows.
    double later = 0;
    for (size_t n = kShortestPitchSamples; n < kShortestPitchSamples + kPitchFrameSamples; ++n)
        later += double(x[n]) * x[n];
    for (size_t lag = kShortestPitchSamples; lag <= kLongestPitchSamples; ++lag) {
        double product = 0;
        for (size_t n = 0; n < kPitchFrameSamples; ++n)
            product += double(x[n]) * x[n + lag];
        if (own > 0 && later > 0 && product >= kVoicedCorrelation * std::sqrt(own * later))
            return true;
        later += double(x[lag + kPitchFrameSamples]) * x[lag + kPitchFrameSamples] - double(x[lag]) * x[lag];
    }
    return false;
}

// Whether windows [first, end) of `samples` hold a syllable's nucleus over
// `bar` (see kHushDb), or a short voiced one (see kVoicedPieces), measured
// in the speech band a piece at a time.
bool holdsNucleus(const std::vector<float> &samples, size_t first, size_t end, double bar)
{
    SpeechBand band;
    // A window either side holds what of the word lies under the bar; the
    // quiet window before them settles the filter.
    const size_t from = (first > 0 ? first - 1 : 0) * kFrameSamples, to = std::min(samples.size(), (end + 1) * kFrameSamples);
    for (size_t i = from > kFrameSamples ? from - kFrameSamples : 0; i < from; ++i)
        band(samples[i]);
    std::vector<double> pieces;
    for (size_t at = from; at + kPieceSamples <= to; at += kPieceSamples) {
        double energy = 0;
        for (size_t i = at; i < at + kPieceSamples; ++i) {
            const double inBand = band(samples[i]);
            energy += inBand * inBand;
        }
        band.settle();
        pieces.push_back(decibels(energy, kPieceSamples));
    }
    if (pieces.empty())
        return false;
    const double over = std::max(bar, *std::max_element(pieces.begin(), pieces.end()) - kNucleusDb);
    size_t run = 0, longest = 0, longestEnd = 0, voicedRun = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        run = pieces[i] > over ? run + 1 : 0;
        if (run > longest) {
            longest = run;
            longestEnd = i + 1;
        }
        voicedRun = run > 0 && isVoiced(samples, from + i * kPieceSamples) ? voicedRun + 1 : 0;
        if (voicedRun >= kVoicedPieces)
            return true;
    }
    if (longest < kNucleusPieces)
        return false;
    // How far its level moves, its first and last pieces (cut by where
    // the sound starts and stops) left out.
    double sum = 0, squares = 0;
    const size_t inside = longest - 2;
    for (size_t i = longestEnd - longest + 1; i + 1 < longestEnd; ++i) {
        sum += pieces[i];
        squares += pieces[i] * pieces[i];
    }
    const double mean = sum / double(inside);
    return std::sqrt(std::max(0.0, squares / double(inside) - mean * mean)) >= kNucleusSpreadDb;
}

// A stretch that rises over the noise floor around it, widened, for the
// detector to judge.
struct Candidate {
    Span span;
    double loudestDb = 0; // its loudest window's level in the speech band
    double floorDb = 0; // the noise floor it rose over
    bool inPause = false; // over the floor of a pause only, not the margin
    bool holdsSilence = false; // some of its windows are digital silence
    // Between the turns of a call: the windows, and the bar they rose over,
    // whose nucleus makes it a word (none elsewhere).
    size_t islandFirst = 0, islandEnd = 0;
    double islandBar = 0;
    bool nucleusOnly = false; // too short for anything but its nucleus to make it a word
    std::vector<Span> syllables; // in a pause: runs of windows shaped like a syllable
};

// The stretches of windows [from, to) above the noise floor around them
// (`inPause`: over the floor of a pause), widened, found in order as far as
// they are asked for.
class LoudStretches
{
public:
    LoudStretches(TrackLevels &levels, BlockBars &bars, size_t from, size_t to, size_t total, bool inPause)
        : m_levels(levels), m_bars(bars), m_next(from), m_to(std::min(to, levels.frames())), m_total(total), m_inPause(inPause)
    {
    }

    // Hands to `add`, in order, each stretch not handed yet that begins before sample `before`.
    template <typename Add>
    void handBefore(size_t before, const Add &add)
    {
        for (;;) {
            while (!m_found.empty() && m_found.front().span.begin < before) {
                add(m_found.front());
                m_found.pop_front();
            }
            if (!m_found.empty())
                return;
            // The stretch open, or else the next to open, begins no earlier than this.
            const size_t earliest = leadFrom((m_count > 0 ? m_first : m_next) * kFrameSamples);
            if (m_next == m_to) {
                close();
                if (m_found.empty())
                    return;
            } else if (earliest >= before) {
                return;
            } else {
                step();
            }
        }
    }

private:
    void step()
    {
        const size_t f = m_next++;
        // No window after this one can join the open stretch.
        if (m_count > 0 && f - m_last > kJoinFrames)
            close();
        if (f - f % kFloorBlockFrames != m_barBlock) {
            m_barBlock = f - f % kFloorBlockFrames;
            m_bar = m_bars.of(m_barBlock);
        }
        const double level = m_levels.level(f);
        if (m_inPause)
            followSyllable(f, level);
        if (level <= (m_inPause ? m_bar.overPause : m_bar.over))
            return;
        if (m_count == 0) {
            m_first = f;
            m_loudest = m_loudestQuiet = -INFINITY;
        }
        m_last = f;
        ++m_count;
        m_loudest = std::max(m_loudest, level);
        if (level <= m_bar.floor + kLoudAboveFloorDb)
            m_loudestQuiet = std::max(m_loudestQuiet, level);
    }

    // Window `f` at `level` goes on the run of windows far over the floor,
    // or ends it. Such windows are over the bar of a pause: a run lies in
    // the stretch open.
    void followSyllable(size_t f, double level)
    {
        if (level > m_bar.floor + kSyllableAboveDb) {
            if (m_run.frames == 0)
                m_run = {f, 0, level, level, level};
            ++m_run.frames;
            m_run.last = level;
            m_run.top = std::max(m_run.top, level);
            m_run.bottom = std::min(m_run.bottom, level);
            return;
        }
        // The run ends here, kept if it is shaped like a syllable.
        if (m_run.frames >= kSyllableMinFrames && m_run.frames <= kSyllableMaxFrames && m_run.top - m_run.bottom >= kSyllableSwingDb
            && level >= m_run.last - kSyllableFadeDb)
            m_syllables.push_back(widened(m_run.first * kFrameSamples, (m_run.first + m_run.frames) * kFrameSamples, m_total));
        m_run.frames = 0;
    }

    void close()
    {
        m_run.frames = 0; // cut off by the region's end, not faded
        const Bar bar = m_count > 0 ? m_bars.of(m_first - m_first % kFloorBlockFrames) : Bar{};
        const bool island = m_count > 0 && !m_inPause && bar.floor <= kHushDb && m_last + 1 - m_first <= kIslandMaxFrames;
        if (m_count >= (m_inPause ? kMinPauseFrames : kMinLoudFrames) || (island && m_count >= kMinIslandFrames)) {
            // A stretch over the floor of a pause that runs into loud speech
            // is brought up by the loudest of its quiet windows: the quiet
            // reply beside the speech is heard at a normal level, the speech
            // itself too loud (it is heard on its own anyway).
            const bool runsIntoSpeech = m_inPause && std::isfinite(m_loudestQuiet) && m_loudest - m_loudestQuiet > kLoudAboveFloorDb;
            Candidate found{widened(m_first * kFrameSamples, (m_last + 1) * kFrameSamples, m_total),
                            runsIntoSpeech ? m_loudestQuiet : m_loudest, bar.floor, m_inPause};
            for (size_t f = found.span.begin / kFrameSamples; f < std::min(m_levels.frames(), found.span.end / kFrameSamples); ++f)
                found.holdsSilence = found.holdsSilence || m_levels.silent(f);
            found.syllables = std::move(m_syllables);
            if (island) {
                found.islandFirst = m_first;
                found.islandEnd = m_last + 1;
                found.islandBar = bar.over;
                found.nucleusOnly = m_count < kMinLoudFrames;
            }
            m_found.push_back(found);
        }
        m_syllables.clear();
        m_count = 0;
    }

    TrackLevels &m_levels;
    BlockBars &m_bars;
    size_t m_next, m_to, m_total;
    bool m_inPause;
    size_t m_first = 0, m_last = 0, m_count = 0;
    double m_loudest = 0, m_loudestQuiet = 0;
    struct Run {
        size_t first = 0, frames = 0;
        double top = 0, bottom = 0, last = 0;
    } m_run; // windows far over the floor of a pause, in a row
    std::vector<Span> m_syllables; // of the stretch open
    size_t m_barBlock = SIZE_MAX;
    Bar m_bar;
    std::deque<Candidate> m_found;
};

SherpaVoiceActivityDetector::Settings detectorSettings(float threshold = kThreshold)
{
    SherpaVoiceActivityDetector::Settings settings;
    settings.sampleRate = int(kSampleRate);
    settings.threshold = threshold;
    settings.minSpeechSeconds = kMinSpeechSeconds;
    // Stretches no longer than a batch chunk: the detector keeps an open
    // stretch's audio, and the engine cuts longer ones anyway.
    settings.maxSpeechSeconds = float(SpeechChunks::kBatchChunkSamples / kSampleRate);
    settings.bufferSeconds = 2 * settings.maxSpeechSeconds;
    return settings;
}

// Detectors kept between runs, reset: loading the model takes as long as
// hearing a few minutes of audio, and each track of a meeting is judged by a
// detector per core. As many are kept as were ever in use at once.
class Detectors
{
public:
    using Detector = std::unique_ptr<SherpaVoiceActivityDetector>;

    // An idle detector that scores speech at `threshold`, or a new one; none
    // when the model cannot be loaded.
    static Detector take(float threshold = kThreshold)
    {
        {
            std::lock_guard lock(pool().mutex);
            auto &idle = pool().idle;
            const auto found = std::find_if(idle.begin(), idle.end(),
                                            [threshold](const Detector &d) { return d->settings().threshold == threshold; });
            if (found != idle.end()) {
                Detector detector = std::move(*found);
                idle.erase(found);
                return detector;
            }
        }
        auto created = SherpaVoiceActivityDetector::create(detectorSettings(threshold));
        return created.ok() ? std::move(created.value()) : nullptr;
    }

    static void give(Detector detector)
    {
        if (!detector)
            return;
        detector->reset();
        std::lock_guard lock(pool().mutex);
        pool().idle.push_back(std::move(detector));
    }

private:
    struct Pool {
        std::mutex mutex;
        std::vector<Detector> idle;
    };
    // Never destroyed: the library the detectors come from may be unloaded first.
    static Pool &pool()
    {
        static Pool *const kept = new Pool;
        return *kept;
    }
};

// A detector that judges a candidate stretch, taken from the pool while it
// does and given back after. Judging a stretch takes a few windows, so the
// threads that judge a track's regions at once share a few detectors instead
// of each loading one of its own for its first stretch.
class Judge
{
public:
    explicit Judge(float threshold) : m_detector(Detectors::take(threshold)) {}
    ~Judge() { Detectors::give(std::move(m_detector)); }
    Judge(const Judge &) = delete;
    Judge &operator=(const Judge &) = delete;

    // None when the model cannot be loaded.
    SherpaVoiceActivityDetector *get() const { return m_detector.get(); }

private:
    Detectors::Detector m_detector;
};

// Feeds `from`..`to`, brought up by `gain`, to a reset `vad` a window at a
// time: given more at once, it tells only whether any of them is speech, not
// where. With `untilSpeech` it stops once the detector hears speech begin,
// and says so; a stretch over the margin needs no more than that. The
// windows before are scored as they would be in a longer feed: the detector
// changes its threshold only inside a stretch of speech grown long.
bool feed(const float *from, const float *to, float gain, bool untilSpeech, SherpaVoiceActivityDetector &vad)
{
    vad.reset();
    const size_t window = size_t(vad.settings().windowSize);
    std::vector<float> heard(window);
    for (const float *at = from; at < to; at += window) {
        const size_t count = std::min(window, size_t(to - at));
        std::transform(at, at + count, heard.begin(), [gain](float x) { return std::clamp(x * gain, -1.0f, 1.0f); });
        vad.acceptWaveform(heard.data(), int(count));
        if (untilSpeech && vad.isSpeechDetected())
            return true;
    }
    // Asked where speech lies, the detector hears a little digital silence
    // after the stretch: it ends a stretch of speech on quiet only, and a
    // word cut off by the stretch's end (or the track's) went unheard.
    if (!untilSpeech) {
        std::fill(heard.begin(), heard.end(), 0.0f);
        for (size_t n = 0; n < kQuietAfterSamples; n += window)
            vad.acceptWaveform(heard.data(), int(window));
    }
    vad.flush();
    return false;
}

// Whether `vad` hears any speech in `from`..`to` brought up by `gain`.
bool hearsSpeech(const float *from, const float *to, float gain, SherpaVoiceActivityDetector &vad)
{
    return feed(from, to, gain, true, vad) || vad.takeSegmentExtent().has_value();
}

// The stretches of `from`..`to`, brought up by `gain`, that `vad` calls
// speech, as offsets from `from`.
std::vector<Span> speechIn(const float *from, const float *to, float gain, SherpaVoiceActivityDetector &vad)
{
    feed(from, to, gain, false, vad);
    std::vector<Span> out;
    while (auto segment = vad.takeSegmentExtent()) {
        const auto start = size_t(std::max<int64_t>(0, segment->start));
        out.push_back({start, start + segment->count});
    }
    return out;
}

// Whether most windows of `span` lie within a few dB of each other, or of
// the windows around them (a noise that steps more than once in the
// stretch): speech moves tens of dB between its syllables and pauses.
bool holdsSteady(TrackLevels &levels, Span span)
{
    const size_t first = span.begin / kFrameSamples, last = std::min(levels.frames(), span.end / kFrameSamples);
    levels.measureTo(last);
    std::vector<double> values;
    for (size_t f = first; f < last; ++f)
        values.push_back(levels.level(f));
    if (values.size() < 2)
        return false;
    std::vector<double> fromAround;
    std::vector<double> around;
    for (size_t i = 0; i < values.size(); ++i) {
        around.assign(values.begin() + ptrdiff_t(i > kSteadyNearFrames ? i - kSteadyNearFrames : 0),
                      values.begin() + ptrdiff_t(std::min(values.size(), i + kSteadyNearFrames + 1)));
        const auto middle = around.begin() + ptrdiff_t(around.size() / 2);
        std::nth_element(around.begin(), middle, around.end());
        fromAround.push_back(std::abs(values[i] - *middle));
    }
    const auto [low, high] = quantiles(values, std::array{0.2, 0.8});
    return high - low < kSteadyStretchDb || quantiles(fromAround, std::array{0.8})[0] < kSteadyNearDb;
}

// The gain that brings sound whose loudest window is at `loudestDb` to `level`.
float gainTo(double level, double loudestDb) { return float(std::pow(10.0, (level - loudestDb) / 20)); }

// The broadband level of the loudest window of `count` samples from `from`,
// the windows `hop` apart.
double loudestWindowDb(const float *from, size_t count, size_t hop)
{
    double loudest = -INFINITY;
    for (size_t at = 0; at + kFrameSamples <= count; at += hop) {
        double energy = 0;
        for (size_t i = at; i < at + kFrameSamples; ++i)
            energy += double(from[i]) * from[i];
        loudest = std::max(loudest, decibels(energy, kFrameSamples));
    }
    return loudest;
}

// The loudest speech-band level of the windows of [begin, end).
double loudestIn(TrackLevels &levels, size_t begin, size_t end)
{
    const size_t first = begin / kFrameSamples, last = std::min(levels.frames(), (end + kFrameSamples - 1) / kFrameSamples);
    levels.measureTo(last);
    double loudest = -INFINITY;
    for (size_t f = first; f < last; ++f)
        loudest = std::max(loudest, levels.level(f));
    return loudest;
}

// Where `vad` hears speech in [begin, end) of `samples` with the steady noise
// around it (over a floor of `floorDb`) taken out, brought to a normal level.
std::vector<Span> heardWithoutNoise(const std::vector<float> &samples, size_t begin, size_t end, double floorDb,
                                    TrackLevels &levels, SherpaVoiceActivityDetector &vad)
{
    const size_t frames = levels.frames(), reach = kNoiseReachSamples / kFrameSamples;
    const size_t first = begin / kFrameSamples, last = std::min(frames, end / kFrameSamples + 1);
    const size_t from = first > reach ? first - reach : 0, to = std::min(frames, last + reach);
    levels.measureTo(to);
    std::vector<size_t> starts;
    for (size_t f = from; f < to; ++f) {
        if (!levels.silent(f) && levels.level(f) <= floorDb + kNoiseNearFloorDb)
            starts.push_back(f * kFrameSamples);
    }
    if (starts.size() < kLeastNoiseWindows)
        return {};
    const std::vector<float> clean = SteadyNoise(samples.data(), starts).removedFrom(samples.data() + begin, end - begin);
    const double loudest = loudestWindowDb(clean.data(), clean.size(), kFrameSamples);
    if (!std::isfinite(loudest))
        return {};
    const float gain = gainTo(kCleanHeardAtDb, loudest);
    std::vector<Span> out = speechIn(clean.data(), clean.data() + clean.size(), gain, vad);
    if (out.empty())
        return out;
    std::vector<double> part;
    for (size_t f = first; f < std::min(frames, end / kFrameSamples); ++f)
        part.push_back(levels.level(f));
    const double middle = part.empty() ? -INFINITY : quantiles(part, std::array{0.5})[0];
    for (Span &s : out)
        s = {begin + s.begin, begin + s.end};
    std::erase_if(out, [&](const Span &s) { return loudestIn(levels, s.begin, s.end) < middle + kCleanRiseDb; });
    return out;
}

// Where `vad` hears speech in [begin, end) of `samples` brought up by its
// loudest window, `loudestDb`, to one of the levels it is heard at.
std::vector<Span> heardBroughtUp(const std::vector<float> &samples, size_t begin, size_t end, double loudestDb, bool holdsSilence,
                                 SherpaVoiceActivityDetector &vad)
{
    for (const double level : kHeardAtDb) {
        if (holdsSilence && level != kHeardAtDb[0])
            break;
        const float gain = gainTo(level, loudestDb);
        std::vector<Span> speech = speechIn(samples.data() + begin, samples.data() + end, gain, vad);
        if (!speech.empty()) {
            for (Span &s : speech)
                s = {begin + s.begin, begin + s.end};
            return speech;
        }
    }
    return {};
}

// Where `vad` hears speech around the loudest bumps of [begin, end) of
// `samples`, each heard alone (see kBumpsHeard).
std::vector<Span> heardAroundBumps(const std::vector<float> &samples, size_t begin, size_t end, double floorDb,
                                   TrackLevels &levels, SherpaVoiceActivityDetector &vad)
{
    const size_t first = begin / kFrameSamples, last = std::min(levels.frames(), end / kFrameSamples);
    levels.measureTo(last);
    std::vector<size_t> peaks;
    for (size_t f = first; f < last; ++f) {
        const double level = levels.level(f);
        if (level > floorDb + kLeastAbovePauseDb && (f == first || levels.level(f - 1) <= level)
            && (f + 1 == last || levels.level(f + 1) < level))
            peaks.push_back(f);
    }
    std::sort(peaks.begin(), peaks.end(), [&](size_t a, size_t b) { return levels.level(a) > levels.level(b); });
    std::vector<Span> taken, out;
    for (const size_t peak : peaks) {
        if (taken.size() == kBumpsHeard)
            break;
        const size_t peakAt = peak * kFrameSamples;
        if (std::any_of(taken.begin(), taken.end(), [peakAt](const Span &s) { return peakAt >= s.begin && peakAt < s.end; }))
            continue;
        const double top = levels.level(peak);
        size_t from = peak, to = peak + 1;
        const auto wider = [&] { return (to - from) * kFrameSamples < kBumpMaxSamples; };
        while (from > first && levels.level(from - 1) >= top - kBumpDb && wider())
            --from;
        while (to < last && levels.level(to) >= top - kBumpDb && wider())
            ++to;
        // A keystroke is a window that falls back within the next: no word,
        // and heard in place of a word beside it, it hides the word.
        if (to - from == 1 && to < last && levels.level(to) < top - kSyllableFadeDb)
            continue;
        const Span bump{from * kFrameSamples > kBumpPadSamples ? from * kFrameSamples - kBumpPadSamples : 0,
                        std::min(samples.size(), to * kFrameSamples + kBumpPadSamples)};
        taken.push_back(bump);
        // Brought up by its loudest window across the band, not the speech
        // band's: the detector hears all of it, and over rumble the speech
        // band's level would bring the rumble up past full scale.
        const double loudest = loudestWindowDb(samples.data() + bump.begin, bump.end - bump.begin, kFrameSamples / 2);
        for (const double level : kBumpHeardAtDb) {
            if (hearsSpeech(samples.data() + bump.begin, samples.data() + bump.end, gainTo(level, loudest), vad)) {
                out.push_back(bump);
                break;
            }
        }
    }
    return out;
}

// The parts of `whole` at least kLeastPartSamples long that none of
// `heard` (in order of their starts) covers.
std::vector<Span> unheardParts(Span whole, const std::vector<Span> &heard)
{
    std::vector<Span> parts;
    size_t at = whole.begin;
    const auto add = [&](size_t end) {
        if (end > at && end - at >= kLeastPartSamples)
            parts.push_back({at, end});
    };
    for (const Span &s : heard) {
        add(std::min(s.begin, whole.end));
        at = std::max(at, s.end);
    }
    add(whole.end);
    return parts;
}

// What of a candidate in a pause holds speech. It is heard whole, then each
// part of it where the detector heard nothing is heard alone, brought up by
// its own loudest window: a stretch over a pause's floor runs from a loud
// voice through a quiet reply into the voice again, and the reply, brought
// up with the voice, goes unheard beside it. A part still unheard is heard
// once more with the steady noise around it taken out, and what is left
// unheard around its loudest bumps alone.
std::vector<Span> heardInPause(const std::vector<float> &samples, const Candidate &candidate, TrackLevels &levels,
                               SherpaVoiceActivityDetector &vad)
{
    const Span whole = candidate.span;
    std::vector<Span> heard = heardBroughtUp(samples, whole.begin, whole.end, candidate.loudestDb, candidate.holdsSilence, vad);
    for (const Span &part : unheardParts(whole, heard)) {
        const double loudest = loudestIn(levels, part.begin, part.end);
        if (loudest <= candidate.floorDb + kLeastAbovePauseDb)
            continue;
        std::vector<Span> found;
        if (!heard.empty())
            found = heardBroughtUp(samples, part.begin, part.end, loudest, candidate.holdsSilence, vad);
        if (found.empty() && !candidate.holdsSilence) {
            const Judge strict(kCleanThreshold);
            if (strict.get())
                found = heardWithoutNoise(samples, part.begin, part.end, candidate.floorDb, levels, *strict.get());
        }
        heard.insert(heard.end(), found.begin(), found.end());
    }
    const auto byStart = [](const Span &a, const Span &b) { return a.begin < b.begin; };
    if (!candidate.holdsSilence) {
        std::sort(heard.begin(), heard.end(), byStart);
        const Judge strict(kBumpThreshold);
        // A part that never rises over the floor holds no bump to hear.
        for (const Span &part : strict.get() ? unheardParts(whole, heard) : std::vector<Span>{}) {
            const std::vector<Span> found = heardAroundBumps(samples, part.begin, part.end, candidate.floorDb, levels, *strict.get());
            heard.insert(heard.end(), found.begin(), found.end());
        }
    }
    // Kept from the stretch's start (its lead), and past its end when the
    // word heard runs there: the end of a word under the bar is still the word.
    for (Span &s : heard)
        s = {std::max(whole.begin, s.begin > kQuietLeadSamples ? s.begin - kQuietLeadSamples : 0), std::min(samples.size(), s.end + kTailSamples)};
    std::sort(heard.begin(), heard.end(), byStart);
    return heard;
}

// What of `candidate` holds speech, heard at a normal level: a stretch over
// the margin whole once the detector hears speech in it; one in a pause only
// around where it hears it, since a pause's floor is soon passed by the
// rumble or music between turns.
std::vector<Span> heardAtNormalLevel(const std::vector<float> &samples, const Candidate &candidate, TrackLevels &levels)
{
    if (candidate.islandEnd > 0 && holdsNucleus(samples, candidate.islandFirst, candidate.islandEnd, candidate.islandBar))
        return {candidate.span};
    if (candidate.nucleusOnly)
        return {};
    const Judge judge(candidate.inPause ? kQuietThreshold : kLoudThreshold);
    SherpaVoiceActivityDetector *vad = judge.get();
    if (!vad)
        return {candidate.span}; // the level rule alone decides
    if (candidate.inPause) {
        std::vector<Span> speech = heardInPause(samples, candidate, levels, *vad);
        speech.insert(speech.end(), candidate.syllables.begin(), candidate.syllables.end());
        return speech;
    }
    const float *from = samples.data() + candidate.span.begin, *to = samples.data() + candidate.span.end;
    // A long stretch over the margin that holds its level is a noise's step
    // up: taken whole once the detector hears speech anywhere in it, seconds
    // of a fan or stepping noise would be decoded. It is heard like a pause.
    if (candidate.span.end - candidate.span.begin > kLongStretchSamples && holdsSteady(levels, candidate.span))
        return heardInPause(samples, candidate, levels, *vad);
    for (const double level : kHeardAtDb) {
        if (candidate.holdsSilence && level != kHeardAtDb[0])
            break;
        const float gain = gainTo(level, candidate.loudestDb);
        if (hearsSpeech(from, to, gain, *vad))
            return {candidate.span};
    }
    return {};
}

// Spans handed on in order by their starts, though a candidate's speech
// may start later than the next candidate: each is held until no span still
// to come can start before it.
class InOrder
{
public:
    explicit InOrder(const std::function<void(Span)> &add) : m_add(add) {}

    void add(Span span) { m_held.insert(std::upper_bound(m_held.begin(), m_held.end(), span, byStart), span); }

    // No span still to come starts before `begin`.
    void handBefore(size_t begin)
    {
        auto end = m_held.begin();
        for (; end != m_held.end() && end->begin <= begin; ++end)
            m_add(*end);
        m_held.erase(m_held.begin(), end);
    }

private:
    static bool byStart(const Span &a, const Span &b) { return a.begin < b.begin; }
    const std::function<void(Span)> &m_add;
    std::vector<Span> m_held;
};

// A stretch of a track the detector hears on its own: it starts where sound
// comes back after a second of digital silence (or at the track's start) and
// ends where the next such silence starts (or at the track's end). The
// windows from `firstFrame` up to `endFrame` are its to judge by level.
struct Region {
    size_t begin = 0, end = 0;
    size_t firstFrame = 0, endFrame = 0;
};

// The first sample from `at` on that is not digital silence, or `end`. The
// samples are checked a block at a time, which the compiler does in a few
// vector instructions: a system track is silent for half a meeting, and
// the regions are found before any is judged.
const float *firstSound(const float *at, const float *end)
{
    constexpr ptrdiff_t kBlock = 16;
    for (; end - at >= kBlock; at += kBlock) {
        bool sound = false;
        for (ptrdiff_t i = 0; i < kBlock; ++i)
            sound |= at[i] != 0.0f;
        if (sound)
            break;
    }
    return std::find_if(at, end, [](float s) { return s != 0.0f; });
}

// Where the detector's walk from `at` meets a second of digital silence:
// its start and the first sample after it, or the end of `samples` twice.
std::pair<size_t, size_t> nextSilence(const std::vector<float> &samples, size_t at, size_t window)
{
    for (; at < samples.size(); at += window) {
        const size_t silentTo = size_t(firstSound(samples.data() + at, samples.data() + samples.size()) - samples.data());
        if (silentTo - at >= kSkippedSilence)
            return {at, silentTo};
    }
    return {samples.size(), samples.size()};
}

// The regions of `samples`, in order.
std::vector<Region> regions(const std::vector<float> &samples, size_t window)
{
    std::vector<Region> out;
    const size_t frames = samples.size() / kFrameSamples;
    for (size_t begin = 0; begin < samples.size();) {
        const auto [end, next] = nextSilence(samples, begin, window);
        if (end > begin)
            out.push_back({begin, end, out.empty() ? 0 : begin / kFrameSamples, std::min(frames, next / kFrameSamples)});
        begin = next;
    }
    return out;
}

// Judges where `region` of `samples` holds speech: hands its spans to `add`
// in order by their starts (spans that meet are joined after). `vad` is
// fresh, or reset; `stopped` is asked now and then. False once it stops.
bool judgeRegion(const std::vector<float> &samples, const Region &region, TrackLevels &levels,
                 SherpaVoiceActivityDetector &vad, const std::function<bool()> &stopped,
                 const std::function<void(Span)> &addInOrder)
{
    // Both kinds of stretch go in by their starts, in order; the loud ones
    // are found a little ahead of the detector, and the detector hears each
    // at a normal level unless it lies inside a span already taken.
    InOrder inOrder(addInOrder);
    // The last span taken. A stretch inside it is not heard: all the
    // detector could find there is taken already. What is heard in a pause
    // may start before it and end short of it, and does not join it then.
    Span taken;
    const auto add = [&](Span span) {
        inOrder.add(span);
        if (span.begin <= taken.end && taken.begin <= span.end)
            taken = {std::min(taken.begin, span.begin), std::max(taken.end, span.end)};
        else if (span.begin > taken.end)
            taken = span;
    };
    const auto judge = [&](const Candidate &candidate) {
        if (taken.begin <= candidate.span.begin && candidate.span.end <= taken.end)
            return;
        for (const Span &span : heardAtNormalLevel(samples, candidate, levels))
            add(span);
    };
    BlockBars bars(levels);
    LoudStretches overMargin(levels, bars, region.firstFrame, region.endFrame, samples.size(), false);
    LoudStretches inPause(levels, bars, region.firstFrame, region.endFrame, samples.size(), true);
    const auto addLoudBefore = [&](size_t begin) {
        overMargin.handBefore(begin, judge);
        inPause.handBefore(begin, judge);
        inOrder.handBefore(begin);
    };
    size_t heardFrom = region.begin; // where the detector's count of samples starts
    const auto take = [&] {
        while (auto segment = vad.takeSegmentExtent()) {
            const size_t start = heardFrom + size_t(std::max<int64_t>(0, segment->start));
            const Span span = widened(start, start + segment->count, samples.size());
            addLoudBefore(span.begin);
            add(span);
            inOrder.handBefore(span.begin);
        }
    };
    const size_t window = size_t(vad.settings().windowSize);
    const size_t reach = size_t(vad.speechStartLead()) + kLeadSamples; // how far back a stretch not yet begun can start
    constexpr size_t kCheckEvery = 60 * kSampleRate; // cancellation is seen every minute of audio
    size_t nextCheck = region.begin;
    for (size_t at = region.begin; at < region.end;) {
        if (at >= nextCheck) {
            if (stopped())
                return false;
            nextCheck = at + kCheckEvery;
        }
        // Digital silence holds no speech, and a system track is silent for
        // half a meeting: the detector ends what it heard where such a
        // stretch starts and hears afresh where sound comes back, instead of
        // listening to the silence.
        const size_t silentTo = size_t(firstSound(samples.data() + at, samples.data() + region.end) - samples.data());
        if (silentTo - at >= kSkippedSilence) {
            vad.flush();
            take();
            vad.reset();
            heardFrom = at = silentTo;
            continue;
        }
        vad.acceptWaveform(samples.data() + at, int(std::min(window, region.end - at)));
        take();
        // Out of speech, no stretch of the detector's can start before `reach`
        // back, so the loud ones before that can go on.
        if (!vad.isSpeechDetected() && at > reach)
            addLoudBefore(at - reach);
        at += window;
    }
    vad.flush();
    take();
    addLoudBefore(SIZE_MAX);
    return true;
}

// Joins spans handed in order by their starts where they meet, and hands
// each on to `found` once the next does not join it.
class Joined
{
public:
    explicit Joined(const std::function<void(Span)> &found) : m_found(found) {}

    void add(Span span)
    {
        if (m_open && span.begin <= m_open->end + kJoinedGapSamples) {
            m_open->begin = std::min(m_open->begin, span.begin);
            m_open->end = std::max(m_open->end, span.end);
            return;
        }
        if (m_open)
            m_found(*m_open);
        m_open = span;
    }

    void finish()
    {
        if (m_open)
            m_found(*m_open);
        m_open.reset();
    }

private:
    const std::function<void(Span)> &m_found;
    std::optional<Span> m_open;
};

// The track's regions judged by up to `threads` at once, each with a
// detector of its own, their spans handed to `found` in order on the
// calling thread, which alone asks `cancelled`.
bool findInRegions(const std::vector<float> &samples, const std::vector<Region> &all, size_t threads, const CancelCheck &cancelled,
                   const std::function<void(Span)> &found)
{
    struct Judged {
        std::vector<Span> spans;
        bool done = false;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Judged> judged(all.size()); // under mutex
    size_t nextRegion = 0;                  // under mutex
    bool failed = false;                    // under mutex
    std::atomic_bool stop{false};
    TrackLevels levels(samples);

    const auto judge = [&] {
        Detectors::Detector vad = Detectors::take();
        for (;;) {
            size_t r = 0;
            {
                std::lock_guard lock(mutex);
                failed = failed || !vad;
                if (failed || stop || nextRegion == all.size())
                    break;
                r = nextRegion++;
            }
            judgeRegion(samples, all[r], levels, *vad, [&] { return stop.load(); }, [&](Span span) {
                {
                    std::lock_guard lock(mutex);
                    judged[r].spans.push_back(span);
                }
                changed.notify_all();
            });
            {
                std::lock_guard lock(mutex);
                judged[r].done = true;
            }
            changed.notify_all();
            vad->reset();
        }
        Detectors::give(std::move(vad));
        changed.notify_all();
    };
    std::vector<std::thread> workers;
    for (size_t t = 0; t < std::min(threads, all.size()); ++t)
        workers.emplace_back(judge);
    // While the workers load their detectors, this thread, which would only
    // wait, loads one that judges stretches over the margin (unless one is
    // idle already), so that the first such stretch finds it ready.
    Detectors::give(Detectors::take(kLoudThreshold));

    Joined joined(found);
    std::vector<Span> ready;
    bool cancel = false, broken = false;
    for (size_t head = 0, handed = 0; head < all.size();) {
        {
            std::unique_lock lock(mutex);
            // Cancellation is asked for at least this often while regions are judged.
            changed.wait_for(lock, std::chrono::milliseconds(50),
                             [&] { return failed || judged[head].done || judged[head].spans.size() > handed; });
            broken = failed;
            ready.assign(judged[head].spans.begin() + ptrdiff_t(handed), judged[head].spans.end());
            handed = judged[head].spans.size();
            if (judged[head].done) {
                ++head;
                handed = 0;
            }
        }
        cancel = cancelled && cancelled();
        for (auto span = ready.begin(); span != ready.end() && !cancel; ++span) {
            joined.add(*span);
            cancel = cancelled && cancelled();
        }
        if (cancel || broken)
            break;
    }
    stop = true;
    for (std::thread &worker : workers)
        worker.join();
    if (cancel || broken)
        return false;
    joined.finish();
    return true;
}

} // namespace

bool find(const std::vector<float> &samples, const CancelCheck &cancelled, const std::function<void(Span)> &found, size_t threads)
{
    if (cancelled && cancelled())
        return false;
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    if (threads > 1) {
        return findInRegions(samples, regions(samples, size_t(detectorSettings().windowSize)), threads, cancelled, found);
    }
    Detectors::Detector vad = Detectors::take();
    if (!vad)
        return false;
    TrackLevels levels(samples);
    Joined joined(found);
    const bool heard = judgeRegion(samples, {0, samples.size(), 0, levels.frames()}, levels, *vad,
                                   [&] { return cancelled && cancelled(); }, [&](Span span) { joined.add(span); });
    Detectors::give(std::move(vad));
    if (!heard)
        return false;
    joined.finish();
    return true;
}

std::optional<std::vector<Span>> find(const std::vector<float> &samples, const CancelCheck &cancelled, size_t threads)
{
    std::vector<Span> spans;
    if (!find(samples, cancelled, [&spans](Span span) { spans.push_back(span); }, threads))
        return std::nullopt;
    return spans;
}

} // namespace VoicedSpans
