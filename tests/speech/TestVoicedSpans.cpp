#include <QtTest>

#include <algorithm>
#include <cmath>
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

// The lines in order, each after its pause, then two seconds of quiet, over
// steady white noise at `noiseDbfs` (none at -inf). Empty (and `why` set)
// when espeak-ng fails.
std::vector<float> spokenTrack(const QList<SpokenLine> &lines, double noiseDbfs, std::vector<PlacedWord> *words,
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
    if (std::isfinite(noiseDbfs)) {
        std::mt19937 rng(7);
        std::normal_distribution<float> noise(0.0f, float(std::pow(10.0, noiseDbfs / 20)));
        for (float &s : track)
            s += noise(rng);
    }
    return track;
}

} // namespace

Q_DECLARE_METATYPE(SpokenLine)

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
        QTest::addColumn<double>("noiseDbfs");
        const SpokenLine opener{1.0, QStringLiteral("Good morning everyone, let us begin with the quarterly numbers."), -20};
        const double none = -INFINITY;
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
                                         << -40.0;
    }

    void everyWordLiesInADecodedStretch()
    {
        QFETCH(QList<SpokenLine>, lines);
        QFETCH(double, noiseDbfs);
        std::vector<PlacedWord> words;
        std::vector<VoicedSpans::Span> pauses;
        QString why;
        const std::vector<float> audio = spokenTrack(lines, noiseDbfs, &words, &pauses, &why);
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
