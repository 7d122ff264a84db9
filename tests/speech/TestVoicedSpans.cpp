#include <QtTest>

#include <QHash>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>

#include "speech/VoicedSpans.h"
#include "support/BackgroundSound.h"
#include "support/SpokenAudio.h"
#include "support/TestAudioFiles.h"
#include "support/TestMain.h"

namespace {

constexpr int kSpanRate = 16000;

QString describe(const std::vector<VoicedSpans::Span> &spans)
{
    QStringList out;
    for (const VoicedSpans::Span &s : spans)
        out << QStringLiteral("%1-%2").arg(double(s.begin) / kSpanRate).arg(double(s.end) / kSpanRate);
    return out.join(u' ');
}

// A line of a track: its words spoken one at a time, so that where each one
// is heard is known to the sample, at a level of its own.
struct SpokenLine {
    double pauseBefore = 0; // seconds of quiet before it
    QString text;
    double dbfs = -20; // RMS of its words
    QString voice;     // espeak-ng's, its default when empty
    double startsAt = -1; // when set, the second of the track it starts at instead
};

struct PlacedWord {
    QString text;
    size_t begin = 0, end = 0; // its first and past its last audible sample
};

constexpr double kWordGapSeconds = 0.08;

// The lines in order, each after its pause, then two seconds of quiet, over
// the background. Empty (and `why` set) when espeak-ng fails.
std::vector<float> spokenTrack(const QList<SpokenLine> &lines, const Background &sound, std::vector<PlacedWord> *words,
                               std::vector<VoicedSpans::Span> *pauses, QString *why)
{
    std::vector<float> track;
    for (const SpokenLine &line : lines) {
        const double start = line.startsAt >= 0 ? line.startsAt : double(track.size()) / kSpanRate + line.pauseBefore;
        pauses->push_back({track.size(), size_t(start * kSpanRate)});
        track.resize(pauses->back().end, 0.0f);
        const size_t lineStart = track.size(), firstWord = words->size();
        double energy = 0;
        size_t voiced = 0;
        for (const QString &text : line.text.split(u' ')) {
            const std::vector<float> spoken = SpokenAudio::speak(text, kSpanRate, why, line.voice);
            if (spoken.empty())
                return {};
            float peak = 0;
            for (float s : spoken)
                peak = std::max(peak, std::abs(s));
            const auto audible = [peak](float s) { return std::abs(s) > peak * 1e-3f; };
            const auto first = std::find_if(spoken.begin(), spoken.end(), audible);
            const auto last = std::find_if(spoken.rbegin(), spoken.rend(), audible).base();
            if (words->size() > firstWord)
                track.resize(track.size() + size_t(kWordGapSeconds * kSpanRate), 0.0f);
            words->push_back({text, track.size(), track.size() + size_t(last - first)});
            track.insert(track.end(), first, last);
            for (auto s = first; s != last; ++s)
                energy += double(*s) * *s;
            voiced += size_t(last - first);
        }
        const float gain = float(std::pow(10.0, line.dbfs / 20) / std::sqrt(energy / double(voiced)));
        for (size_t i = lineStart; i < track.size(); ++i)
            track[i] *= gain;
    }
    track.resize(track.size() + 2 * kSpanRate, 0.0f);
    const std::vector<float> under = BackgroundSound::make(sound, track.size(), kSpanRate);
    for (size_t i = 0; i < track.size(); ++i)
        track[i] += under[i];
    return track;
}

// A stretch of a test track: its lines over its own background.
struct TrackPart {
    QList<SpokenLine> lines;
    Background sound;
};

// The parts one after the other. Empty (and `why` set) when espeak-ng fails.
std::vector<float> partsInTurn(const QList<TrackPart> &parts, QString *why)
{
    std::vector<float> track;
    for (const TrackPart &part : parts) {
        std::vector<PlacedWord> words;
        std::vector<VoicedSpans::Span> pauses;
        const std::vector<float> audio = spokenTrack(part.lines, part.sound, &words, &pauses, why);
        if (audio.empty())
            return {};
        track.insert(track.end(), audio.begin(), audio.end());
    }
    return track;
}


// Tracks drawn from a seed: phrases spoken by several voices at several
// speeds, anywhere on the track and at any level from -55 to -20 dBFS, each
// at least 3 dB over the background in the speech band where it plays, and
// over backgrounds of every common kind.
namespace drawn {

constexpr double kSeconds = 20;

const QStringList kShortReplies{QStringLiteral("No."), QStringLiteral("Yes."), QStringLiteral("Right."),
                                QStringLiteral("OK."), QStringLiteral("Sure."), QStringLiteral("I think so."),
                                QStringLiteral("Go ahead."), QStringLiteral("Fine by me.")};
const QStringList kSentences{QStringLiteral("Let us move on to the budget for next year."),
                             QStringLiteral("We shipped the new release on Friday morning."),
                             QStringLiteral("Could you repeat the last number please?"),
                             QStringLiteral("What about the schedule for the coming weeks?"),
                             QStringLiteral("The team reviewed every line of the contract.")};
const QStringList kVoices{QStringLiteral("en"), QStringLiteral("en-us"), QStringLiteral("en+f3"), QStringLiteral("en+m3"),
                          QStringLiteral("en-gb-scotland"), QStringLiteral("en-us+f4")};
constexpr int kSpeeds[] = {130, 175, 240};

// Each word of `phrases` alone, as espeak-ng speaks it, trimmed to where it
// is heard; spoken once per voice and speed.
struct Speaker {
    QStringList phrases;
    QHash<QString, std::vector<float>> said;
    QString why;

    const std::vector<float> *word(const QString &text, const QString &voice, int speed)
    {
        const QString prefix = voice + u'/' + QString::number(speed) + u'/';
        if (!said.contains(prefix + text)) {
            QStringList words;
            for (const QString &phrase : std::as_const(phrases))
                words << phrase.split(u' ');
            words.removeDuplicates();
            const std::vector<std::vector<float>> spoken = SpokenAudio::speakEach(words, kSpanRate, &why, voice, speed);
            if (spoken.empty())
                return nullptr;
            for (qsizetype i = 0; i < words.size(); ++i)
                said.insert(prefix + words[i], spoken[size_t(i)]);
        }
        const auto found = said.constFind(prefix + text);
        return found == said.constEnd() ? nullptr : &*found;
    }
};

struct Line {
    QString text, voice;
    int speed = 175;
    double dbfs = -20, start = 0; // start in seconds
};

// A line's words at `dbfs` (RMS over them), their places from 0 in `words`.
std::vector<float> spoken(const Line &line, Speaker &speaker, std::vector<PlacedWord> *words)
{
    std::vector<float> out;
    double energy = 0;
    size_t voiced = 0;
    for (const QString &text : line.text.split(u' ')) {
        const std::vector<float> *word = speaker.word(text, line.voice, line.speed);
        if (!word)
            return {};
        if (!out.empty())
            out.resize(out.size() + size_t(kWordGapSeconds * kSpanRate), 0.0f);
        words->push_back({text, out.size(), out.size() + word->size()});
        out.insert(out.end(), word->begin(), word->end());
        for (float x : *word)
            energy += double(x) * x;
        voiced += word->size();
    }
    const auto gain = float(std::pow(10.0, line.dbfs / 20) / std::sqrt(energy / double(voiced)));
    for (float &x : out)
        x *= gain;
    return out;
}

// Sound that changes level: `base` stepping between two levels 17 dB apart,
// to one drawn between them every 2.5-4 s.
void stepping(std::vector<float> &base, std::mt19937 &rng)
{
    std::uniform_real_distribution<double> unit(0, 1);
    for (size_t at = 0; at < base.size();) {
        const auto length = size_t((2.5 + 1.5 * unit(rng)) * kSpanRate);
        const auto gain = float(std::pow(10.0, -17 * unit(rng) / 20));
        for (size_t i = at; i < std::min(base.size(), at + length); ++i)
            base[i] *= gain;
        at += length;
    }
}

// Bursts of white noise in digital silence: `burst` seconds long, 1-4 s
// apart, each at a level of its own from -70 to -30 dBFS.
std::vector<float> bursts(size_t length, double burst, std::mt19937 &rng)
{
    std::uniform_real_distribution<double> unit(0, 1);
    std::normal_distribution<float> white(0, 1);
    std::vector<float> out(length, 0.0f);
    for (auto at = size_t(unit(rng) * kSpanRate); at < length;) {
        const auto gain = float(std::pow(10.0, (-70 + 40 * unit(rng)) / 20));
        const auto end = std::min(length, at + size_t(burst * kSpanRate));
        for (; at < end; ++at)
            out[at] = gain * white(rng);
        at += size_t((1 + 3 * unit(rng)) * kSpanRate);
    }
    return out;
}

// Several people talking at once, none of them to the track: six voices'
// sentences, one after another, each voice from a place of its own.
std::vector<float> babble(size_t length, Speaker &speaker, std::mt19937 &rng)
{
    std::vector<float> out(length, 0.0f);
    for (int talker = 0; talker < 6; ++talker) {
        std::vector<float> voice;
        std::vector<PlacedWord> ignored;
        for (const QString &sentence : kSentences) {
            const std::vector<float> line = spoken({sentence, kVoices[talker], kSpeeds[talker % 3], -30}, speaker, &ignored);
            voice.insert(voice.end(), line.begin(), line.end());
            voice.resize(voice.size() + kSpanRate / 4, 0.0f);
            ignored.clear();
        }
        if (voice.empty())
            return {};
        const size_t offset = rng() % voice.size();
        for (size_t i = 0; i < length; ++i)
            out[i] += voice[(offset + i) % voice.size()];
    }
    return out;
}

enum Kind { White, Pink, Brown, Babble, Fan, Typing, Traffic, Music, SteppingPink, SteppingFan, Silence, KindCount };

QString name(Kind kind)
{
    static const char *const names[] = {"white noise", "pink noise", "brown noise", "babble", "a fan's whine", "typing",
                                        "traffic", "a music bed", "pink noise stepping", "a fan stepping", "digital silence"};
    return QString::fromLatin1(names[kind]);
}

// `length` samples of `kind` at about -50 dBFS; empty for digital silence.
std::vector<float> background(Kind kind, size_t length, Speaker &speaker, std::mt19937 &rng)
{
    const auto of = [&](Background::Kind k) { return BackgroundSound::make({k, -50, unsigned(rng())}, length, kSpanRate); };
    std::vector<float> out;
    switch (kind) {
    case White: return of(Background::WhiteNoise);
    case Pink: return of(Background::PinkNoise);
    case Brown: return of(Background::BrownRumble);
    case Babble: return babble(length, speaker, rng);
    case Fan: return of(Background::FanWhine);
    case Typing: return of(Background::Typing);
    case Traffic: return of(Background::Traffic);
    case Music: return of(Background::MusicBed);
    case SteppingPink: out = of(Background::PinkNoise); break;
    case SteppingFan: out = of(Background::FanWhine); break;
    case Silence:
    case KindCount: return {};
    }
    stepping(out, rng);
    return out;
}

struct Track {
    QString what;
    std::vector<float> audio;
    std::vector<PlacedWord> words; // in the track
};

// A speech track drawn from `rng`: either a loud speaker with a quiet reply
// in a pause, or two or three lines anywhere, over a background of `kind`
// as loud as lets the quietest line rise 3-12 dB over it.
std::optional<Track> speechTrack(Kind kind, Speaker &speaker, std::mt19937 &rng)
{
    std::uniform_real_distribution<double> unit(0, 1);
    const auto pick = [&](const QStringList &from) { return from[int(rng() % unsigned(from.size()))]; };
    const auto voice = [&] { return kVoices[int(rng() % unsigned(kVoices.size()))]; };
    const auto speed = [&] { return kSpeeds[rng() % 3]; };
    const auto length = size_t(kSeconds * kSpanRate);
    QList<Line> lines;
    const bool pause = unit(rng) < 0.5;
    if (pause) {
        // One voice, loud, pausing for a quiet reply from another.
        const QString loud = voice();
        const int pace = speed();
        lines << Line{pick(kSentences), loud, pace, -20 - 6 * unit(rng), 0.3 + 2 * unit(rng)}
              << Line{pick(kShortReplies), voice(), speed(), -55 + 15 * unit(rng), 0.5 + unit(rng)}
              << Line{pick(kSentences), loud, pace, -20 - 6 * unit(rng), 0.5 + unit(rng)};
    } else {
        const int count = 2 + int(rng() % 2);
        for (int i = 0; i < count; ++i)
            lines << Line{unit(rng) < 0.5 ? pick(kShortReplies) : pick(kSentences), voice(), speed(), -55 + 35 * unit(rng), 0};
    }
    Track track;
    std::vector<float> speech(length, 0.0f);
    std::vector<std::pair<size_t, size_t>> extents;
    size_t at = 0;
    for (int i = 0; i < lines.size(); ++i) {
        std::vector<PlacedWord> words;
        const std::vector<float> said = spoken(lines[i], speaker, &words);
        if (said.empty())
            return std::nullopt;
        // A pause after the line before; or anywhere in what is left, the
        // first and last perhaps right at the track's edges.
        size_t start = at + size_t(lines[i].start * kSpanRate);
        if (!pause) {
            const size_t later = size_t(lines.size() - i - 1) * 3 * kSpanRate; // kept for the lines after
            const size_t room = length > at + said.size() + later ? length - at - said.size() - later : 0;
            const double edge = unit(rng);
            start = at + (edge < 0.2 && i == 0 ? kSpanRate / 20 : size_t(double(room) * unit(rng) * 0.5));
            if (i == lines.size() - 1 && edge > 0.8)
                start = length - said.size() - kSpanRate / 20;
        }
        if (start + said.size() > length)
            break;
        std::copy(said.begin(), said.end(), speech.begin() + ptrdiff_t(start));
        for (const PlacedWord &w : words)
            track.words.push_back({w.text, start + w.begin, start + w.end});
        extents.emplace_back(start, said.size());
        track.what += QStringLiteral("\"%1\" %2 %3 wpm at %4 s, %5 dBFS; ")
                          .arg(lines[i].text, lines[i].voice)
                          .arg(lines[i].speed)
                          .arg(double(start) / kSpanRate, 0, 'f', 2)
                          .arg(lines[i].dbfs, 0, 'f', 1);
        at = start + said.size();
    }
    std::vector<float> under = background(kind, length, speaker, rng);
    if (kind != Silence) {
        if (under.empty())
            return std::nullopt;
        // The line least over the background sets its level.
        double least = INFINITY;
        for (const auto &[start, count] : extents)
            least = std::min(least, BackgroundSound::speechBandDb(speech.data() + start, count)
                                        - BackgroundSound::speechBandDb(under.data() + start, count));
        // A short reply only 1.5-5 dB over a music bed is lost in its swells:
        // an independent recogniser (pocketsphinx) hears none of them either.
        const double over = kind == Music ? 6 + 6 * unit(rng) : 3 + 9 * unit(rng);
        const auto gain = float(std::pow(10.0, (least - over) / 20));
        for (size_t i = 0; i < length; ++i)
            speech[i] += gain * under[i];
        track.what += QStringLiteral("over %1, the quietest line %2 dB over it").arg(name(kind)).arg(over, 0, 'f', 1);
    }
    track.audio = std::move(speech);
    return track;
}

// The speechless tracks: each background alone, and those that fooled a
// level rule: typing, a street, noise stepping in level and bursts of noise
// in digital silence.
std::vector<Track> speechlessTracks(Speaker &speaker, std::mt19937 &rng)
{
    const auto length = size_t(40 * kSpanRate);
    std::vector<Track> out;
    const auto at = [&](Kind kind, double dbfs) {
        std::vector<float> sound = background(kind, length, speaker, rng);
        const auto gain = float(std::pow(10.0, (dbfs + 50) / 20));
        for (float &x : sound)
            x *= gain;
        out.push_back({QStringLiteral("%1 at %2 dBFS").arg(name(kind)).arg(dbfs), std::move(sound), {}});
    };
    at(White, -60);
    at(Pink, -50);
    at(Brown, -40);
    at(Fan, -50);
    at(Music, -45);
    at(Traffic, -35);
    at(SteppingPink, -48);
    at(SteppingFan, -48);
    // Typing with its loudest clicks at -30 and -20 dBFS.
    for (const double peakDb : {-30.0, -20.0}) {
        std::vector<float> keys = background(Typing, length, speaker, rng);
        float peak = 0;
        for (float x : keys)
            peak = std::max(peak, std::abs(x));
        const auto gain = float(std::pow(10.0, peakDb / 20) / peak);
        for (float &x : keys)
            x *= gain;
        out.push_back({QStringLiteral("typing peaking at %1 dBFS").arg(peakDb), std::move(keys), {}});
    }
    out.push_back({QStringLiteral("8 s bursts of noise in digital silence"), bursts(length, 8, rng), {}});
    out.push_back({QStringLiteral("half-second bursts of noise in digital silence"), bursts(length, 0.5, rng), {}});
    out.push_back({QStringLiteral("digital silence"), std::vector<float>(length, 0.0f), {}});
    return out;
}

// The far side of a call, as the computer's own output records it: one
// remote voice's turns, a sentence and then back-channels and one-word
// replies, short and quiet, with nothing between them while the other side
// talks (exact zeros: the remote is muted or its client sends nothing) or,
// with `comfortNoise`, the noise some clients play there at -70 dBFS; through
// a phone line or a narrow-band codec (300-3400 Hz, mu-law) or full band.
const QString kHummed = QStringLiteral("[[m'hm]]."); // "mm-hm" with closed lips, in espeak-ng's phonemes
const QStringList kCallReplies{QStringLiteral("Okay."), QStringLiteral("Yes."),   QStringLiteral("No."),
                               QStringLiteral("Sure."), QStringLiteral("Right."), QStringLiteral("Got it."),
                               QStringLiteral("Bye."),  QStringLiteral("Uh-huh."), kHummed};
const QStringList kCallSentences{QStringLiteral("Could you share your screen again please?"),
                                 QStringLiteral("We shipped the new release on Friday morning.")};
const QStringList kCallVoices{QStringLiteral("en-us"), QStringLiteral("en+m1"),   QStringLiteral("en+m7"),
                              QStringLiteral("en-gb-x-rp+m3"), QStringLiteral("en+f2"), QStringLiteral("en-us+f3"),
                              QStringLiteral("en+f4"), QStringLiteral("en-us+f5")};
constexpr int kCallSpeeds[] = {130, 175, 220, 280, 340};

// `audio` as the far side of a call records it: with `comfortNoise` where
// the remote sends nothing, then through a phone line (`overLine`).
void asFarSide(std::vector<float> &audio, bool comfortNoise, bool overLine, unsigned seed)
{
    if (comfortNoise) {
        const std::vector<float> noise = BackgroundSound::make({Background::WhiteNoise, -70, seed}, audio.size(), kSpanRate);
        for (size_t i = 0; i < audio.size(); ++i)
            audio[i] += noise[i];
    }
    if (overLine)
        BackgroundSound::overCallLine(audio, kSpanRate);
}

std::optional<Track> callTrack(bool comfortNoise, Speaker &speaker, std::mt19937 &rng)
{
    std::uniform_real_distribution<double> unit(0, 1);
    const auto length = size_t(kSeconds * kSpanRate);
    const QString voice = kCallVoices[int(rng() % unsigned(kCallVoices.size()))];
    const bool line = unit(rng) < 0.5;
    Track track;
    track.what = QStringLiteral("a call's far side, %1, %2 between turns: ")
                     .arg(line ? QStringLiteral("300-3400 Hz mu-law") : QStringLiteral("full band"),
                          comfortNoise ? QStringLiteral("comfort noise") : QStringLiteral("digital silence"));
    std::vector<float> audio(length, 0.0f);
    auto at = size_t((0.3 + 1.2 * unit(rng)) * kSpanRate);
    for (bool first = true;; first = false) {
        const QStringList &from = first ? kCallSentences : kCallReplies;
        const Line turn{from[int(rng() % unsigned(from.size()))], voice, kCallSpeeds[rng() % std::size(kCallSpeeds)],
                        first ? -20 - 8 * unit(rng) : -45 + 20 * unit(rng)};
        std::vector<PlacedWord> words;
        const std::vector<float> said = spoken(turn, speaker, &words);
        if (said.empty())
            return std::nullopt;
        if (at + said.size() > length)
            break;
        std::copy(said.begin(), said.end(), audio.begin() + ptrdiff_t(at));
        for (const PlacedWord &w : words)
            track.words.push_back({w.text, at + w.begin, at + w.end});
        track.what += QStringLiteral("\"%1\" %2 %3 wpm at %4 s, %5 dBFS; ")
                          .arg(turn.text, voice)
                          .arg(turn.speed)
                          .arg(double(at) / kSpanRate, 0, 'f', 2)
                          .arg(turn.dbfs, 0, 'f', 1);
        // The other side's turn: under a second (the track's silences then
        // hold no second of zeros) up to a few.
        at += said.size() + size_t((0.4 + 3.6 * unit(rng)) * kSpanRate);
    }
    asFarSide(audio, comfortNoise, line, unsigned(rng()));
    track.audio = std::move(audio);
    return track;
}

// The words of `track` that no span of `found` holds from 50 ms before they
// are heard (from the track's start for a word right at it).
QStringList lostWords(const Track &track, const std::vector<VoicedSpans::Span> &found)
{
    QStringList lost;
    constexpr size_t kOnset = kSpanRate / 20;
    for (const PlacedWord &word : track.words) {
        const bool inside = std::any_of(found.begin(), found.end(), [&](const VoicedSpans::Span &s) {
            return s.begin + std::min(word.begin, kOnset) <= word.begin && s.end >= word.end;
        });
        if (!inside)
            lost << QStringLiteral("\"%1\" at %2 s in %3 (%4)")
                        .arg(word.text)
                        .arg(double(word.begin) / kSpanRate, 0, 'f', 2)
                        .arg(track.what, describe(found));
    }
    return lost;
}

// Each kind of speech track is drawn this many times per seed, in the order
// of the kinds, then the speechless tracks.
constexpr int kTracksPerKind = 3;

// The speakers of the drawn tracks: every voice and speed is spoken once,
// for all seeds and tests.
Speaker &roomSpeaker()
{
    static Speaker speaker{kShortReplies + kSentences, {}, {}};
    return speaker;
}

// Why `found` misjudges `track`: its words lost, or, for a track without
// speech, more than a tenth of it decoded. Empty when it does not.
QStringList misjudged(const Track &track, const std::vector<VoicedSpans::Span> &found)
{
    if (!track.words.empty())
        return lostWords(track, found);
    size_t decoded = 0;
    for (const VoicedSpans::Span &span : found)
        decoded += span.end - span.begin;
    if (double(decoded) <= 0.1 * double(track.audio.size()))
        return {};
    return {QStringLiteral("%1: %2 of %3 s decoded (%4)")
                .arg(track.what)
                .arg(double(decoded) / kSpanRate, 0, 'f', 1)
                .arg(double(track.audio.size()) / kSpanRate)
                .arg(describe(found))};
}

// Seeds of the drawn tracks. The rules were fitted on the suite's three and
// on others not kept here (1, 2, 8, 21, 144, 233, 377, 1597, 5001-5042,
// 7301-7340, 8101-8140, 9101-9140, 9201-9240, 9301-9340). The held-out
// seeds were never drawn while fitting them: they tell how the rules hold
// on tracks nobody tuned them on. They run apart from the suite (make
// drawn-seeds).
constexpr unsigned kSuiteSeeds[] = {87, 1087, 2087};
constexpr unsigned kHeldOutSeeds[] = {
    9401, 9402, 9403, 9404, 9405, 9406, 9407, 9408, 9409, 9410,
    9411, 9412, 9413, 9414, 9415, 9416, 9417, 9418, 9419, 9420,
    9421, 9422, 9423, 9424, 9425, 9426, 9427, 9428, 9429, 9430,
    9431, 9432, 9433, 9434, 9435, 9436, 9437, 9438, 9439, 9440
};

} // namespace drawn

} // namespace

Q_DECLARE_METATYPE(SpokenLine)
Q_DECLARE_METATYPE(TrackPart)

// The Silero detector on real speech (espeak-ng), as batch transcription uses it.
class TestVoicedSpans : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each stretch of speech is one span covering all of it with a margin;
    // a short pause does not split a span, a long one does.
    void spansCoverEverySentence_data()
    {
        QTest::addColumn<double>("pause");
        QTest::addColumn<int>("spans");
        QTest::newRow("three-second pauses") << 3.0 << 3;
        QTest::newRow("a third of a second") << 0.3 << 1;
    }

    void spansCoverEverySentence()
    {
        QFETCH(double, pause);
        QFETCH(int, spans);
        std::vector<double> starts, ends;
        QString why;
        const std::vector<float> audio = SpokenAudio::sentencesWithPauses(
            {QStringLiteral("Good morning everyone, let us begin with the quarterly numbers."),
             QStringLiteral("The budget is ready and the team has reviewed it twice."),
             QStringLiteral("Thank you all, that is everything for today.")},
            pause, kSpanRate, &starts, &ends, &why);
        QVERIFY2(!audio.empty(), qPrintable(why));
        const auto found = VoicedSpans::find(audio, {});
        QVERIFY(found);
        QCOMPARE(int(found->size()), spans);
        for (size_t i = 0; i < starts.size(); ++i) {
            const bool covered = std::any_of(found->begin(), found->end(), [&](const VoicedSpans::Span &s) {
                return double(s.begin) / kSpanRate <= starts[i] - 0.1 && double(s.end) / kSpanRate >= ends[i] + 0.1;
            });
            QVERIFY2(covered, qPrintable(QStringLiteral("sentence %1-%2 in %3").arg(starts[i]).arg(ends[i]).arg(describe(*found))));
        }
        // Separate sentences' spans stop short of the pauses between them.
        if (pause > 1) {
            for (size_t i = 0; i < starts.size(); ++i)
                QVERIFY2(double((*found)[i].begin) / kSpanRate > starts[i] - 0.6 && double((*found)[i].end) / kSpanRate < ends[i] + 1.0,
                         qPrintable(describe(*found)));
        }
    }

    // Every word is decoded, its soft start included, wherever the detector
    // is unsure of it: short replies, whispers and quiet speech after a loud
    // voice, speech in noise.
    void everyWordLiesInADecodedStretch_data()
    {
        QTest::addColumn<QList<SpokenLine>>("lines");
        QTest::addColumn<Background>("sound");
        const SpokenLine opener{1.0, QStringLiteral("Good morning everyone, let us begin with the quarterly numbers."), -20};
        const Background none;
        QTest::newRow("short replies") << QList<SpokenLine>{opener,
                                                            {3.0, QStringLiteral("Right."), -23},
                                                            {4.0, QStringLiteral("Hmm."), -23},
                                                            {4.0, QStringLiteral("OK."), -23}}
                                       << none;
        QTest::newRow("a whispered word") << QList<SpokenLine>{opener, {3.0, QStringLiteral("Fine."), -24, QStringLiteral("en+whisper")}}
                                          << none;
        QTest::newRow("a reply at -38 dBFS") << QList<SpokenLine>{opener, {2.0, QStringLiteral("Sure, go ahead."), -38}} << none;
        QTest::newRow("a sentence at -50 dBFS")
            << QList<SpokenLine>{opener, {2.0, QStringLiteral("Could you repeat the last number please?"), -50}} << none;
        QTest::newRow("sentence starts") << QList<SpokenLine>{opener,
                                                              {2.0, QStringLiteral("So what do we do about the budget?"), -23, QStringLiteral("en+m3")},
                                                              {2.0, QStringLiteral("Could you repeat that?"), -30, QStringLiteral("en+f3")}}
                                         << none;
        QTest::newRow("speech in noise") << QList<SpokenLine>{opener,
                                                              {2.0, QStringLiteral("Could you repeat that?"), -25},
                                                              {2.0, QStringLiteral("Sure, go ahead."), -25}}
                                         << Background{Background::WhiteNoise, -40};
        // Hum and rumble raise a track's level, not the noise a word has to
        // rise above: quiet replies under their broadband level are heard.
        QTest::newRow("a quiet reply over mains hum")
            << QList<SpokenLine>{opener, {3.0, QStringLiteral("No."), -45}, {3.0, QStringLiteral("I think so."), -48}}
            << Background{Background::MainsHum, -50};
        QTest::newRow("a quiet reply over rumble")
            << QList<SpokenLine>{opener, {3.0, QStringLiteral("No."), -45}, {3.0, QStringLiteral("I think so."), -48}}
            << Background{Background::BrownRumble, -45};
        // Noise all in the speech band, 7 dB under a short reply: the reply
        // does not rise far enough above the track's floor to count as loud,
        // so the detector alone has to hear it.
        QTest::newRow("a short reply over speech-band noise")
            << QList<SpokenLine>{opener, {3.0, QStringLiteral("Yes."), -38}} << Background{Background::SpeechBandNoise, -45};
        // Replies only a few dB above a steady noise in the band where speech
        // lives (hiss, a room's air, a ground loop's buzz, whose harmonics
        // reach well into it), which the detector does not hear.
        const QString us = QStringLiteral("en-us");
        const SpokenLine briefOpener{1.0, QStringLiteral("Good morning everyone, let us begin."), -20, us};
        QTest::newRow("a quiet reply over white noise")
            << QList<SpokenLine>{briefOpener, {0, QStringLiteral("No."), -45, us, 5.0}} << Background{Background::WhiteNoise, -50};
        QTest::newRow("a quieter reply over white noise")
            << QList<SpokenLine>{briefOpener, {0, QStringLiteral("Yeah."), -50, {}, 5.0}} << Background{Background::WhiteNoise, -50};
        QTest::newRow("a quiet reply over pink noise")
            << QList<SpokenLine>{briefOpener, {0, QStringLiteral("I think so."), -50, us, 6.0}} << Background{Background::PinkNoise, -50};
        QTest::newRow("a quiet reply over a ground-loop buzz")
            << QList<SpokenLine>{briefOpener, {0, QStringLiteral("Sure."), -50, us, 5.0}}
            << Background{Background::GroundLoopBuzz, -45};
        // Music does not hold steady, so a reply has to rise further above
        // it, and a short one does so for a few windows only. Its low notes
        // lie just under the band: the band's edge has to fall steeply.
        QTest::newRow("a quiet reply over a music bed")
            << QList<SpokenLine>{briefOpener, {0, QStringLiteral("Yeah."), -50, us, 5.6}} << Background{Background::MusicBed, -45};
        // A track of speech alone, digital silence between its words: its
        // quiet lies in the speech itself, not in a floor under it.
        QTest::newRow("a whispered reply between words in digital silence")
            << QList<SpokenLine>{opener, {3.0, QStringLiteral("Yeah."), -38, QStringLiteral("en+whisper")},
                                 {3.0, QStringLiteral("Fine."), -38, QStringLiteral("en+whisper")}}
            << Background{};
    }

    void everyWordLiesInADecodedStretch()
    {
        QFETCH(QList<SpokenLine>, lines);
        QFETCH(Background, sound);
        std::vector<PlacedWord> words;
        std::vector<VoicedSpans::Span> pauses;
        QString why;
        const std::vector<float> audio = spokenTrack(lines, sound, &words, &pauses, &why);
        QVERIFY2(!audio.empty(), qPrintable(why));
        const auto found = VoicedSpans::find(audio, {});
        QVERIFY(found);
        constexpr size_t kOnset = kSpanRate / 20; // 50 ms before the word is heard
        for (const PlacedWord &word : words) {
            const bool inside = std::any_of(found->begin(), found->end(), [&](const VoicedSpans::Span &s) {
                return s.begin + kOnset <= word.begin && s.end >= word.end;
            });
            QVERIFY2(inside, qPrintable(QStringLiteral("\"%1\" at %2-%3 s in %4")
                                            .arg(word.text)
                                            .arg(double(word.begin) / kSpanRate)
                                            .arg(double(word.end) / kSpanRate)
                                            .arg(describe(*found))));
        }
        // Nor is the track decoded whole: the pauses between lines are skipped.
        for (const VoicedSpans::Span &pause : pauses) {
            const bool skipped = std::none_of(found->begin(), found->end(), [&](const VoicedSpans::Span &s) {
                return s.begin <= pause.begin && s.end >= pause.end;
            });
            QVERIFY2(skipped, qPrintable(describe(*found)));
        }
    }

    // The far side of a call: a request, three seconds of the other side
    // talking (nothing on this track but digital silence or the comfort noise
    // some clients play), then a short reply, through a phone line's band and
    // coding or full band. The reply is heard however fast it is said, and
    // the seconds between are not decoded.
    void aReplyBetweenSilences_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("voice");
        QTest::addColumn<int>("wordsPerMinute");
        QTest::addColumn<bool>("overLine");
        QTest::addColumn<bool>("comfortNoise");
        const QString us = QStringLiteral("en-us"), low = QStringLiteral("en+m1");
        QTest::newRow("\"Right.\" in 0.13 s, over the line") << QStringLiteral("Right.") << us << 340 << true << false;
        QTest::newRow("\"Right.\" in 0.2 s, full band") << QStringLiteral("Right.") << us << 220 << false << false;
        QTest::newRow("\"Uh-huh.\" in 0.11 s, over the line") << QStringLiteral("Uh-huh.") << us << 340 << true << false;
        QTest::newRow("\"Bye.\", a low voice, full band") << QStringLiteral("Bye.") << low << 280 << false << false;
        QTest::newRow("\"Got it.\", a low voice, comfort noise") << QStringLiteral("Got it.") << low << 340 << true << true;
        QTest::newRow("hummed \"mm-hm\", a low voice, comfort noise") << drawn::kHummed << low << 280 << true << true;
        // Its vowels 32 ms each.
        QTest::newRow("\"Got it.\" at 340 words a minute, a high voice, comfort noise")
            << QStringLiteral("Got it.") << QStringLiteral("en+f4") << 340 << true << true;
    }

    void aReplyBetweenSilences()
    {
        QFETCH(QString, reply);
        QFETCH(QString, voice);
        QFETCH(int, wordsPerMinute);
        QFETCH(bool, overLine);
        QFETCH(bool, comfortNoise);
        static drawn::Speaker caller{drawn::kCallReplies + drawn::kCallSentences, {}, {}};
        drawn::Track track;
        track.what = QStringLiteral("\"%1\" after a request").arg(reply);
        std::vector<float> &audio = track.audio;
        size_t requestEnd = 0;
        const auto say = [&](const drawn::Line &line, double zerosBefore) {
            std::vector<PlacedWord> words;
            const std::vector<float> said = drawn::spoken(line, caller, &words);
            QVERIFY2(!said.empty(), qPrintable(caller.why));
            requestEnd = audio.size();
            audio.resize(audio.size() + size_t(zerosBefore * kSpanRate), 0.0f);
            for (const PlacedWord &w : words)
                track.words.push_back({w.text, audio.size() + w.begin, audio.size() + w.end});
            audio.insert(audio.end(), said.begin(), said.end());
        };
        say({drawn::kCallSentences[0], QStringLiteral("en-us"), 175, -27}, 1);
        say({reply, voice, wordsPerMinute, -35}, 3);
        audio.resize(audio.size() + 2 * kSpanRate, 0.0f);
        drawn::asFarSide(audio, comfortNoise, overLine, 5);
        const auto found = VoicedSpans::find(audio, {});
        QVERIFY(found);
        const QStringList lost = drawn::lostWords(track, *found);
        QVERIFY2(lost.isEmpty(), qPrintable(lost.join(u'\n')));
        const VoicedSpans::Span between{requestEnd + kSpanRate, requestEnd + 2 * kSpanRate};
        QVERIFY2(std::none_of(found->begin(), found->end(),
                              [&](const VoicedSpans::Span &s) { return s.begin <= between.begin && s.end >= between.end; }),
                 qPrintable(describe(*found)));
    }

    // The stretches between seconds of digital silence judged at once, each
    // by a detector of its own, give the spans one walk over the whole track
    // gives, in order: the floor around a window reaches across silences
    // into the stretches on either side, and spans that meet across a
    // silence are joined.
    void stretchesJudgedAtOnceFindWhatOneWalkFinds_data()
    {
        QTest::addColumn<QList<TrackPart>>("parts");
        const QString us = QStringLiteral("en-us");
        const SpokenLine opener{1.0, QStringLiteral("Good morning everyone, let us begin."), -20, us};
        const SpokenLine reply{0.9, QStringLiteral("Could you repeat that?"), -30};
        QTest::newRow("turns between silences just under and over a second")
            << QList<TrackPart>{{{{1.5, opener.text, -20}, reply, {1.0, QStringLiteral("Sure."), -38, QStringLiteral("en+whisper")},
                                  {1.3, QStringLiteral("Yes."), -50}, {4.0, opener.text, -25}, {12.0, reply.text, -20}},
                                 {}}};
        QTest::newRow("noise and music between silences")
            << QList<TrackPart>{{{opener, reply}, {}},
                                {{{0.5, QStringLiteral("No."), -45, us}}, Background{Background::WhiteNoise, -50}},
                                {{opener}, {}},
                                {{{0.5, QStringLiteral("Yeah."), -50, us}}, Background{Background::MusicBed, -45}},
                                {{{1.1, QStringLiteral("I think so."), -48, us}}, {}}};
        QTest::newRow("a track that starts and ends in sound")
            << QList<TrackPart>{{{{0.2, opener.text, -25}}, Background{Background::PinkNoise, -55}},
                                {{reply}, {}},
                                {{{0.3, QStringLiteral("Right."), -40}}, Background{Background::BrownRumble, -45}}};
    }

    void stretchesJudgedAtOnceFindWhatOneWalkFinds()
    {
        QFETCH(QList<TrackPart>, parts);
        QString why;
        const std::vector<float> audio = partsInTurn(parts, &why);
        QVERIFY2(!audio.empty(), qPrintable(why));
        const auto walked = VoicedSpans::find(audio, {}, 1);
        QVERIFY(walked);
        QVERIFY(!walked->empty());
        for (size_t i = 0; i < walked->size(); ++i) {
            const VoicedSpans::Span &span = (*walked)[i];
            QVERIFY2(span.begin < span.end && span.end <= audio.size() && (i == 0 || (*walked)[i - 1].end < span.begin),
                     qPrintable(describe(*walked)));
        }
        for (size_t threads : {2, 3, 8}) {
            const auto judged = VoicedSpans::find(audio, {}, threads);
            QVERIFY(judged);
            QVERIFY2(*judged == *walked, qPrintable(QStringLiteral("%1 threads: %2\none walk: %3")
                                                        .arg(threads)
                                                        .arg(describe(*judged), describe(*walked))));
        }
    }

    // Once cancelled, no span is handed on, however many stretches are
    // still being judged, and there is no answer.
    void cancellingStopsTheStretchesJudgedAtOnce()
    {
        QString why;
        const SpokenLine line{1.2, QStringLiteral("Could you repeat that?"), -25};
        const std::vector<float> audio = partsInTurn({{QList<SpokenLine>(12, line), {}}}, &why);
        QVERIFY2(!audio.empty(), qPrintable(why));
        int handed = 0;
        const bool finished = VoicedSpans::find(audio, [&handed] { return handed > 0; }, [&handed](VoicedSpans::Span) { ++handed; }, 4);
        QVERIFY(!finished);
        QCOMPARE(handed, 1);
    }

    // Drawn tracks: every word lies in a decoded stretch, whatever the
    // voice, its pace, its level, where it lies and what plays under it,
    // and a track with no speech is hardly decoded at all.
    void drawnTracks_data()
    {
        QTest::addColumn<unsigned>("seed");
        // BREVICANTO_DRAWN_SEEDS: "held-out", or seeds of one's own apart by commas.
        const QString asked = qEnvironmentVariable("BREVICANTO_DRAWN_SEEDS");
        std::vector<unsigned> seeds(std::begin(drawn::kSuiteSeeds), std::end(drawn::kSuiteSeeds));
        if (asked == u"held-out") {
            seeds.assign(std::begin(drawn::kHeldOutSeeds), std::end(drawn::kHeldOutSeeds));
        } else if (!asked.isEmpty()) {
            seeds.clear();
            for (const QString &seed : asked.split(u',', Qt::SkipEmptyParts))
                seeds.push_back(seed.toUInt());
        }
        for (const unsigned seed : seeds)
            QTest::addRow("seed %u", seed) << seed;
    }

    void drawnTracks()
    {
        QFETCH(unsigned, seed);
        std::mt19937 rng(seed);
        drawn::Speaker &speaker = drawn::roomSpeaker();
        static drawn::Speaker caller{drawn::kCallReplies + drawn::kCallSentences, {}, {}};
        QStringList lost;
        const auto everyWordHeard = [&](const drawn::Track &track) {
            const auto found = VoicedSpans::find(track.audio, {});
            QVERIFY(found);
            lost << drawn::lostWords(track, *found);
        };
        for (int kind = 0; kind < drawn::KindCount; ++kind) {
            for (int n = 0; n < drawn::kTracksPerKind; ++n) {
                const std::optional<drawn::Track> track = drawn::speechTrack(drawn::Kind(kind), speaker, rng);
                QVERIFY2(track, qPrintable(speaker.why));
                everyWordHeard(*track);
            }
        }
        for (const drawn::Track &track : drawn::speechlessTracks(speaker, rng)) {
            const auto found = VoicedSpans::find(track.audio, {});
            QVERIFY(found);
            lost << drawn::misjudged(track, *found);
        }
        // The suite's seeds draw one call of each kind: the seeds run apart
        // from it draw three.
        const int calls = qEnvironmentVariableIsEmpty("BREVICANTO_DRAWN_SEEDS") ? 1 : drawn::kTracksPerKind;
        for (const bool comfortNoise : {false, true}) {
            for (int n = 0; n < calls; ++n) {
                const std::optional<drawn::Track> track = drawn::callTrack(comfortNoise, caller, rng);
                QVERIFY2(track, qPrintable(caller.why));
                everyWordHeard(*track);
            }
        }
        for (const QString &loss : std::as_const(lost))
            qWarning().noquote() << loss;
        QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("%1 words lost or speechless tracks decoded").arg(lost.size())));
    }

    // Drawn tracks the rules once misjudged, each drawn again from its seed
    // (its place in the seed's drawing order): short replies a few dB over
    // room noise in a loud voice's pause, beside it or at the track's end,
    // noise stepping up in level, seconds of which were decoded, and a call's
    // far side said fast.
    void drawnTracksOnceMisjudged_data()
    {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<int>("track");
        QTest::newRow("\"Right.\" in a pause, -42.5 dBFS over brown noise") << 5010u << 6;
        QTest::newRow("\"No.\" in a pause, -52.1 dBFS over pink noise") << 7328u << 3;
        QTest::newRow("\"Right.\" ending the track, -31.3 dBFS over traffic") << 21u << 19;
        QTest::newRow("\"Right.\" between two spans, -53.6 dBFS over traffic") << 5031u << 19;
        QTest::newRow("\"me.\" in a pause, -47.8 dBFS over white noise") << 7310u << 1;
        QTest::newRow("\"I think so.\", -54.3 dBFS over pink noise stepping") << 7325u << 25;
        QTest::newRow("\"Yes.\" in a pause, -53.9 dBFS over brown noise") << 8134u << 7;
        QTest::newRow("\"Right.\" just before a sentence, -52.5 dBFS over traffic") << 7336u << 19;
        QTest::newRow("\"Right.\" between two lines, -49.9 dBFS over brown noise") << 5041u << 6;
        QTest::newRow("\"No.\" alone in digital silence, -39.1 dBFS") << 9222u << 31;
        QTest::newRow("\"No.\" in a pause among keystrokes, -47.7 dBFS") << 9308u << 16;
        QTest::newRow("\"Yes.\" ending the track, -52.4 dBFS over a music bed") << 9327u << 23;
        QTest::newRow("pink noise stepping, no speech") << 1u << 39;
        QTest::newRow("a fan stepping, no speech") << 7332u << 40;
        QTest::newRow("pink noise stepping twice in a stretch, no speech") << 8132u << 39;
        QTest::newRow("pink noise stepping under the margin, no speech") << 9331u << 39;
        QTest::newRow("a call: \"Bye.\" in 70 ms, -41.1 dBFS, a low voice") << 144u << 48;
        QTest::newRow("a call: \"Got it.\" at 340 words a minute ending the track") << 7332u << 51;
    }

    void drawnTracksOnceMisjudged()
    {
        QFETCH(unsigned, seed);
        QFETCH(int, track);
        std::mt19937 rng(seed);
        drawn::Speaker &speaker = drawn::roomSpeaker();
        static drawn::Speaker caller{drawn::kCallReplies + drawn::kCallSentences, {}, {}};
        // Speech tracks, the speechless ones, then calls as the seeds run
        // apart from the suite draw them.
        std::optional<drawn::Track> drawnTrack;
        int at = 0;
        for (; at < drawn::KindCount * drawn::kTracksPerKind && !drawnTrack; ++at) {
            std::optional<drawn::Track> drawnNow = drawn::speechTrack(drawn::Kind(at / drawn::kTracksPerKind), speaker, rng);
            QVERIFY2(drawnNow, qPrintable(speaker.why));
            if (at == track)
                drawnTrack = std::move(drawnNow);
        }
        if (!drawnTrack) {
            std::vector<drawn::Track> speechless = drawn::speechlessTracks(speaker, rng);
            if (size_t(track - at) < speechless.size())
                drawnTrack = std::move(speechless[size_t(track - at)]);
            at += int(speechless.size());
        }
        for (int call = 0; call < 2 * drawn::kTracksPerKind && !drawnTrack; ++call, ++at) {
            std::optional<drawn::Track> drawnNow = drawn::callTrack(call >= drawn::kTracksPerKind, caller, rng);
            QVERIFY2(drawnNow, qPrintable(caller.why));
            if (at == track)
                drawnTrack = std::move(drawnNow);
        }
        QVERIFY(drawnTrack);
        const auto found = VoicedSpans::find(drawnTrack->audio, {});
        QVERIFY(found);
        const QStringList wrong = drawn::misjudged(*drawnTrack, *found);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    }

    // Silence and a steady tone hold no speech; cancelling gives no answer.
    void noSpeechNoSpans()
    {
        for (const std::vector<float> &audio : {std::vector<float>(10 * kSpanRate, 0.0f),
                                                TestAudioFiles::sine(200, 10.0, kSpanRate, 0.3f), std::vector<float>()}) {
            const auto found = VoicedSpans::find(audio, {});
            QVERIFY(found);
            QVERIFY2(found->empty(), qPrintable(describe(*found)));
        }
        QVERIFY(!VoicedSpans::find(std::vector<float>(10 * kSpanRate, 0.0f), [] { return true; }));
    }
};

BREVICANTO_TEST_GUILESS_MAIN(TestVoicedSpans)
#include "TestVoicedSpans.moc"
