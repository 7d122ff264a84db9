#include <QtTest>

#include <algorithm>
#include <cmath>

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
