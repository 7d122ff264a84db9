#include <QtTest>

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

} // namespace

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
