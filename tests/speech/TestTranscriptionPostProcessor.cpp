/*
 * Exercises the clean-up of transcripts: recognising hallucinated phrases, splitting text into
 * word sets, dropping microphone lines that repeat the system audio or are too quiet, and merging
 * both tracks by start time. Several slots are driven by tables, where a `_data` slot supplies
 * rows on either side of a limit. Small builders create the segments, and a seeded generator
 * builds a large mixed meeting whose dropped lines are compared with a recorded list. Audio files
 * live in one temporary directory shared by the slots; the low-energy recording is written on
 * first use and then reused.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "speech/TranscriptionPostProcessor.h"
#include "support/TestAudioFiles.h"
#include "support/TestMain.h"

#include <algorithm>
#include <random>

namespace {

// Gives each segment a fixed length of one second, so a test only chooses the start: a segment at
// 12 runs from 12 to 13.
TranscriptSegment segment(double start, const QString &text, const QString &speaker)
{
    TranscriptSegment s;
    s.startTime = start;
    s.endTime = start + 1.0;
    s.text = text;
    s.speaker = speaker;
    return s;
}

TranscriptSegment mic(double start, const QString &text) { return segment(start, text, QStringLiteral("You")); }
TranscriptSegment sys(double start, const QString &text) { return segment(start, text, QStringLiteral("Others")); }

// Reduces segments to their texts, so that one comparison checks both which lines survived and in
// what order.
QStringList texts(const QList<TranscriptSegment> &segments)
{
    QStringList out;
    for (const auto &s : segments)
        out << s.text;
    return out;
}

// "w1 w2 ... wN" with the given offset: two such texts share the overlap of their ranges.
QString words(int first, int count)
{
    QStringList out;
    // `count` is a length, not an end: `words(11, 30)` gives word11 to word40 and so shares the
    // nine words word11 to word19 with `words(0, 20)`.
    for (int i = first; i < first + count; ++i)
        out << QStringLiteral("word%1").arg(i);
    return out.join(QLatin1Char(' '));
}


// A meeting whose texts share many 8-unit prefixes (few, similar words), with
// capitals, combining marks and surrogate pairs, and microphone texts cut from
// the system text at any offset (across segment joins and inside surrogate
// pairs), slightly altered copies and reordered words. Built from the raw
// mt19937 stream, which is the same on every standard library.
struct BleedFixture {
    QList<TranscriptSegment> microphone, system;
};

BleedFixture bleedFixture()
{
    // The recorded indices in `bleedFilterDropsTheSameLinesAsBefore` depend on this seed and on
    // the sequence of draws. One added or removed call to `pick`, or a vocabulary of another size,
    // changes what follows it.
    std::mt19937 rng(38);
    // Yields 0 to n - 1 through a plain remainder, so `n` must not be zero.
    auto pick = [&](quint32 n) { return int(rng() % n); };
    const QStringList vocabulary{"budget",   "budgets", "budgeted", "roadmap", "Roadmaps", "road",    "zoë", "ZOË",
                                 "naïve",    "näive", "😀", "a😀b", "the",     "theme",   "themes",  "I"};
    auto sentence = [&] {
        QStringList words;
        // Two to eleven words; the length is drawn once, before the words.
        for (int n = 2 + pick(10); n > 0; --n)
            words << vocabulary[pick(quint32(vocabulary.size()))];
        // One sentence in four has commas between its words, so that the same words can differ as
        // raw text but agree as a word set.
        return words.join(pick(4) == 0 ? QStringLiteral(", ") : QStringLiteral(" "));
    };
    BleedFixture f;
    // System lines start 2.5 s apart, from 0 to 597.5 s, so a microphone line within that range
    // has neighbours close enough for the word-overlap rule.
    for (int i = 0; i < 240; ++i)
        f.system.append(sys(i * 2.5, sentence()));
    QString joined;
    for (const TranscriptSegment &s : f.system)
        joined += (joined.isEmpty() ? QString() : QStringLiteral(" ")) + s.text;
    for (int i = 0; i < 240; ++i) {
        QString text;
        switch (pick(5)) {
        case 0:
            text = sentence();
            break;
        case 1: // a cut of the system text, lower or upper case
            // A cut of 6 to 45 units lands on both sides of the eight-character minimum for a
            // substring match; `mid` returns fewer when the cut runs past the end.
            text = joined.mid(pick(quint32(joined.size())), 6 + pick(40));
            text = pick(2) ? text.toUpper() : text;
            break;
        case 2: { // a copy with one unit changed
            text = f.system[pick(quint32(f.system.size()))].text;
            // An empty text would make `pick` take a remainder by zero. The replacement works on
            // one UTF-16 unit, so it can leave half of a surrogate pair behind.
            if (!text.isEmpty())
                text[pick(quint32(text.size()))] = QLatin1Char('q');
            break;
        }
        case 3: { // the same words reordered
            QStringList words = f.system[pick(quint32(f.system.size()))].text.split(QLatin1Char(' '));
            // Reversing keeps the set of words but normally breaks the running text, so such a
            // line matches by overlap rather than as a substring.
            std::reverse(words.begin(), words.end());
            text = words.join(QLatin1Char(' '));
            break;
        }
        default: // a whole system text
            text = f.system[pick(quint32(f.system.size()))].text;
        }
        // Most lines far from any system line: only the copy test can drop them.
        f.microphone.append(mic(pick(5) == 0 ? pick(700) * 1.0 : 5000.0 + i, text));
    }
    return f;
}

// Microphone file at 16 kHz: silence, with bursts whose peaks sit exactly at
// the boundary. Float samples keep the values exact. The segment starts that
// probe it, and whether each segment is kept.
struct LowEnergyCase {
    // Serves as the row name and, in the test that passes all cases in one call, as the segment's
    // text, so a mismatch there shows which case went wrong.
    const char *name;
    double start;
    bool kept;
};
constexpr LowEnergyCase kLowEnergyCases[] = {
    {"peak 0.019 in first second", 1.0, false},
    {"peak 0.02 in first second", 3.0, true},
    {"burst 0.9 s in still counts", 4.2, true},
    {"burst just after the window", 6.05, false},
    {"negative start reads from 0", -2.0, false},
    {"half a second before the end: only that half", 9.5, true},
    {"starts at the end of the file", 10.0, true},
    {"starts after the end of the file", 25.0, true},
};

} // namespace

// Qt Test calls the private slots in order of declaration and runs a `_data` slot before the slot
// it is named after, which then runs once for each row.
class TestTranscriptionPostProcessor : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private Q_SLOTS:
    // The rows fix how strict the match is: outer white space and letter case are ignored, but
    // punctuation and inner spacing count. "Thank you." matches, while "Thank you!" and "thank
    // you" with two spaces do not.
    void hallucinationPhrases_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hallucination");
        QTest::newRow("Thank you.") << "Thank you." << true;
        QTest::newRow("THANKS") << "THANKS" << true;
        QTest::newRow("padded um") << " um " << true;
        QTest::newRow("ellipsis") << "..." << true;
        QTest::newRow("OK. with leading space") << " OK." << true;
        QTest::newRow("line breaks trimmed") << "\nbye\n" << true;
        QTest::newRow("Thank you!") << "Thank you!" << false;
        QTest::newRow("hmm.") << "hmm." << false;
        QTest::newRow("uh huh") << "uh huh" << false;
        QTest::newRow("okay then") << "okay then" << false;
        QTest::newRow("inner spacing") << "thank  you" << false;
        QTest::newRow("Thanks for watching!") << "Thanks for watching!" << false;
    }

    void hallucinationPhrases()
    {
        QFETCH(QString, text);
        QFETCH(bool, hallucination);
        QCOMPARE(TranscriptionPostProcessor::isHallucination(text), hallucination);
        // Pins the size of the phrase list, so adding or removing a phrase has to be a deliberate
        // change here too.
        QCOMPARE(TranscriptionPostProcessor::hallucinationPhrases().size(), 23);
    }

    // Words are runs of letters and digits, lower-cased, with a minimum of two characters. The
    // apostrophe in "don't" therefore leaves "don" and drops the single "t".
    void wordSets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("apostrophe splits") << "don't stop" << QStringList{"don", "stop"};
        QTest::newRow("one-letter words dropped, case folded")
            << "yeah I think the budget is fine" << QStringList{"yeah", "think", "the", "budget", "is", "fine"};
        // The euro sign and the punctuation separate words, and 42 occurs twice in the text but
        // once in the set.
        QTest::newRow("digits and accents are word characters") << "Zoë paid 42€, twice: 42!"
                                                                  << QStringList{"zoë", "paid", "42", "twice"};
        QTest::newRow("only punctuation") << "... ?!" << QStringList{};
    }

    void wordSets()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QCOMPARE(TranscriptionPostProcessor::wordSet(text), QSet<QString>(words.begin(), words.end()));
    }

    // Two independent rules are probed. A microphone text of at least 8 characters is dropped when
    // the system text contains it, however far apart the two are. Otherwise it is dropped when
    // enough of its words occur in a system line starting at most 3 s away; 0.45 is enough and
    // 0.40 is not.
    void speakerBleed_data()
    {
        QTest::addColumn<QString>("micText");
        QTest::addColumn<double>("micStart");
        QTest::addColumn<QString>("systemText");
        QTest::addColumn<double>("systemStart");
        QTest::addColumn<bool>("dropped");

        QTest::newRow("substring anywhere in the meeting")
            << "We should ship it Friday" << 5.0 << "We should ship it Friday, right?" << 600.0 << true;
        // The lines are 595 s apart, so just the substring rule can apply. "sure yes" has exactly
        // 8 characters with its space; "ok sure" in the next row has 7 and stays.
        QTest::newRow("8 characters: substring drops") << "sure yes" << 5.0 << "well sure yes indeed" << 600.0 << true;
        QTest::newRow("7 characters: substring alone keeps") << "ok sure" << 5.0 << "fine ok sure then" << 600.0 << false;
        // As short as the row above and not a substring, but one second apart with both of its
        // words in the system line, so the overlap rule drops it.
        QTest::newRow("7 characters: word overlap drops") << "ok sure" << 5.0 << "sure ok" << 6.0 << true;
        // "I" is too short to be a word, which leaves six words in the microphone line. Five of
        // them, all but "yeah", occur in the system line: 5/6, or about 0.83.
        QTest::newRow("overlap 5/6, 2 s later") << "yeah I think the budget is fine" << 10.0
                                                << "I think the budget is fine for now" << 12.0 << true;
        QTest::newRow("overlap 5/6, 3 s later (inclusive)") << "yeah I think the budget is fine" << 10.0
                                                            << "I think the budget is fine for now" << 13.0 << true;
        QTest::newRow("overlap 5/6, 3 s earlier (inclusive)") << "yeah I think the budget is fine" << 10.0
                                                              << "I think the budget is fine for now" << 7.0 << true;
        QTest::newRow("overlap 5/6, 3.5 s later") << "yeah I think the budget is fine" << 10.0
                                                  << "I think the budget is fine for now" << 13.5 << false;
        // word0 to word19 against word11 to word40 share word11 to word19, hence 9 of 20. Starting
        // the second range at 12 leaves 8.
        QTest::newRow("9 of 20 words (0.45)") << words(0, 20) << 1.0 << words(11, 30) << 2.0 << true;
        QTest::newRow("8 of 20 words (0.40)") << words(0, 20) << 1.0 << words(12, 30) << 2.0 << false;
        // Both words have one letter, so the set is empty and there is no ratio to take; at 3
        // characters the text is also too short for the substring rule, so even an identical line
        // stays.
        QTest::newRow("empty word set skipped") << "I a" << 1.0 << "I a" << 1.0 << false;
        QTest::newRow("different words nearby") << "let us look at the roadmap" << 1.0 << "pricing is next" << 1.0 << false;
    }

    void speakerBleed()
    {
        QFETCH(QString, micText);
        QFETCH(double, micStart);
        QFETCH(QString, systemText);
        QFETCH(double, systemStart);
        QFETCH(bool, dropped);
        // The greeting at 0 s shares no words with the rows' microphone lines. It makes the filter
        // look beyond the first system segment to find the match.
        const QList<TranscriptSegment> systemSegments{sys(0.0, QStringLiteral("Hello everyone")), sys(systemStart, systemText)};
        const auto kept = TranscriptionPostProcessor::dropSpeakerBleed({mic(micStart, micText)}, systemSegments);
        QCOMPARE(kept.isEmpty(), dropped);
    }

    // Neither system text contains the line alone. It appears once the texts are joined with a
    // space and case is ignored: "the end of one start of two." The starts are at least 99 s
    // apart, so the overlap rule cannot be what drops it.
    void bleedSubstringSpansSystemSegments()
    {
        const auto kept = TranscriptionPostProcessor::dropSpeakerBleed(
            {mic(1, QStringLiteral("end of one start of two"))},
            {sys(100, QStringLiteral("The end of one")), sys(200, QStringLiteral("Start of two."))});
        QVERIFY(kept.isEmpty());
    }

    // The indices of the microphone lines the filter drops on the fixture,
    // recorded from the straightforward implementation this one replaced.
    void bleedFilterDropsTheSameLinesAsBefore()
    {
        const BleedFixture f = bleedFixture();
        const auto kept = TranscriptionPostProcessor::dropSpeakerBleed(f.microphone, f.system);
        QList<int> dropped;
        // Walks both lists together, which relies on the filter keeping the input order. `k` moves
        // on when the current line is the next survivor; any other line was dropped. A reordered
        // result would fall out of step and fail the comparison.
        for (qsizetype i = 0, k = 0; i < f.microphone.size(); ++i) {
            if (k < kept.size() && kept[k].text == f.microphone[i].text && kept[k].startTime == f.microphone[i].startTime)
                ++k;
            else
                dropped << int(i);
        }
        const QList<int> before{2, 3, 5, 6, 8, 9, 10, 11, 15, 16, 20, 23, 26, 28, 30, 32, 35, 36, 37, 38, 41, 43, 45, 47, 51, 53,
                                56, 57, 58, 59, 62, 65, 66, 68, 69, 75, 76, 77, 79, 85, 86, 88, 89, 94, 97, 98, 99, 100, 101, 103,
                                105, 107, 109, 111, 116, 119, 121, 122, 124, 126, 127, 130, 132, 134, 135, 137, 140, 142, 145, 146,
                                148, 149, 151, 152, 155, 156, 157, 159, 160, 162, 164, 166, 167, 168, 170, 171, 173, 174, 176, 177,
                                181, 184, 185, 186, 188, 193, 196, 199, 203, 205, 206, 208, 209, 210, 213, 215, 216, 217, 219, 221,
                                224, 227, 228, 233, 235, 239};
        QCOMPARE(dropped, before);
    }

    // Both inputs are deliberately out of order. The microphone line at 3 s is part of the system
    // line at 1 s and disappears, and at 12 s, where both tracks have a line, the microphone's
    // comes first.
    void mergeOrdersByStartMicFirstAndKeepsSystem()
    {
        const QList<TranscriptSegment> micSegments{mic(20, QStringLiteral("later words here")),
                                                   mic(12, QStringLiteral("same moment")),
                                                   mic(3, QStringLiteral("We should ship it Friday"))};
        const QList<TranscriptSegment> systemSegments{sys(12, QStringLiteral("other side")),
                                                      sys(1, QStringLiteral("We should ship it Friday, right?"))};
        // Passing no microphone file leaves the low-energy filter out, so just bleed removal and
        // ordering show in the result.
        const auto merged = TranscriptionPostProcessor::mergeSegments(micSegments, systemSegments, std::nullopt);
        QCOMPARE(texts(merged), (QStringList{"We should ship it Friday, right?", "same moment", "other side",
                                              "later words here"}));
        QCOMPARE(merged[1].speaker, QStringLiteral("You"));
        QCOMPARE(merged[2].speaker, QStringLiteral("Others"));

        // Without system audio the microphone segments come back sorted.
        const auto micOnly = TranscriptionPostProcessor::mergeSegments(micSegments, {}, std::nullopt);
        // The line at 3 s, dropped above, survives here because there is no system text for it to
        // repeat.
        QCOMPARE(texts(micOnly), (QStringList{"We should ship it Friday", "same moment", "later words here"}));
        QVERIFY(TranscriptionPostProcessor::mergeSegments({}, {}, std::nullopt).isEmpty());
    }

    void lowEnergyFilter_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<bool>("kept");
        for (const LowEnergyCase &c : kLowEnergyCases)
            QTest::newRow(c.name) << c.start << c.kept;
    }

    void lowEnergyFilter()
    {
        QFETCH(double, start);
        QFETCH(bool, kept);
        const QString file = lowEnergyFile();
        QVERIFY(!file.isEmpty());
        // The text plays no part in this filter, so a placeholder will do; the start time alone
        // decides.
        const auto result = TranscriptionPostProcessor::dropLowEnergyMicSegments({mic(start, QStringLiteral("x"))}, file);
        QCOMPARE(result.size(), kept ? 1 : 0);
    }

    // One reader serves a whole meeting's segments: in time order, backwards
    // and overlapping, each is judged as it is alone.
    void lowEnergyFilterJudgesEverySegmentOfOneCall()
    {
        const QString file = lowEnergyFile();
        QVERIFY(!file.isEmpty());
        std::vector<LowEnergyCase> cases(std::begin(kLowEnergyCases), std::end(kLowEnergyCases));
        // In time order the starts are -2, 1, 3, 4.2, 6.05, 9.5, 10 and 25, of which the ones at
        // 3, 4.2, 9.5, 10 and 25 are kept.
        std::sort(cases.begin(), cases.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
        QList<TranscriptSegment> forward;
        QStringList expected;
        for (const LowEnergyCase &c : cases) {
            forward.append(mic(c.start, QString::fromLatin1(c.name)));
            if (c.kept)
                expected.append(QString::fromLatin1(c.name));
        }
        QCOMPARE(texts(TranscriptionPostProcessor::dropLowEnergyMicSegments(forward, file)), expected);

        // Reversed, each segment makes the reader go back in the file instead of forward; the
        // verdicts must not depend on what was read before.
        QList<TranscriptSegment> backward(forward.rbegin(), forward.rend());
        QStringList expectedBackward(expected.rbegin(), expected.rend());
        // The same start again, one inside the previous window and one past its spike.
        backward.append(mic(3.0, QStringLiteral("again")));
        // The spike sits at 3.5 s: a window from 3.4 contains it, and one from 3.6 to 4.6 does
        // not. "past the spike" is therefore absent from the expected list.
        backward.append(mic(3.4, QStringLiteral("inside")));
        backward.append(mic(3.6, QStringLiteral("past the spike")));
        expectedBackward << QStringLiteral("again") << QStringLiteral("inside");
        QCOMPARE(texts(TranscriptionPostProcessor::dropLowEnergyMicSegments(backward, file)), expectedBackward);
    }

    // When the recording is missing or cannot be decoded, there is no evidence of silence, and the
    // segments must come back unchanged rather than be lost.
    void lowEnergyFilterNeedsAReadableFile()
    {
        const QList<TranscriptSegment> quiet{mic(0, QStringLiteral("one")), mic(1, QStringLiteral("two"))};
        QCOMPARE(TranscriptionPostProcessor::dropLowEnergyMicSegments(quiet, dir.filePath(QStringLiteral("gone.m4a"))), quiet);

        const QString garbage = dir.filePath(QStringLiteral("garbage.m4a"));
        QFile f(garbage);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        f.close();
        QCOMPARE(TranscriptionPostProcessor::dropLowEnergyMicSegments(quiet, garbage), quiet);

        // Through the merge: a silent file drops them, the speaker-bleed filter still runs without one.
        const QString silent = dir.filePath(QStringLiteral("silent.wav"));
        // 32000 samples at 16 kHz are 2 s of silence, enough to cover both quiet segments, which
        // end at 1 and 2 s.
        QVERIFY(TestAudioFiles::writeWav(silent, std::vector<float>(32000, 0.0f), 16000));
        QVERIFY(TranscriptionPostProcessor::mergeSegments(quiet, {}, silent).isEmpty());
        // With the recording gone, energy drops nothing. Each microphone line is too short for the
        // substring rule, but its single word occurs in the system line half a second away, so
        // overlap removes both.
        const auto merged = TranscriptionPostProcessor::mergeSegments(quiet, {sys(0.5, QStringLiteral("one two"))},
                                                                      dir.filePath(QStringLiteral("gone.m4a")));
        QCOMPARE(texts(merged), (QStringList{"one two"}));
    }

    void lowEnergyFilterReadsAacRecordings()
    {
        // A recording like the microphone recorder's: speech-level tone from 2 s to 4 s, silence elsewhere.
        const int rate = 48000;
        std::vector<float> samples(size_t(6 * rate), 0.0f);
        const auto tone = TestAudioFiles::sine(300, 2.0, rate, 0.3f);
        // The tone replaces the samples from index 96000 to 191999, that is from 2 s to 4 s.
        std::copy(tone.begin(), tone.end(), samples.begin() + 2 * rate);
        const QString wav = dir.filePath(QStringLiteral("rec.wav"));
        const QString m4a = dir.filePath(QStringLiteral("rec.m4a"));
        QVERIFY(TestAudioFiles::writeWav(wav, samples, rate));
        QString why;
        // The flags ask for a fragmented MP4, whose initial `moov` box describes no samples, so
        // the reader has to cope with audio held in fragments.
        QVERIFY2(TestAudioFiles::runFfmpeg({"-i", wav, "-c:a", "aac", "-movflags", "+frag_keyframe+empty_moov", m4a}, &why),
                 qPrintable(why));
        // The windows are 0.2 to 1.2, 2.5 to 3.5 and 4.6 to 5.6 s. They stay at least 0.6 s away
        // from the edges of the tone, so that a little smearing by the lossy codec cannot decide
        // the result.
        const auto kept = TranscriptionPostProcessor::dropLowEnergyMicSegments(
            {mic(0.2, QStringLiteral("silent")), mic(2.5, QStringLiteral("spoken")), mic(4.6, QStringLiteral("silent again"))}, m4a);
        QCOMPARE(texts(kept), QStringList{"spoken"});
    }

private:
    // The microphone file the low-energy cases probe.
    QString lowEnergyFile()
    {
        const int rate = 16000;
        // The background of 0.001 is far below the limit of 0.02, so the spikes set below decide
        // every verdict that rests on samples.
        std::vector<float> samples(size_t(10 * rate), 0.001f);
        // Sets one single sample; `at` must stay below 10 s to remain inside the vector.
        auto spike = [&](double at, float value) { samples[size_t(at * rate)] = value; };
        spike(1.5, 0.019f);
        spike(3.5, 0.02f);
        // Negative on purpose: a peak has to be measured by magnitude, or this burst would go
        // unnoticed.
        spike(5.1, -0.5f);
        spike(7.06, 0.5f);
        spike(9.9, 0.3f);
        const QString file = dir.filePath(QStringLiteral("mic.wav"));
        // Asks for one channel of float samples. In 16 bits, 0.02 would become 655/32768, about
        // 0.01999, and slip below the limit. The file is written once per run; an empty path tells
        // the caller that writing failed.
        if (!QFileInfo::exists(file) && !TestAudioFiles::writeWav(file, samples, rate, 1, true))
            return {};
        return file;
    }
};

// The class has `Q_OBJECT` but is declared in a source file, so the generated moc code must be
// included after it.
BREVICANTO_TEST_GUILESS_MAIN(TestTranscriptionPostProcessor)
#include "TestTranscriptionPostProcessor.moc"
