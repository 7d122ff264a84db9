#include <QtTest>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "speech/VoicedSpans.h"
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
};

struct PlacedWord {
    QString text;
    size_t begin = 0, end = 0; // its first and past its last audible sample
};

constexpr double kWordGapSeconds = 0.08;

// What a track's words are heard over, at an RMS level of its own.
struct Background {
    enum Kind { Silence, WhiteNoise, MainsHum, BrownRumble, SpeechBandNoise };
    Kind kind = Silence;
    double dbfs = -INFINITY;
};

// One second-order Butterworth section (the audio EQ cookbook's), high or low pass.
struct Biquad {
    double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
    Biquad(double hz, bool high)
    {
        const double w = 2 * std::numbers::pi * hz / kSpanRate, alpha = std::sin(w) / std::sqrt(2.0), cosw = std::cos(w);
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

// `seconds` of the background (none for silence): white noise, 50 Hz hum
// with its first harmonics, brown noise (white noise integrated, falling
// 6 dB an octave, as rumble does), or white noise kept to 300-3400 Hz, all
// of it where speech is heard.
std::vector<float> background(const Background &sound, size_t samples)
{
    std::vector<double> out(samples, 0.0);
    std::mt19937 rng(7);
    std::normal_distribution<double> white(0.0, 1.0);
    double brown = 0;
    Biquad highPass(300, true), lowPass(3400, false);
    for (size_t i = 0; i < samples; ++i) {
        const double t = 2 * std::numbers::pi * double(i) / kSpanRate;
        switch (sound.kind) {
        case Background::Silence:
            break;
        case Background::WhiteNoise:
            out[i] = white(rng);
            break;
        case Background::MainsHum:
            out[i] = std::sin(50 * t) + 0.5 * std::sin(100 * t + 1) + 0.3 * std::sin(150 * t + 2) + 0.15 * std::sin(200 * t + 3);
            break;
        case Background::BrownRumble:
            brown = 0.995 * brown + white(rng); // the leak keeps it from drifting off
            out[i] = brown;
            break;
        case Background::SpeechBandNoise:
            out[i] = lowPass(highPass(white(rng)));
            break;
        }
    }
    double energy = 0;
    for (double s : out)
        energy += s * s;
    std::vector<float> scaled(samples, 0.0f);
    if (energy > 0) {
        const double gain = std::pow(10.0, sound.dbfs / 20) / std::sqrt(energy / double(samples));
        for (size_t i = 0; i < samples; ++i)
            scaled[i] = float(out[i] * gain);
    }
    return scaled;
}

// The lines in order, each after its pause, then two seconds of quiet, over
// the background. Empty (and `why` set) when espeak-ng fails.
std::vector<float> spokenTrack(const QList<SpokenLine> &lines, const Background &sound, std::vector<PlacedWord> *words,
                               std::vector<VoicedSpans::Span> *pauses, QString *why)
{
    std::vector<float> track;
    for (const SpokenLine &line : lines) {
        pauses->push_back({track.size(), track.size() + size_t(line.pauseBefore * kSpanRate)});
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
    const std::vector<float> under = background(sound, track.size());
    for (size_t i = 0; i < track.size(); ++i)
        track[i] += under[i];
    return track;
}

} // namespace

Q_DECLARE_METATYPE(SpokenLine)
Q_DECLARE_METATYPE(Background)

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

    // A track without speech is hardly decoded, whatever it holds: line noise
    // between stretches of digital silence (a system track between and during
    // calls), hum, rumble.
    void speechlessTrackIsHardlyDecoded_data()
    {
        QTest::addColumn<Background>("sound");
        QTest::addColumn<double>("silentShare"); // of the track, exact zeros in two stretches
        QTest::newRow("line noise and 20 % digital silence") << Background{Background::WhiteNoise, -60} << 0.2;
        QTest::newRow("line noise and 50 % digital silence") << Background{Background::WhiteNoise, -60} << 0.5;
        QTest::newRow("line noise") << Background{Background::WhiteNoise, -60} << 0.0;
        QTest::newRow("hum and 20 % digital silence") << Background{Background::MainsHum, -40} << 0.2;
        QTest::newRow("rumble and 20 % digital silence") << Background{Background::BrownRumble, -40} << 0.2;
    }

    void speechlessTrackIsHardlyDecoded()
    {
        QFETCH(Background, sound);
        QFETCH(double, silentShare);
        constexpr size_t kLength = 60 * kSpanRate;
        std::vector<float> audio = background(sound, kLength);
        const auto silence = size_t(silentShare * kLength / 2);
        std::fill_n(audio.begin() + kLength / 10, silence, 0.0f);
        std::fill_n(audio.begin() + kLength / 2, silence, 0.0f);
        const auto found = VoicedSpans::find(audio, {});
        QVERIFY(found);
        size_t decoded = 0;
        for (const VoicedSpans::Span &span : *found)
            decoded += span.end - span.begin;
        QVERIFY2(decoded < kLength / 10, qPrintable(describe(*found)));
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
