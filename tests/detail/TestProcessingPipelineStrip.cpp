/*
 * Checks how the three statuses of a meeting become step states, a time hint and a spoken summary,
 * and how the strip widget shows them. The table tests index the status lists and the hand-written
 * letter strings by the same numbers, put the statuses in a Meeting and compare what the static
 * functions of ProcessingPipelineStrip return, without a widget. The widget tests hand a meeting
 * to setMeeting and read back chips, hint and accessible name. The last one lays the strip out at
 * four widths and compares rectangles.
 */
#include <QVBoxLayout>
#include <QtTest>

#include "design/MenuLabel.h"
#include "design/PLMotion.h"
#include "detail/PipelineStepChip.h"
#include "detail/ProcessingPipelineStrip.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;

namespace {

// The positions count, not just the members: the letters of kTranscribe and the columns of
// kSpeakers and kNotesPending are looked up with an index into this list. Reordering it, or adding
// a status, means redoing those strings.
const QList<TranscriptionStatus> kTranscription = {TranscriptionStatus::pending, TranscriptionStatus::transcribing,
                                                   TranscriptionStatus::done, TranscriptionStatus::failed};
// An index into this list picks the row of kSpeakers and of kNotesPending, so both need five rows
// in this order.
const QList<DiarizationStatus> kDiarization = {DiarizationStatus::pending, DiarizationStatus::diarizing,
                                               DiarizationStatus::done, DiarizationStatus::failed,
                                               DiarizationStatus::skipped};
// Pending has to stay at 0 and generating at 1, because everyCombination_data tests those two
// indexes directly.
const QList<InsightsStatus> kInsights = {InsightsStatus::pending, InsightsStatus::generating, InsightsStatus::done,
                                         InsightsStatus::failed, InsightsStatus::skipped};

// One letter per state: Waiting, Active, Done, Skipped.
QChar letter(PipelineStepState state)
{
    // The skipped case leaves the switch instead of returning, so the function has a return on
    // every path without a default that would silence a compiler's warning about an unhandled
    // state.
    switch (state) {
    case PipelineStepState::waiting:
        return u'W';
    case PipelineStepState::active:
        return u'A';
    case PipelineStepState::done:
        return u'D';
    case PipelineStepState::skipped:
        break;
    }
    return u'S';
}

// Expected states, written out by hand. Columns follow kTranscription
// (pending, transcribing, done, failed); rows follow kDiarization.
const QString kTranscribe = u"WADS"_s;
// Example: diarization pending (row 0) with the transcript done (column 2) reads 'A'. From the
// second row on the letters are the same in all columns, so there the diarization status decides
// alone.
const QStringList kSpeakers = {
    u"WWAW"_s, // diarization pending: running once the transcript is there
    u"AAAA"_s, // diarizing
    u"DDDD"_s, // done
    u"SSSS"_s, // failed
    u"SSSS"_s, // skipped
};
// The notes step while insights are pending; the other insight statuses
// decide alone: generating A, done D, failed S, skipped S.
const QStringList kNotesPending = {
    u"WWWW"_s, // diarization pending
    u"WWWW"_s, // diarizing
    u"WWAW"_s, // done
    u"WWAW"_s, // failed
    u"WWAW"_s, // skipped
};
// The underscore only fills position 0, which is never read because pending insights go to
// kNotesPending. It keeps the other letters in line with kInsights.
const QString kNotesOther = u"_ADSS"_s; // by kInsights position

} // namespace

// The strip's steps, hint and summary over every combination of the three
// statuses, and the widget showing them.
class TestProcessingPipelineStrip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // With animations off, the tests can compare sizes and texts right after a change instead of
    // waiting for a transition to end.
    void initTestCase() { PLMotion::setAnimationsEnabled(false); }

    // Makes 4 x 5 x 5 = 100 rows. Each carries indexes rather than the enum values, so the same
    // numbers select both the statuses and their expected letters.
    void everyCombination_data()
    {
        QTest::addColumn<int>("t");
        QTest::addColumn<int>("d");
        QTest::addColumn<int>("i");
        QTest::addColumn<QString>("states");
        QTest::addColumn<QString>("hint");
        for (int t = 0; t < kTranscription.size(); ++t) {
            for (int d = 0; d < kDiarization.size(); ++d) {
                for (int i = 0; i < kInsights.size(); ++i) {
                    // Example: t = 2, d = 2, i = 0 takes 'D' from kTranscribe, 'D' from kSpeakers
                    // and 'A' from kNotesPending, so the row expects "DDA".
                    const QChar notes = i == 0 ? kNotesPending[d][t] : kNotesOther[i];
                    QString hint;
                    // The order of the tests is the rule: an unfinished transcription decides the
                    // hint whatever the other statuses are. After that only diarizing or
                    // generating gives one. Done/pending/pending therefore expects no hint,
                    // although its states are "DAW" and the speakers step is active.
                    if (t == 0)
                        hint = u"Starting…"_s;
                    else if (t == 1)
                        hint = u"Usually about 5 min for a 60-min meeting"_s;
                    else if (d == 1 || i == 1)
                        hint = u"Almost done"_s;
                    const QString name = toString(kTranscription[t]) + u'/' + toString(kDiarization[d]) + u'/'
                        + toString(kInsights[i]);
                    QTest::newRow(qPrintable(name))
                        << t << d << i << QString(kTranscribe[t]) + kSpeakers[d][t] + notes << hint;
                }
            }
        }
    }

    void everyCombination()
    {
        QFETCH(int, t);
        QFETCH(int, d);
        QFETCH(int, i);
        QFETCH(QString, states);
        QFETCH(QString, hint);
        Meeting m;
        m.transcriptionStatus = kTranscription[t];
        m.diarizationStatus = kDiarization[d];
        m.insightsStatus = kInsights[i];

        const QList<PipelineStep> steps = ProcessingPipelineStrip::steps(m);
        // Joining the letters checks the number of steps, their order and their states in one
        // comparison, since a missing step makes the string shorter.
        QString got;
        for (const PipelineStep &step : steps)
            got += letter(step.state);
        QCOMPARE(got, states);
        // A row without a hint holds a null string, so an absent hint is turned into one before
        // comparing.
        QCOMPARE(ProcessingPipelineStrip::timeHint(m).value_or(QString()), hint);

        // The summary names the first running step.
        const qsizetype active = states.indexOf(u'A');
        QCOMPARE(ProcessingPipelineStrip::accessibilitySummary(steps),
                 active < 0 ? u"Processing"_s : steps[active].activeLabel);
    }

    void stepsCarryTheirTexts()
    {
        // Only the transcription status is set, so the first step is the running one and its
        // text() is the running wording. The other two return their finished wording even though
        // they have not run, and keep the running wording in activeLabel.
        Meeting m;
        m.transcriptionStatus = TranscriptionStatus::transcribing;
        const QList<PipelineStep> steps = ProcessingPipelineStrip::steps(m);
        // Has to come before the indexing below: a failed QCOMPARE leaves the function, so a short
        // list cannot be read past its end.
        QCOMPARE(steps.size(), 3);
        const QStringList ids = {steps[0].id, steps[1].id, steps[2].id};
        QCOMPARE(ids, (QStringList{u"transcribe"_s, u"speakers"_s, u"notes"_s}));
        QCOMPARE(steps[0].text(), u"Transcribing…"_s);
        QCOMPARE(steps[1].text(), u"Speakers identified"_s);
        QCOMPARE(steps[2].text(), u"Notes ready"_s);
        QCOMPARE(steps[1].activeLabel, u"Identifying speakers…"_s);
        QCOMPARE(steps[2].activeLabel, u"Generating notes…"_s);
    }

    // The widget follows a meeting through its processing.
    void stripShowsTheMeeting()
    {
        ProcessingPipelineStrip strip;
        strip.resize(760, 48);
        // An untouched Meeting is the starting point: it shows the opening hint, and no step is
        // running yet for the accessible name to mention.
        Meeting m;
        strip.setMeeting(m);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        QCOMPARE(strip.chips().size(), 3);
        QCOMPARE(strip.chevronCount(), 2);
        QCOMPARE(strip.hintText(), u"Starting…"_s);
        QCOMPARE(strip.accessibleName(), u"Processing"_s);

        // The same widget is given the meeting again, so what it showed before must be replaced.
        // These statuses expect "DSA": the skipped step keeps its finished wording and has no
        // spinner, while the notes step spins and gives the strip its accessible name.
        m.transcriptionStatus = TranscriptionStatus::done;
        m.diarizationStatus = DiarizationStatus::skipped;
        m.insightsStatus = InsightsStatus::generating;
        strip.setMeeting(m);
        // The chips are asked for again after each setMeeting rather than kept in a variable, so
        // the test does not depend on whether the strip reuses them.
        QCOMPARE(strip.chips()[1]->step().text(), u"Speakers identified"_s);
        QVERIFY(!strip.chips()[1]->showsSpinner());
        QVERIFY(strip.chips()[2]->showsSpinner());
        QCOMPARE(strip.chips()[2]->accessibleName(), u"Generating notes…"_s);
        QCOMPARE(strip.accessibleName(), u"Generating notes…"_s);
        QCOMPARE(strip.hintText(), u"Almost done"_s);

        // With all three steps done nothing is left to wait for, so both the hint and the spinners
        // have to go.
        m.diarizationStatus = DiarizationStatus::done;
        m.insightsStatus = InsightsStatus::done;
        strip.setMeeting(m);
        QCOMPARE(strip.hintText(), QString());
        for (PipelineStepChip *chip : strip.chips())
            QVERIFY(!chip->showsSpinner());
        // Nothing cut: every chip gets its whole text.
        for (PipelineStepChip *chip : strip.chips())
            QVERIFY(chip->width() >= chip->sizeHint().width());
    }

    // However narrow the notes column (the meeting page at 1040 or 1280 px
    // with the transcript pane open), no chip text nor the hint is cut or
    // squeezed: the hint moves below, then the chips wrap, and the strip
    // grows as tall as that takes.
    void narrowStripsWrapInsteadOfCutting_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("rows"); // of chips, the hint's line not counted
        QTest::addColumn<bool>("hintBelow");
        // Meeting, chips and hint are the same in all four rows. Only the width differs, so a
        // changed row count comes from the layout alone.
        QTest::newRow("all in one row") << 900 << 1 << false;
        QTest::newRow("hint below") << 560 << 1 << true;
        QTest::newRow("chips wrap") << 330 << 2 << true;
        QTest::newRow("one chip a row") << 260 << 3 << true;
    }

    void narrowStripsWrapInsteadOfCutting()
    {
        QFETCH(int, width);
        QFETCH(int, rows);
        QFETCH(bool, hintBelow);
        Meeting m;
        m.transcriptionStatus = TranscriptionStatus::transcribing; // the longest hint
        m.diarizationStatus = DiarizationStatus::diarizing;
        m.insightsStatus = InsightsStatus::generating;
        QWidget column;
        // Without margins the strip gets the full width of the column, which makes the width in
        // the table the strip's own. The stretch added below takes the spare height, so the strip
        // is not pulled taller than it asks for.
        auto *stack = new QVBoxLayout(&column);
        stack->setContentsMargins(0, 0, 0, 0);
        auto *strip = new ProcessingPipelineStrip(&column);
        strip->setMeeting(m);
        stack->addWidget(strip);
        stack->addStretch(1);
        column.resize(width, 400);
        column.show();
        QVERIFY(QTest::qWaitForWindowExposed(&column));
        // The layout may settle after the window is exposed, so the width is polled. The height on
        // the next line means something only once the width is final.
        QTRY_COMPARE(strip->width(), width);
        QCOMPARE(strip->height(), strip->heightForWidth(width));

        QList<QRect> boxes;
        QSet<int> chipRows;
        for (PipelineStepChip *chip : strip->chips()) {
            // Equality rather than "at least": a chip may be neither squeezed nor stretched to
            // fill its row.
            QCOMPARE(chip->size(), chip->sizeHint());
            boxes.append(chip->geometry());
            // Chips of one row share a vertical centre, so the number of different centres is the
            // number of rows.
            chipRows.insert(chip->geometry().center().y());
        }
        MenuLabel *hint = strip->hintLabel();
        // The label must still hold the whole sentence; the two size checks after it show that
        // there is room to draw it.
        QCOMPARE(hint->text(), u"Usually about 5 min for a 60-min meeting"_s);
        QVERIFY(hint->width() >= hint->sizeHint().width());
        QVERIFY(hint->height() >= hint->sizeHint().height());
        boxes.append(hint->geometry());
        for (qsizetype i = 0; i < boxes.size(); ++i) {
            // The padding is taken off left and right only, so the boxes may use the full height.
            // The number in the message tells which box failed: 0 to 2 are the chips, 3 is the
            // hint.
            QVERIFY2(strip->rect().adjusted(ProcessingPipelineStrip::kPaddingH, 0, -ProcessingPipelineStrip::kPaddingH, 0)
                         .contains(boxes[i]),
                     qPrintable(QString::number(i)));
            // Starting at i + 1 compares each pair once and no box with itself: six pairs for four
            // boxes.
            for (qsizetype j = i + 1; j < boxes.size(); ++j)
                QVERIFY(!boxes[i].intersects(boxes[j]));
        }
        QCOMPARE(chipRows.size(), rows);
        // The hint counts as below only if its top lies under the bottom of the last chip. At 900
        // px it stands beside the chips and this is false.
        QCOMPARE(hint->y() > strip->chips().last()->geometry().bottom(), hintBelow);
    }
};

// The Q_OBJECT class is defined in a .cpp file, so the code moc generates for it is included here,
// after the class.
BREVICANTO_TEST_MAIN(TestProcessingPipelineStrip)
#include "TestProcessingPipelineStrip.moc"
