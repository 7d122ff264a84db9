/*
 * Runs the transcript side pane on a real application state whose library is written to a private
 * home. The open helper writes the meetings, builds the state, then the pane, and waits for the
 * window; a test then changes the state, the player or the pane and reads the result from the
 * header, the list model, the message and the scroll bar. The pane's static functions for counts,
 * filters and the active line are checked on plain values without a window. Many tests share one
 * five-line meeting and rely on its exact texts, times and labels. Teardown runs in the reverse
 * order, pane, state, home, because each was built on the one after it.
 */
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

#include "state/Plurals.h"
#include "design/PLFooterIconButton.h"
#include "design/PLMotion.h"
#include "detail/MeetingPlayer.h"
#include "detail/NotesLinkButton.h"
#include "detail/PlayerAudioFixtures.h"
#include "detail/SpeakerCountChip.h"
#include "detail/SpeakerRenamePopover.h"
#include "detail/TranscriptFindBar.h"
#include "detail/TranscriptListModel.h"
#include "detail/TranscriptListView.h"
#include "detail/TranscriptPaneHeader.h"
#include "detail/TranscriptPaneMessage.h"
#include "detail/TranscriptRowDelegate.h"
#include "detail/TranscriptSidePane.h"
#include "support/PrivateAppHome.h"
#include "support/RecordableState.h"
#include "support/TestMain.h"

using namespace Qt::StringLiterals;
using Placeholder = TranscriptSidePane::Placeholder;

namespace {

// Milliseconds, as an upper limit for loading audio: the wait ends as soon as the signal arrives.
constexpr int kLoadTimeout = 30000;

TranscriptSegment line(double start, double end, std::optional<QString> speaker, const QString &text,
                       std::optional<QString> profile = std::nullopt)
{
    return TranscriptSegment{.startTime = start, .endTime = end, .speaker = std::move(speaker),
                             .speakerProfileId = std::move(profile), .text = text};
}

// A processed meeting: three speakers, one line without a label.
Meeting processed()
{
    Meeting m;
    m.title = u"Budget review"_s;
    m.startedAt = QDateTime(QDate(2026, 3, 5), QTime(9, 0), QTimeZone::utc());
    m.endedAt = m.startedAt.addSecs(600);
    m.transcript = Transcript{{
        line(0, 2, u"You"_s, u"Morning, shall we start with the budget?"_s),
        line(2, 4, u"Speaker 1"_s, u"Yes, the numbers are in."_s, u"P1"_s),
        line(2.5, 5, u"Speaker 2"_s, u"I have a question about hiring."_s, u"P2"_s),
        line(6, 8, std::nullopt, u"(laughter)"_s),
        line(-0.5, 0.5, u"Speaker 1"_s, u"Before we begin, a quick note."_s, u"P1"_s),
    }};
    m.transcriptionStatus = TranscriptionStatus::done;
    m.diarizationStatus = DiarizationStatus::done;
    // The detected number includes the local user, while the profile list below has just the two
    // other voices. The count label tests depend on this difference.
    m.speakerCount = 3;
    m.speakerProfiles = QList<MeetingSpeakerInfo>{{.id = u"P1"_s, .name = u"Speaker 1"_s, .colorIndex = 1},
                                                  {.id = u"P2"_s, .name = u"Speaker 2"_s, .colorIndex = 2}};
    return m;
}

QStringList texts(const TranscriptListModel &model)
{
    // Reads the display role of each row in list order, so a comparison checks the order as well
    // as the texts. It serves the live and the final form of the list alike.
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row).data().toString();
    return out;
}

LiveTranscriptSegment live(const QString &text, bool final = true)
{
    // The clock is static and runs on through the whole test program: the first segment is 3 to
    // 5.5 s, the next 6 to 8.5 s. Segments thus never share a start time or overlap, but a test
    // must not expect particular times from them.
    static double at = 0;
    at += 3;
    return LiveTranscriptSegment{.startTime = at, .endTime = at + 2.5, .text = text, .isFinal = final};
}

} // namespace

// The transcript pane over the real application state on a library of its
// own: what its header counts, which lines find and the speaker filter keep,
// what an empty list says, the live transcript following the recording, the
// highlight following the player and clicks moving it.
class TestTranscriptSidePane : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateAppHome> m_home;
    // Declared after the home and before the pane, so that even plain destruction of the members,
    // which runs backwards, removes the pane before its state and the state before its home.
    std::unique_ptr<RecordableState> m_state;
    std::unique_ptr<TranscriptSidePane> m_pane;
    // Meeting ids received by the retry callback, in order.
    QList<QUuid> m_retries;
    QList<SpeakerCountAdjustment> m_adjustments;

    // Shows the first meeting of the given library. It needs the home made in init and replaces
    // any earlier state and pane.
    void open(const QList<Meeting> &library)
    {
        QVERIFY(m_home->writeMeetings(library));
        // The library has to be on disk by now, since the state is built on this home.
        m_state = std::make_unique<RecordableState>(m_home->settings, m_home->defaults);
        TranscriptSidePane::Actions actions;
        // The callbacks just record, so a test sees what was asked for without any transcription
        // being started.
        actions.retryTranscription = [this](const QUuid &id) { m_retries.append(id); };
        actions.adjustSpeakerCount = [this](const QUuid &, SpeakerCountAdjustment a) { m_adjustments.append(a); };
        m_pane = std::make_unique<TranscriptSidePane>(*m_state, actions);
        // Line wrapping, and with it each row's height, depends on the width, so the pane is held
        // at its own constant.
        m_pane->setFixedWidth(TranscriptSidePane::kWidth);
        m_pane->resize(TranscriptSidePane::kWidth, 640);
        m_pane->setMeeting(library.first());
        m_pane->show();
        // Visibility, row rectangles and grabbed pixels are read later, and these need a window
        // that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_pane.get()));
    }

    void goLive(const QUuid &id)
    {
        // The id is set first, so the meeting is already known when the change to recording is
        // announced.
        m_state->setActiveMeetingId(id);
        m_state->setRecordingState(RecordingState::recording(QDateTime::currentDateTimeUtc()));
    }

    TranscriptListView *list() const { return m_pane->listView(); }
    TranscriptListModel &model() const { return *m_pane->listModel(); }

    // Clicks a line's text (not its label).
    void clickLine(int row)
    {
        // The rectangle is in viewport coordinates, so the row must be scrolled into view. The
        // point lies near the bottom right corner because the label is at the top of the row.
        const QRect item = list()->visualRect(model().index(row));
        QVERIFY(item.isValid());
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, QPoint(item.right() - 30, item.bottom() - 6));
    }

private Q_SLOTS:
    void initTestCase()
    {
        PLMotion::setAnimationsEnabled(false);
        Plurals::install();
    }

    void init()
    {
        // Qt Test calls this before each test function and again for each row of a data table, so
        // no library or recorded call is carried over.
        m_home = std::make_unique<PrivateAppHome>();
        m_retries.clear();
        m_adjustments.clear();
    }

    void cleanup()
    {
        // Qt Test also calls this after a failed test. The order matters: the pane refers to the
        // state, and the state uses the home's settings.
        m_pane.reset();
        m_state.reset();
        m_home.reset();
    }

    // A line far taller than the pane (one segment of thousands of wrapped
    // lines) shows its text all down the pane wherever the list is scrolled
    // to: only the part in view is drawn, and it is the part in view. A list
    // item holds at most 32767 pixels: the line shows its first lines and "…".
    void aVeryLongLineShowsWhereverItIsScrolled()
    {
        Meeting m = processed();
        QString text;
        for (int word = 0; word < 30000; ++word)
            text += u"word%1 "_s.arg(word);
        m.transcript = Transcript{{line(0, 3600, u"You"_s, text)}};
        open({m});
        QCOMPARE(model().rowCount(), 1);
        QScrollBar *bar = list()->verticalScrollBar();
        // Makes sure the line really is far taller than the view; with a short line the checks
        // below would prove little.
        QVERIFY(bar->maximum() > 40 * list()->viewport()->height());
        // The range is the row's height less the viewport's, so it stays below the limit for a
        // single item.
        QVERIFY(bar->maximum() < 32767);
        // Top, a third, a little past the middle and the bottom. The extra 7 px avoid testing
        // round positions alone.
        for (const int at : {0, bar->maximum() / 3, bar->maximum() / 2 + 7, bar->maximum()}) {
            bar->setValue(at);
            const QImage shown = list()->viewport()->grab().toImage();
            // Bands of 40 px down the text column, each with some ink in it
            // (the first holds the time and the label when at the top).
            const QColor background = shown.pixelColor(2, shown.height() / 2);
            // Gathers every empty band before failing, so the message shows how far down the
            // drawing went missing.
            QStringList blank;
            // A last strip of less than 40 px is left out, as it may fall between two lines of
            // text.
            for (int top = 0; top + 40 <= shown.height(); top += 40) {
                bool ink = false;
                // Stops at the first pixel that differs from the background. The scan starts a
                // third of the way across and ends 30 px short of the right edge, which keeps it
                // inside the text column.
                for (int y = top; y < top + 40 && !ink; ++y)
                    for (int x = shown.width() / 3; x < shown.width() - 30 && !ink; ++x)
                        ink = shown.pixelColor(x, y) != background;
                if (!ink)
                    blank << QString::number(top);
            }
            QVERIFY2(blank.isEmpty(), qPrintable(u"at %1 nothing drawn in the bands at %2"_s.arg(at).arg(blank.join(u", "_s))));
        }
    }

    // A long meeting's lines are laid out a batch at a time after the first
    // paint. Once they are, the list scrolls over every line at its measured
    // height, and the last line shows at the bottom.
    void aLongTranscriptIsLaidOutWhole()
    {
        Meeting m = processed();
        // Eight full batches and a rest of 7, so the final, incomplete batch is covered too. The
        // count follows the constant if that changes.
        const int count = 8 * TranscriptListView::kLayoutBatch + 7;
        QList<TranscriptSegment> lines;
        for (int i = 0; i < count; ++i) {
            const QString text = i % 9 == 0 ? u"Line %1, a longer one that wraps onto the next lines of the pane "
                                              "at its width, as long turns do."_s.arg(i)
                                            : u"Line %1."_s.arg(i);
            lines.append(line(i * 4.0, i * 4.0 + 3, u"Speaker 1"_s, text, u"P1"_s));
        }
        m.transcript = Transcript{lines};
        open({m});
        QCOMPARE(model().rowCount(), count);
        QScrollBar *bar = list()->verticalScrollBar();
        QCOMPARE(bar->value(), 0);
        // The expected height is the sum of what the delegate reports for each row, independent of
        // how far the list has got with its layout.
        int total = 0;
        for (int row = 0; row < count; ++row)
            total += list()->delegate().sizeHint(QStyleOptionViewItem(), model().index(row)).height();
        // Scroll range plus viewport height is the height of the whole content. It is polled
        // because the batches are laid out from the event loop.
        QTRY_COMPARE(bar->maximum() + list()->viewport()->height(), total);
        // Done after the total is reached: earlier, the maximum could still grow and this would
        // not be the end of the list.
        bar->setValue(bar->maximum());
        const QRect last = list()->visualRect(model().index(count - 1));
        // QRect::bottom is the last pixel inside the rectangle, so adding 1 gives the edge that
        // must meet the viewport's height.
        QCOMPARE(last.bottom() + 1, list()->viewport()->height());
        // Looks the row up from a point as well, so that clicks find the same row that the
        // geometry shows.
        QCOMPARE(list()->indexAt(last.center()).row(), count - 1);
    }

    void countsLabel_data()
    {
        QTest::addColumn<Meeting>("meeting");
        QTest::addColumn<QString>("label");
        // One meeting is edited from row to row, and each data row stores a copy. The order of
        // these statements therefore matters: an edit applies to all rows after it until the
        // meeting is built anew.
        Meeting m = processed();
        // The people the speakers pill names: the two of the list and "You".
        QTest::newRow("lines and named speakers") << m << u"5 lines · 3 spk"_s;
        // While the profile list names people, the detected number is not used: 4 detected still
        // gives 3.
        m.speakerCount = 4;
        QTest::newRow("more detected than speak") << m << u"5 lines · 3 spk"_s;
        m.transcript->segments.removeFirst(); // "You" says nothing
        QTest::newRow("only the list speaks") << m << u"4 lines · 2 spk"_s;
        m = processed();
        // With an empty list there is nobody to count by name, so the detected 3 is used even
        // though the lines have labels.
        m.speakerProfiles = QList<MeetingSpeakerInfo>{};
        QTest::newRow("nobody named: the detected count") << m << u"5 lines · 3 spk"_s;
        // Zero and a missing number both drop the speaker part instead of showing "0 spk".
        m.speakerCount = 0;
        QTest::newRow("no speakers detected") << m << u"5 lines"_s;
        m.speakerProfiles.reset();
        m.speakerCount.reset();
        QTest::newRow("neither") << m << u"5 lines"_s;
        m.transcript->segments.resize(1);
        QTest::newRow("one line") << m << u"1 line"_s;
        m.transcript->segments.clear();
        // Without lines the label is empty as a whole, even with 4 speakers detected.
        m.speakerCount = 4;
        QTest::newRow("a transcript without lines") << m << QString();
        m.transcript.reset();
        QTest::newRow("no transcript") << m << QString();
    }

    void countsLabel()
    {
        QFETCH(Meeting, meeting);
        QFETCH(QString, label);
        QCOMPARE(TranscriptSidePane::countsLabel(meeting), label);
    }

    void speakersOfferedByTheFilter()
    {
        Meeting m = processed();
        // An empty label is left out just like a missing one, while "speaker 1" in the next line
        // is a different speaker from "Speaker 1": labels are compared with case.
        m.transcript->segments.append(line(9, 10, u""_s, u"empty label"_s));
        m.transcript->segments.append(line(10, 11, u"speaker 1"_s, u"other case"_s));
        // The order is that of first appearance. Speaker 1 has two lines and is listed once.
        QCOMPARE(TranscriptSidePane::transcriptSpeakers(m),
                 std::optional(QStringList{u"You"_s, u"Speaker 1"_s, u"Speaker 2"_s, u"speaker 1"_s}));
        // An empty transcript gives an empty list and no transcript gives nullopt; callers have to
        // tell the two apart.
        m.transcript->segments.clear();
        QCOMPARE(TranscriptSidePane::transcriptSpeakers(m), std::optional(QStringList{}));
        m.transcript.reset();
        QCOMPARE(TranscriptSidePane::transcriptSpeakers(m), std::nullopt);
    }

    void finalLinesKept_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QStringList>("kept");
        const QString a = u"Morning, shall we start with the budget?"_s;
        const QString b = u"Yes, the numbers are in."_s;
        const QString c = u"I have a question about hiring."_s;
        const QString d = u"(laughter)"_s;
        const QString e = u"Before we begin, a quick note."_s;
        QTest::newRow("everything") << QString() << QStringList{} << QStringList{a, b, c, d, e};
        QTest::newRow("only spaces filter nothing") << u"   "_s << QStringList{} << QStringList{a, b, c, d, e};
        QTest::newRow("text, any case, trimmed") << u"  BUDGET "_s << QStringList{} << QStringList{a};
        // The text of this line does not contain "speaker 2", so it can be found by its label
        // alone.
        QTest::newRow("the label matches") << u"speaker 2"_s << QStringList{} << QStringList{c};
        QTest::newRow("hidden speaker") << QString() << QStringList{u"Speaker 1"_s} << QStringList{a, c, d};
        QTest::newRow("an unlabelled line is never hidden")
            << QString() << QStringList{u"You"_s, u"Speaker 1"_s, u"Speaker 2"_s} << QStringList{d};
        // Without a label there is just the text to search: "laugh" is found inside "(laughter)".
        QTest::newRow("an unlabelled line needs its text to match")
            << u"laugh"_s << QStringList{u"You"_s} << QStringList{d};
        // All five texts contain an "e", so the query removes nothing and the one missing line is
        // the hidden one. "Gone" labels no line and has no effect.
        QTest::newRow("hidden and found") << u"e"_s << QStringList{u"Speaker 2"_s, u"Gone"_s} << QStringList{a, b, d, e};
    }

    void finalLinesKept()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, hidden);
        QFETCH(QStringList, kept);
        // Calls the static function on a fresh meeting, so neither a window nor a state is
        // involved.
        const std::optional<QList<TranscriptSegment>> lines =
            TranscriptSidePane::filteredSegments(processed(), query, QSet<QString>(hidden.begin(), hidden.end()));
        QVERIFY(lines);
        QStringList got;
        for (const TranscriptSegment &s : *lines)
            got << s.text;
        QCOMPARE(got, kept);
    }

    void liveLinesAreFoundByTheirTextOnly()
    {
        // The last segment is not final yet; the search for "HIRING" must find it all the same.
        const QList<LiveTranscriptSegment> heard{live(u"The Budget is ready"_s), live(u"speaker one here"_s),
                                                 live(u"and hiring"_s, false)};
        QCOMPARE(TranscriptSidePane::filteredLiveSegments(heard, u"  "_s), heard);
        QCOMPARE(TranscriptSidePane::filteredLiveSegments(heard, u"budget"_s), QList{heard[0]});
        QCOMPARE(TranscriptSidePane::filteredLiveSegments(heard, u"HIRING"_s), QList{heard[2]});
        QVERIFY(TranscriptSidePane::filteredLiveSegments(heard, u"nothing"_s).isEmpty());
    }

    void activeLineRule_data()
    {
        QTest::addColumn<std::optional<double>>("time");
        QTest::addColumn<bool>("active");
        // Without a playback time no line is active, whatever its times are.
        QTest::newRow("no player") << std::optional<double>() << false;
        QTest::newRow("at the start") << std::optional(2.0) << true;
        QTest::newRow("inside") << std::optional(3.99) << true;
        // The end is exclusive and the start inclusive, so where one line ends at 2.0 s and the
        // next begins there, just the second is lit.
        QTest::newRow("at the end") << std::optional(4.0) << false;
        QTest::newRow("before") << std::optional(1.99) << false;
    }

    void activeLineRule()
    {
        QFETCH(std::optional<double>, time);
        QFETCH(bool, active);
        QCOMPARE(TranscriptSidePane::isActiveLine(line(2, 4, std::nullopt, u"x"_s), time), active);
    }

    // What the list shows without lines, by the meeting's transcription.
    void placeholders_data()
    {
        QTest::addColumn<Meeting>("meeting");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("retry");
        Meeting m = processed();
        // An unlabelled line cannot be hidden, not even by the label "(none)", so one row remains
        // and no message appears.
        QTest::newRow("every speaker hidden") << m << QStringList{u"You"_s, u"Speaker 1"_s, u"Speaker 2"_s, u"(none)"_s}
                                              << QString() << false;
        // With index 3 gone every line has a label, and hiding those three labels empties the
        // list.
        m.transcript->segments.removeAt(3); // the unlabelled line
        QTest::newRow("every labelled line hidden") << m << QStringList{u"You"_s, u"Speaker 1"_s, u"Speaker 2"_s}
                                                    << u"No matches."_s << false;
        // From here on there is no transcript and the transcription status chooses the message.
        m.transcript.reset();
        m.transcriptionStatus = TranscriptionStatus::transcribing;
        QTest::newRow("transcribing") << m << QStringList{} << u"Generating high-accuracy transcript…"_s << false;
        m.transcriptionStatus = TranscriptionStatus::failed;
        // A stored reason is shown as it is; once it is reset, a general sentence takes its place.
        // Retry is offered in both cases.
        m.transcriptionError = u"The model file is damaged."_s;
        QTest::newRow("failed with its reason") << m << QStringList{} << u"The model file is damaged."_s << true;
        m.transcriptionError.reset();
        QTest::newRow("failed") << m << QStringList{} << u"Transcription failed."_s << true;
        // A transcript with no lines must not hide the failure: message and retry button stay the
        // same as without one.
        m.transcript = Transcript{};
        QTest::newRow("failed, empty transcript") << m << QStringList{} << u"Transcription failed."_s << true;
        m.transcriptionStatus = TranscriptionStatus::pending;
        QTest::newRow("pending") << m << QStringList{} << u"No transcript yet."_s << false;
        m.transcriptionStatus = TranscriptionStatus::done;
        QTest::newRow("done without lines") << m << QStringList{} << u"No transcript yet."_s << false;
    }

    void placeholders()
    {
        QFETCH(Meeting, meeting);
        QFETCH(QStringList, hidden);
        QFETCH(QString, message);
        QFETCH(bool, retry);
        open({meeting});
        // Each label is shown at first, so one toggle hides it.
        for (const QString &label : hidden)
            m_pane->toggleSpeaker(label);
        QCOMPARE(m_pane->message()->placeholderText(), message);
        // Message and list take turns: exactly one of them is visible, depending on whether there
        // is a text to show.
        QCOMPARE(m_pane->message()->isVisible(), !message.isEmpty());
        QCOMPARE(list()->isVisible(), message.isEmpty());
        QCOMPARE(m_pane->message()->retryButton()->isVisible(), retry);
        QVERIFY(!m_pane->message()->showsListening());
        if (retry) {
            QTest::mouseClick(m_pane->message()->retryButton(), Qt::LeftButton);
            // The callback must get the id of the shown meeting, and one click must ask once.
            QCOMPARE(m_retries, QList{meeting.id});
        }
    }

    void theHeaderFollowsTheMeeting()
    {
        Meeting m = processed();
        // Changed before opening, so the pane starts while the speakers are still being
        // identified.
        m.diarizationStatus = DiarizationStatus::diarizing;
        open({m});
        TranscriptPaneHeader *header = m_pane->header();
        QCOMPARE(header->title(), u"Transcript"_s);
        QCOMPARE(header->counts(), u"5 lines · 3 spk"_s);
        QVERIFY(header->showsDiarizing());
        QVERIFY(!header->showsLiveBadge());
        QVERIFY(!m_pane->speakerCountChip()->isVisible()); // not while identifying
        QCOMPARE(m_pane->footerText(), u"Notes are the brief. Transcript is the receipt."_s);

        // Identification ends: the library's new value reaches the pane by itself.
        m_state->updateMeeting(m.id, [](Meeting &stored) {
            stored.diarizationStatus = DiarizationStatus::done;
            stored.speakerCount = 2;
            // A hint must be present for Reset to be enabled further down.
            stored.diarizationHint = DiarizationHint{2};
            // Speaker 2 was Speaker 1 all along: one voice and "You".
            stored.speakerProfiles->removeLast();
            // The lines are relabelled along with the removed profile. The count then comes to 2:
            // Speaker 1 from the list and "You".
            for (TranscriptSegment &segment : stored.transcript->segments)
                if (segment.speaker == u"Speaker 2"_s)
                    segment.speaker = u"Speaker 1"_s;
        });
        QVERIFY(!header->showsDiarizing());
        QTRY_VERIFY(m_pane->speakerCountChip()->isVisible());
        QCOMPARE(m_pane->speakerCountChip()->text(), u"2 speakers"_s);
        // Two speakers are the lower limit; going further down is not offered.
        QVERIFY(!m_pane->speakerCountChip()->fewerAction()->isEnabled());
        m_pane->speakerCountChip()->resetAction()->trigger();
        m_pane->speakerCountChip()->moreAction()->trigger();
        // Compared in the order of the triggers above, reset first.
        QCOMPARE(m_adjustments, (QList{SpeakerCountAdjustment::reset, SpeakerCountAdjustment::more}));
        QCOMPARE(header->counts(), u"5 lines · 2 spk"_s);

        // Skipped identification shows neither the chip nor the progress sign, unlike done, which
        // shows the chip.
        m_state->updateMeeting(m.id, [](Meeting &stored) { stored.diarizationStatus = DiarizationStatus::skipped; });
        QVERIFY(!m_pane->speakerCountChip()->isVisible());
        QVERIFY(!header->showsDiarizing());
    }

    void theSpeakerFilterHidesLines()
    {
        open({processed()});
        TranscriptPaneHeader *header = m_pane->header();
        // Turns the menu into strings, reading its actions anew at each call: "--" for a
        // separator, a tick for a speaker who is shown, "(off)" for a disabled item.
        auto items = [&] {
            QStringList out;
            for (QAction *a : header->filterMenu()->actions())
                out << (a->isSeparator() ? u"--"_s
                                         : a->text() + (a->isChecked() ? u" ✓"_s : u""_s)
                                               + (a->isEnabled() ? u""_s : u" (off)"_s));
            return out;
        };
        QTest::mouseClick(header->filterButton(), Qt::LeftButton);
        QTRY_VERIFY(header->filterMenu()->isVisible());
        // Show all is off while nothing is hidden, and the button is not marked active.
        QCOMPARE(items(), (QStringList{u"Show all (off)"_s, u"--"_s, u"You ✓"_s, u"Speaker 1 ✓"_s, u"Speaker 2 ✓"_s}));
        QVERIFY(!header->filterButton()->isActive());

        // Index 3 follows from the menu's order: Show all, separator, You, Speaker 1.
        header->filterMenu()->actions()[3]->trigger(); // Speaker 1
        // Triggering an action from code does not close an open menu, so it is closed here.
        header->filterMenu()->hide();
        // Speaker 1 has two of the five lines, which leaves three.
        QCOMPARE(texts(model()).size(), 3);
        QVERIFY(!texts(model()).contains(u"Yes, the numbers are in."_s));
        QVERIFY(header->filterButton()->isActive());
        QCOMPARE(header->counts(), u"5 lines · 3 spk"_s); // counts every line
        QCOMPARE(items(), (QStringList{u"Show all"_s, u"--"_s, u"You ✓"_s, u"Speaker 1"_s, u"Speaker 2 ✓"_s}));

        // The hidden label stays hidden on another meeting and after a rename.
        Meeting other = processed();
        // A new id makes this a different meeting for the pane and not an update of the shown one.
        other.id = QUuid::createUuid();
        // Of the two lines by Speaker 1 one now says Ann. The filter goes by label, so that line
        // returns and the other stays hidden: four rows.
        other.transcript->segments[1].speaker = u"Ann"_s;
        m_pane->setMeeting(other);
        QVERIFY(texts(model()).contains(u"Yes, the numbers are in."_s));
        QCOMPARE(texts(model()).size(), 4);
        QVERIFY(header->filterButton()->isActive());
        QCOMPARE(m_pane->hiddenSpeakers(), QSet<QString>{u"Speaker 1"_s});

        header->filterMenu()->actions()[0]->trigger(); // Show all
        QCOMPARE(texts(model()).size(), 5);
        QVERIFY(m_pane->hiddenSpeakers().isEmpty());

        Meeting none = processed();
        // Without a transcript the menu is a single disabled item.
        none.transcript.reset();
        m_pane->setMeeting(none);
        QCOMPARE(items(), QStringList{u"No speakers detected (off)"_s});
    }

    void findNarrowsTheLines()
    {
        open({processed()});
        TranscriptFindBar *bar = m_pane->findBar();
        QVERIFY(!bar->isVisible());
        QTest::mouseClick(m_pane->header()->findToggle(), Qt::LeftButton);
        QVERIFY(bar->isVisible());
        QVERIFY(m_pane->header()->findToggle()->isActive());
        // Opening the bar must not take the keyboard focus by itself.
        QVERIFY(!bar->field()->hasFocus());
        QCOMPARE(bar->field()->placeholderText(), u"Find in transcript"_s);

        // The list narrows while typing; no Return is needed.
        QTest::keyClicks(bar->field(), u"HIRING"_s);
        QCOMPARE(texts(model()), QStringList{u"I have a question about hiring."_s});
        QVERIFY(bar->clearButton()->isVisible());
        // The button empties the text and leaves the bar open, unlike the header's toggle, which
        // closes it.
        QTest::mouseClick(bar->clearButton(), Qt::LeftButton);
        QCOMPARE(m_pane->query(), QString());
        QVERIFY(bar->isVisible());
        QVERIFY(!bar->clearButton()->isVisible());
        QCOMPARE(texts(model()).size(), 5);

        // Two spaces are text in the field, so the clear button shows, but once trimmed they
        // filter nothing.
        QTest::keyClicks(bar->field(), u"  "_s);
        QVERIFY(bar->clearButton()->isVisible());
        QCOMPARE(texts(model()).size(), 5);
        // Typed after the two spaces, so the query is "  zebra" and has to be trimmed before it is
        // matched.
        QTest::keyClicks(bar->field(), u"zebra"_s);
        QVERIFY(texts(model()).isEmpty());
        QCOMPARE(m_pane->message()->placeholderText(), u"No matches."_s);

        // Closing the bar drops the text; opening it again starts empty.
        QTest::mouseClick(m_pane->header()->findToggle(), Qt::LeftButton);
        QVERIFY(!bar->isVisible());
        QCOMPARE(texts(model()).size(), 5);
        QTest::mouseClick(m_pane->header()->findToggle(), Qt::LeftButton);
        QCOMPARE(bar->field()->text(), QString());
    }

    // While the meeting is recorded the pane lists the live transcript and
    // keeps the newest line in view: on every new line, not on a revision,
    // not when first shown, and not when the new line is filtered out.
    void theLiveTranscriptFollowsTheRecording()
    {
        Meeting m;
        m.title = u"Standup"_s;
        m.startedAt = QDateTime::currentDateTimeUtc();
        // More lines than the list lays out in one step of a meeting's transcript.
        constexpr int kEarlier = TranscriptListView::kLayoutBatch + 10;
        QList<LiveTranscriptSegment> earlier;
        for (int i = 0; i < kEarlier; ++i)
            earlier.append(live(u"Line %1 of what was said before the pane opened."_s.arg(i)));
        // The steps of the open helper are done by hand here because the segments must reach the
        // state before the pane exists; otherwise there would be no first showing of a filled
        // transcript.
        QVERIFY(m_home->writeMeetings({m}));
        m_state = std::make_unique<RecordableState>(m_home->settings, m_home->defaults);
        // Recording must be on before the segments are handed over in the loop below.
        goLive(m.id);
        for (const LiveTranscriptSegment &s : earlier)
            m_state->handleLiveSegment(s);
        m_pane = std::make_unique<TranscriptSidePane>(*m_state);
        m_pane->resize(TranscriptSidePane::kWidth, 480);
        m_pane->setMeeting(m);
        m_pane->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pane.get()));
        QVERIFY(m_pane->isLive());
        QCOMPARE(m_pane->header()->title(), u"Live transcript"_s);
        QVERIFY(m_pane->header()->showsLiveBadge());
        QVERIFY(!m_pane->header()->filterButton()->isVisible());
        QCOMPARE(m_pane->footerText(), u"Notes shape the brief. Transcript is the receipt."_s);
        // All rows are there at once, although there are more than one layout batch holds.
        QCOMPARE(model().rowCount(), kEarlier);
        QScrollBar *bar = list()->verticalScrollBar();
        // The list must be longer than the view, or the scroll position could not tell the cases
        // apart.
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), 0); // not on first showing

        // Not final yet, so besides the scrolling it also gives the lighter text colour checked
        // below.
        m_state->handleLiveSegment(live(u"so the budget"_s, false));
        QTRY_COMPARE(bar->value(), bar->maximum());
        // Rows count from 0, so the new line after kEarlier others has the index kEarlier.
        const QRect newest = list()->visualRect(model().index(kEarlier));
        QCOMPARE(newest.bottom() + 1, list()->viewport()->height());
        QCOMPARE(model().liveRow(kEarlier).textColor(), PLColorToken::ink3Text);

        // A revision of the open line keeps the count: nothing scrolls.
        bar->setValue(0);
        // A copy of the last segment keeps its times, and with just the text and the finality
        // changed it replaces that line instead of adding another.
        LiveTranscriptSegment revised = m_state->liveTranscript().constLast();
        revised.text = u"so the budget is ready"_s;
        revised.isFinal = true;
        m_state->handleLiveSegment(revised);
        QCOMPARE(bar->value(), 0);
        // The row is still at the same index, now with the new text and the colour of a final
        // line.
        QCOMPARE(model().index(kEarlier).data().toString(), u"so the budget is ready"_s);
        QCOMPARE(model().liveRow(kEarlier).textColor(), PLColorToken::ink1);

        // With a find text the new line must be listed to be scrolled to.
        m_pane->setSearchOpen(true);
        m_pane->setQuery(u"line 3"_s);
        const int listed = model().rowCount();
        QVERIFY(listed > 1 && listed < kEarlier);
        bar->setValue(0);
        m_state->handleLiveSegment(live(u"A new thought"_s));
        QCOMPARE(bar->value(), 0);
        QCOMPARE(model().rowCount(), listed);
        m_pane->setQuery(u"zzz"_s);
        QCOMPARE(model().rowCount(), 0);
        QVERIFY(!m_pane->message()->showsListening()); // empty by the find text: no message
        QVERIFY(!m_pane->message()->isVisible());

        // The stop: the final form at once, before any final line exists.
        m_state->setRecordingState(RecordingState::processing());
        QVERIFY(!m_pane->isLive());
        QCOMPARE(m_pane->header()->title(), u"Transcript"_s);
        // The speaker filter belongs to the final form and comes back with it; it was hidden while
        // live.
        QVERIFY(m_pane->header()->filterButton()->isVisible());
        // The query "zzz" is still set, yet the message speaks of the missing transcript and not
        // of missing matches.
        QCOMPARE(m_pane->message()->placeholderText(), u"No transcript yet."_s);
    }

    void anEmptyLiveTranscriptListens()
    {
        Meeting m;
        m.startedAt = QDateTime::currentDateTimeUtc();
        open({m});
        // The pane is already open here, so it has to turn live from the state's change alone.
        goLive(m.id);
        QVERIFY(m_pane->message()->showsListening());
        m_pane->setSearchOpen(true);
        m_pane->setQuery(u"anything"_s);
        // Nothing has been heard so far, so a find text has nothing to filter and the pane keeps
        // listening.
        QVERIFY(m_pane->message()->showsListening());
        // "Hello" does not match the query. It ends the listening state although no row appears:
        // what counts is what was heard, not what is listed.
        m_state->handleLiveSegment(live(u"Hello"_s));
        QVERIFY(!m_pane->message()->showsListening());
        QVERIFY(!m_pane->message()->isVisible());
        QCOMPARE(model().rowCount(), 0);
        // Dropping the query lists the segment, which shows that it was kept while filtered out.
        m_pane->setQuery(QString());
        QCOMPARE(texts(model()), QStringList{u"Hello"_s});
    }

    // A live transcript that could not start: the pane keeps its live title,
    // drops the green "live" badge and says why in place of "Listening…".
    void aLiveTranscriptThatCannotStartSaysWhy()
    {
        Meeting m;
        m.startedAt = QDateTime::currentDateTimeUtc();
        open({m});
        goLive(m.id);
        QVERIFY(m_pane->header()->showsLiveBadge());
        m_state->setLiveTranscriptionStatus(std::nullopt, u"Failed to load Parakeet model: Could not reach the model hub: "
                                                          u"Host huggingface.co not found"_s);
        QCOMPARE(m_pane->header()->title(), u"Live transcript"_s);
        QVERIFY(!m_pane->header()->showsLiveBadge());
        // The reason is set between a fixed beginning and a closing sentence. It has no full stop
        // of its own, so one is added after it.
        QCOMPARE(m_pane->message()->placeholderText(),
                 u"Live transcript unavailable: Failed to load Parakeet model: Could not reach the model hub: Host "
                 u"huggingface.co not found. The recording goes on; its transcript is made when it stops."_s);
        QVERIFY(!m_pane->message()->showsListening());

        // The next recording starts afresh: listening, with its badge.
        m_state->setLiveTranscriptionStatus(std::nullopt, std::nullopt, true);
        // The same pane recovers when the reason is cleared; neither the meeting nor the window is
        // set again.
        QVERIFY(m_pane->header()->showsLiveBadge());
        QVERIFY(m_pane->message()->showsListening());
    }

    // The highlight follows the real player; a click on a line moves it there
    // (a negative start to 0), a click on a label opens the rename instead.
    void thePlayerAndTheLines()
    {
        Meeting m = processed();
        // The recording must be longer than 7 s, the furthest point this test seeks to.
        const QString mic = PlayerAudioFixtures::writeRecording(QDir(m_home->dir.path()), u"mic"_s,
                                                                PlayerAudioFixtures::chirp(10, 0.3f));
        QVERIFY(!mic.isEmpty());
        m.micAudioURL = QUrl::fromLocalFile(mic);
        open({m});
        QVERIFY(model().activeRows().isEmpty());
        MeetingPlayer player;
        // Attached before anything is loaded, so the pane also has to cope with a player that is
        // not ready.
        m_pane->setPlayer(&player);
        clickLine(1); // not ready: nothing happens
        QCOMPARE(player.currentTime(), 0.0);

        // The spy is created before the load so that the signal cannot be missed.
        QSignalSpy loaded(&player, &MeetingPlayer::loadFinished);
        player.load(m);
        QVERIFY(loaded.wait(kLoadTimeout));
        QVERIFY(player.isReady());
        // Active rows are a list because lines may overlap: 0 s lies in 0 to 2 and in -0.5 to 0.5.
        QCOMPARE(model().activeRows(), (QList{0, 4})); // 0 s: the first line and the one from -0.5 s
        // 3.0 s lies in 2 to 4 and in 2.5 to 5.
        player.seek(3.0);
        QCOMPARE(model().activeRows(), (QList{1, 2})); // two sides speaking at once
        QVERIFY(model().batchRow(1).isActive);
        // 5.5 s falls into the pause between the line ending at 5 and the one starting at 6, so
        // nothing is lit.
        player.seek(5.5);
        QVERIFY(model().activeRows().isEmpty());

        // The line starts at 6 s, and as starts are inclusive it is lit as soon as the player is
        // there.
        clickLine(3);
        QCOMPARE(player.currentTime(), 6.0);
        QCOMPARE(model().activeRows(), QList{3});
        clickLine(4);
        QCOMPARE(player.currentTime(), 0.0);
        // Clicking a line moves the position and does not start playback.
        QVERIFY(!player.isPlaying());

        // A label: "You" opens nothing, a voice profile's label opens the popover; neither seeks.
        player.seek(7.0);
        // Label rectangles are in viewport coordinates, so their centre can be clicked directly.
        const QRect you = list()->labelRect(0);
        QVERIFY(!you.isEmpty());
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, you.center());
        QVERIFY(!m_pane->renamePopover());
        QVERIFY(list()->labelRect(3).isEmpty()); // no label line
        const QRect speaker = list()->labelRect(1);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, speaker.center());
        QTRY_VERIFY(m_pane->renamePopover() && m_pane->renamePopover()->isVisible());
        QCOMPARE(m_pane->renamePopover()->field()->text(), u"Speaker 1"_s);
        // Still at 7.0 s: the click on a label must not count as a click on the line, which would
        // have moved the player to 2.0 s.
        QCOMPARE(player.currentTime(), 7.0);
        m_pane->renamePopover()->close();
        // The pane's pointer must be empty again before the next check, or the old popover could
        // pass for a new one.
        QTRY_VERIFY(!m_pane->renamePopover());

        // The keyboard: F2 renames the current line's speaker, Return moves the player there.
        list()->setFocus();
        list()->setCurrentIndex(model().index(2));
        QTest::keyClick(list(), Qt::Key_F2);
        QTRY_VERIFY(m_pane->renamePopover() && m_pane->renamePopover()->isVisible());
        QCOMPARE(m_pane->renamePopover()->field()->text(), u"Speaker 2"_s);
        m_pane->renamePopover()->close();
        QTRY_VERIFY(!m_pane->renamePopover());
        list()->setCurrentIndex(model().index(0));
        QTest::keyClick(list(), Qt::Key_F2); // "You": nothing to rename
        QVERIFY(!m_pane->renamePopover());
        list()->setCurrentIndex(model().index(2));
        QTest::keyClick(list(), Qt::Key_Return);
        QCOMPARE(player.currentTime(), 2.5);

        // The player goes first: the pane lets go of it.
        m_pane->setPlayer(nullptr);
        // The player is local to this test while the pane lives on until cleanup, so the pane is
        // detached while the player still exists. Without a player the highlight goes out.
        QVERIFY(model().activeRows().isEmpty());
    }
};

BREVICANTO_TEST_MAIN(TestTranscriptSidePane)
#include "TestTranscriptSidePane.moc"
