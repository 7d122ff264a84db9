// The transcript column of the meeting page and the recording footer: the
// pane while recording, the finished transcript with the line under the
// playhead and a hidden speaker, its speaker filter menu, the rename
// popover, the placeholders of a running and a failed transcription, and
// the footer of a running recording.
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>

#include "design/PLFooterIconButton.h"
#include "detail/RecordingFooterBar.h"
#include "detail/SpeakerRenamePopover.h"
#include "detail/TranscriptListModel.h"
#include "detail/TranscriptListView.h"
#include "detail/TranscriptPaneHeader.h"
#include "detail/TranscriptSidePane.h"
#include "screens/ScreenCatalog.h"
#include "screens/ScreenStage.h"
#include "state/AppState.h"

namespace {

// pane() unwraps the lookup of this id with value(), so library.json has to hold a meeting that
// carries it.
const QUuid kArchitectureReview{QStringLiteral("{5a1d0c2a-9b3d-4e5f-8a7b-1c2d3e4f5a06}")};
constexpr QSize kPane{TranscriptSidePane::kWidth, 640};

// One line of the staged conversation. The pointers refer to string literals and become QStrings
// in giveTranscript(), which tests speaker and profile separately: the lines of You have a name
// but no profile, the crosstalk has neither.
struct Said {
    // Seconds from the start of the recording. The end of a line is worked out from the start of
    // the next, so the table has to stay in ascending order.
    double at;
    const char *speaker; // nullptr: no label
    const char *profile;
    const char *text;
};

// Other states rely on positions and words here: kWrapping replaces the texts of the first four
// entries, finished() puts the playhead at 30 s and hides Dana, and kFind searches for a word that
// occurs in the lines at 16, 24 and 61 s. Check them when lines are added, moved or reworded.
const Said kConversation[] = {
    {0, "You", nullptr, "Thanks for joining. The plan is to move the sync service onto an event log."},
    {7.5, "Ann", "profile-0", "Before we go further: what happens to consumers that fall behind by a day or more?"},
    {16, "Bo", "profile-1", "They replay from their last offset. Retention is seven days, so a day behind is fine."},
    {24, "You", nullptr, "And anything older than the retention window?"},
    {28.5, "Bo", "profile-1", "Then it rebuilds from a snapshot. We'd write one every night."},
    {34, "Chidi", "profile-2", "Snapshots double the storage for the first month, I checked the numbers."},
    {41, nullptr, nullptr, "(crosstalk)"},
    {42.5, "Dana", "profile-3", "That is within budget if we drop the old replicas in March."},
    {49, "Ann", "profile-0", "Agreed. Let's write that down as a decision."},
    {53, "You", nullptr, "Next: who owns the migration runbook?"},
    {57.5, "Chidi", "profile-2", "I can take it. Draft by Friday."},
    {61, "Dana", "profile-3", "I'll review the retention rules with legal in the meantime."},
    {66.5, "Bo", "profile-1", "One more thing on ordering: keys are per tenant, so no global order."},
    {73, "You", nullptr, "Good. Let's wrap there."},
};

// Replaces the meeting's whole transcript and marks it as done. Its signature is that of pane()'s
// change argument, so it can be passed there directly or called first inside a larger change.
void giveTranscript(Meeting &m)
{
    Transcript transcript;
    const qsizetype count = std::size(kConversation);
    for (qsizetype i = 0; i < count; ++i) {
        const Said &said = kConversation[i];
        // A line ends 0.2 s before the next begins, and the last one, having no next, lasts four
        // seconds: the first runs from 0 to 7.3, the last from 73 to 77. Starts less than 0.2 s
        // apart would put an end before its own start.
        const double end = i + 1 < count ? kConversation[i + 1].at - 0.2 : said.at + 4;
        TranscriptSegment segment{.startTime = said.at, .endTime = end, .text = QString::fromUtf8(said.text)};
        // Left untouched for a null pointer, so that the crosstalk keeps the segment's default
        // instead of being given an empty name.
        if (said.speaker)
            segment.speaker = QString::fromUtf8(said.speaker);
        if (said.profile)
            segment.speakerProfileId = QString::fromUtf8(said.profile);
        transcript.segments.append(segment);
    }
    m.transcript = transcript;
    m.transcriptionStatus = TranscriptionStatus::done;
    m.diarizationStatus = DiarizationStatus::done;
    // The four profiles in the table, profile-0 to profile-3; You has no profile and is not among
    // them.
    m.speakerCount = 4;
}

// Builds a pane on the fixture's meeting, with `change` applied to the state first. The pane has
// no parent and refers to the stage's state, so it must be deleted before the stage goes, as
// render() does.
TranscriptSidePane *pane(ScreenStage &stage, const QUuid &id, const std::function<void(Meeting &)> &change)
{
    stage.useFixture(QStringLiteral("library.json"));
    // Callers pass {} to take the meeting as the fixture has it; calling an empty std::function
    // would throw.
    if (change)
        stage.state().updateMeeting(id, change);
    auto *shown = new TranscriptSidePane(stage.state(), {});
    // Read back from the state after the update, so the pane gets the changed meeting.
    shown->setMeeting(stage.state().meeting(id).value());
    return shown;
}

// A click as the mouse makes it.
void click(QWidget *widget, const QPoint &at)
{
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    // The last two button arguments differ on purpose: during a press the left button counts as
    // held, on release no button is held any more. sendEvent() delivers at once, so both events
    // can live on the stack.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, {}, {});
    QCoreApplication::sendEvent(widget, &release);
}

// The finished transcript at 0:30 into playback, with Dana's lines hidden.
TranscriptSidePane *finished(ScreenStage &stage)
{
    TranscriptSidePane *shown = pane(stage, kArchitectureReview, giveTranscript);
    shown->toggleSpeaker(QStringLiteral("Dana"));
    // 30 s falls in Bo's line from 28.5 to 33.8, which stays visible while Dana's are hidden.
    shown->listModel()->setPlayerTime(30.0);
    return shown;
}

const ScreenRegistration kLive{
    QStringLiteral("transcript-pane"), QStringLiteral("live"), kPane, [](ScreenStage &stage) -> QWidget * {
        TranscriptSidePane *shown = pane(stage, ScreenStage::kRecordingMeetingId, {});
        // Comes after pane(), which loads the fixture that holds the meeting being recorded.
        stage.stageRecording(ScreenStage::kRecordingMeetingId);
        const char *heard[] = {"Okay, let's get started with the quarterly planning.",
                               "Design has three proposals for the onboarding flow.",
                               "The second one tested best with new users last week, especially on mobile.",
                               "Can we see the numbers for the"};
        double at = 2;
        for (const char *text : heard) {
            // The starts come out at 2, 7.5, 13 and 18.5 s. The pointer comparison makes only the
            // last, cut-off sentence an interim one; the index 3 has to follow if sentences are
            // added.
            stage.state().handleLiveSegment({.startTime = at, .endTime = at + 4, .text = QString::fromUtf8(text),
                                             .isFinal = text != heard[3]});
            at += 5.5;
        }
        return shown;
    }};

// Same staging as the live state but with no segment delivered, so the pane has a recording and
// nothing heard yet.
const ScreenRegistration kListening{QStringLiteral("transcript-pane"), QStringLiteral("listening"), kPane,
                                    [](ScreenStage &stage) -> QWidget * {
                                        TranscriptSidePane *shown = pane(stage, ScreenStage::kRecordingMeetingId, {});
                                        stage.stageRecording(ScreenStage::kRecordingMeetingId);
                                        return shown;
                                    }};

// Offline on the first recording: the speech model could not be fetched.
const ScreenRegistration kLiveUnavailable{
    QStringLiteral("transcript-pane"), QStringLiteral("live-unavailable"), kPane, [](ScreenStage &stage) -> QWidget * {
        TranscriptSidePane *shown = pane(stage, ScreenStage::kRecordingMeetingId, {});
        stage.stageRecording(ScreenStage::kRecordingMeetingId);
        stage.stageLiveTranscriptionProblem(
            QStringLiteral("Failed to load Parakeet model: Could not reach the model hub: Host huggingface.co not found"));
        return shown;
    }};

const ScreenRegistration kFinal{QStringLiteral("transcript-pane"), QStringLiteral("final"), kPane,
                                [](ScreenStage &stage) -> QWidget * { return finished(stage); }};

// Lines that are hard to wrap: a long link, a word longer than the column,
// emoji, punctuation, line breaks; the long one under the playhead.
const ScreenRegistration kWrapping{
    QStringLiteral("transcript-pane"), QStringLiteral("wrapping"), kPane, [](ScreenStage &stage) -> QWidget * {
        TranscriptSidePane *shown = pane(stage, kArchitectureReview, [](Meeting &m) {
            // Has to run first: it replaces the transcript, and would overwrite the texts set
            // below. Only texts change, so the times from the table still hold.
            giveTranscript(m);
            QList<TranscriptSegment> &lines = m.transcript->segments;
            lines[0].text = QStringLiteral("The runbook is at https://wiki.example.com/platform/sync-service/"
                                           "migration-runbook-2026-draft?rev=17 (comments welcome).");
            lines[1].text = QStringLiteral("Pneumonoultramicroscopicsilicovolcanoconiosis-level-naming-for-topics, "
                                           "honestly… why?");
            lines[2].text = QStringLiteral("Great work everyone 🎉🎉 — really 👏 well done! Coffee ☕ on me ❤️");
            lines[3].text = QStringLiteral("First: replay.\nSecond: snapshots.\nThird: “ordering” per tenant; "
                                           "no global order (see §4.2).");
        });
        // 8 s lies in the second line, 7.5 to 15.8, the one with the overlong word.
        shown->listModel()->setPlayerTime(8.0);
        return shown;
    }};

const ScreenRegistration kFilterMenu{
    QStringLiteral("transcript-pane"), QStringLiteral("filter-menu"), kPane,
    [](ScreenStage &stage) -> QWidget * { return finished(stage); },
    [](QWidget *shown, ScreenStage &) -> QWidget * {
        // Runs once the pane is shown and settled. The cast holds because render() passes in the
        // widget that the first function made; the menu returned here is grabbed in the pane's
        // place.
        auto *header = static_cast<TranscriptSidePane *>(shown)->header();
        header->filterButton()->click();
        return header->filterMenu();
    }};

const ScreenRegistration kFind{
    QStringLiteral("transcript-pane"), QStringLiteral("find"), kPane,
    [](ScreenStage &stage) -> QWidget * {
        TranscriptSidePane *shown = pane(stage, kArchitectureReview, giveTranscript);
        shown->setSearchOpen(true);
        shown->setQuery(QStringLiteral("retention"));
        return shown;
    }};

// The size is applied to the pane; render() does not resize the popover it grabs.
const ScreenRegistration kRename{
    QStringLiteral("transcript-pane"), QStringLiteral("rename"), {260, 60},
    [](ScreenStage &stage) -> QWidget * { return pane(stage, kArchitectureReview, giveTranscript); },
    [](QWidget *shown, ScreenStage &) -> QWidget * {
        auto *transcript = static_cast<TranscriptSidePane *>(shown);
        TranscriptListView *list = transcript->listView();
        // The row counts from zero. The click goes to the viewport, since that is the widget a
        // scroll area receives its mouse events on, and it waits for this second step because the
        // label's place depends on the layout.
        click(list->viewport(), list->labelRect(1).center());
        return transcript->renamePopover();
    }};

const ScreenRegistration kTranscribing{QStringLiteral("transcript-pane"), QStringLiteral("transcribing"), kPane,
                                       [](ScreenStage &stage) -> QWidget * {
                                           return pane(stage, kArchitectureReview, [](Meeting &m) {
                                               // Drops any transcript the fixture gives this
                                               // meeting, so the status alone decides what is
                                               // staged.
                                               m.transcript.reset();
                                               m.transcriptionStatus = TranscriptionStatus::transcribing;
                                           });
                                       }};

const ScreenRegistration kFailed{
    QStringLiteral("transcript-pane"), QStringLiteral("failed"), kPane, [](ScreenStage &stage) -> QWidget * {
        return pane(stage, kArchitectureReview, [](Meeting &m) {
            m.transcript.reset();
            m.transcriptionStatus = TranscriptionStatus::failed;
            m.transcriptionError = QStringLiteral("The speech model could not be loaded: the file is damaged.");
        });
    }};

const ScreenRegistration kFooter{
    QStringLiteral("recording-footer"), QStringLiteral("recording"), {1100, 52}, [](ScreenStage &stage) -> QWidget * {
        stage.useFixture(QStringLiteral("library.json"));
        stage.stageRecording(ScreenStage::kRecordingMeetingId);
        stage.state().handleLiveSegment(
            {.startTime = 61, .endTime = 64, .text = QStringLiteral("The second one tested best with new users last week"),
             .isFinal = false});
        auto *bar = new RecordingFooterBar(stage.state());
        const QDateTime started = stage.state().recordingState().startedAt;
        // A fixed clock 754 s after the start, so the elapsed time is 12:34 on every run. The
        // start is captured by value because the bar calls the clock after this function has
        // returned.
        bar->setClock([started] { return started.addSecs(754); });
        return bar;
    }};

const ScreenRegistration kFooterMenu{
    QStringLiteral("recording-footer"), QStringLiteral("more-menu"), {1100, 52},
    [](ScreenStage &stage) -> QWidget * {
        stage.useFixture(QStringLiteral("library.json"));
        stage.stageRecording(ScreenStage::kRecordingMeetingId);
        auto *bar = new RecordingFooterBar(stage.state());
        bar->setClock([] { return ScreenStage::now(); });
        return bar;
    },
    [](QWidget *shown, ScreenStage &) -> QWidget * {
        // render() closes the returned menu before it deletes the bar.
        auto *bar = static_cast<RecordingFooterBar *>(shown);
        bar->moreButton()->click();
        return bar->moreMenu();
    }};

} // namespace
