// The meeting page's notes area: the processing strip in each of its states,
// every banner above the notes, the notes pane while recording, processing,
// after a failed notes step, finished, and finished without a track that could
// not be read, and the row of pills under the title.
#include <QPalette>
#include <QVBoxLayout>

#include "design/PLColor.h"
#include "detail/CloudNotesIndicator.h"
#include "detail/DeviceChangeBanner.h"
#include "detail/InsightsBanner.h"
#include "detail/MeetingRecordingView.h"
#include "detail/RecordingFooterBar.h"
#include "detail/MeetingMetaPills.h"
#include "detail/NotesEmptyHint.h"
#include "detail/ProcessingPipelineStrip.h"
#include "detail/SystemAudioDeniedBanner.h"
#include "detail/TrackLeftOutBanner.h"
#include "screens/ScreenCatalog.h"
#include "screens/ScreenStage.h"
#include "state/AppState.h"

namespace {

// Registers pictures of the notes area: single strips, banners and pills on a plain frame, and
// whole meeting pages. strip and banner turn a state name and some content into a registration
// kept in a static list, while page pictures go through meetingPage, which adjusts one meeting in
// the stage's state, selects it and builds the view. Registration happens during static
// initialisation, but widgets are built only when a callback runs. These ids have to match
// meetings in library.json, since changes are made by id.
const QUuid kCustomerCall{QStringLiteral("{5a1d0c2a-9b3d-4e5f-8a7b-1c2d3e4f5a03}")};
const QUuid kArchitectureReview{QStringLiteral("{5a1d0c2a-9b3d-4e5f-8a7b-1c2d3e4f5a06}")};
const QUuid kOneOnOne{QStringLiteral("{5a1d0c2a-9b3d-4e5f-8a7b-1c2d3e4f5a05}")};

// A widget on the window background with the notes column's margins.
QWidget *onWindow(QWidget *content, int side = 24)
{
    auto *frame = new QWidget;
    frame->setAutoFillBackground(true);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, PLColor::bgWindow());
    frame->setPalette(palette);
    auto *layout = new QVBoxLayout(frame);
    // With the default side of 24, a 760 wide picture leaves 712 for the content. Top and bottom
    // take 32 of the height, so an 84 high strip picture leaves 52.
    layout->setContentsMargins(side, 16, side, 16);
    layout->addWidget(content);
    // The stretch takes the leftover height, so the content stays at the top instead of growing to
    // fill the picture.
    layout->addStretch(1);
    return frame;
}

Meeting statuses(TranscriptionStatus t, DiarizationStatus d, InsightsStatus i)
{
    Meeting m;
    m.transcriptionStatus = t;
    m.diarizationStatus = d;
    m.insightsStatus = i;
    return m;
}

void strip(const QString &state, const Meeting &meeting)
{
    // A function-local static is built on the first call, so the list exists before the first
    // append even though that happens during static initialisation, and it keeps the registrations
    // until the program exits.
    static QList<ScreenRegistration> registrations;
    registrations.append(ScreenRegistration{QStringLiteral("pipeline-strip"), state, {760, 84}, [meeting](ScreenStage &) {
                                                auto *shown = new ProcessingPipelineStrip;
                                                shown->setMeeting(meeting);
                                                return onWindow(shown);
                                            }});
}

// The initialiser runs at start-up for the sake of its strip calls; the value true just gives the
// constant something to hold.
const bool kStrips = [] {
    using T = TranscriptionStatus;
    using D = DiarizationStatus;
    using I = InsightsStatus;
    strip(QStringLiteral("just-stopped"), statuses(T::pending, D::pending, I::pending));
    strip(QStringLiteral("transcribing"), statuses(T::transcribing, D::pending, I::pending));
    strip(QStringLiteral("identifying-speakers"), statuses(T::done, D::pending, I::pending));
    // Diarization is skipped rather than done, so this also covers notes being generated without
    // speaker identification.
    strip(QStringLiteral("generating-notes"), statuses(T::done, D::skipped, I::generating));
    strip(QStringLiteral("transcription-failed"), statuses(T::failed, D::pending, I::pending));
    strip(QStringLiteral("all-done"), statuses(T::done, D::done, I::done));
    return true;
}();

Meeting withTranscript()
{
    Meeting m;
    // One two-second segment is enough to make the transcript non-empty, which sets this meeting
    // apart from the bare Meeting{} used for the no-transcript hint.
    m.transcript = Transcript{{{.startTime = 0, .endTime = 2, .text = QStringLiteral("Hello")}}};
    m.transcriptionStatus = TranscriptionStatus::done;
    m.insightsStatus = InsightsStatus::skipped;
    return m;
}

void banner(const QString &state, int height, std::function<QWidget *()> make)
{
    static QList<ScreenRegistration> registrations;
    // make is called inside the callback, so no widget is created during static initialisation,
    // when there is no QApplication yet.
    registrations.append(ScreenRegistration{QStringLiteral("notes-banner"), state, {760, height},
                                            [make](ScreenStage &) { return onWindow(make()); }});
}

const QString kSystemTrackLeftOut = QStringLiteral(
    "The system audio track could not be read and was left out (Invalid data found when processing input).");

const bool kBanners = [] {
    banner(QStringLiteral("empty-hint-generate"), 110, [] { return new NotesEmptyHint(withTranscript(), {}); });
    banner(QStringLiteral("empty-hint-no-transcript"), 100, [] { return new NotesEmptyHint(Meeting{}, {}); });
    banner(QStringLiteral("insights-failed"), 100, [] {
        Meeting m = withTranscript();
        // Replaces the skipped status from withTranscript. The unavailable banner below keeps
        // skipped and sets only the error text, so the two pictures differ in status as well as
        // wording.
        m.insightsStatus = InsightsStatus::failed;
        m.insightsError = QStringLiteral("The Ollama server at http://127.0.0.1:11434 did not answer.");
        return new InsightsBanner(m, {});
    });
    banner(QStringLiteral("insights-unavailable"), 100, [] {
        Meeting m = withTranscript();
        m.insightsError = QStringLiteral("Add an OpenAI API key in Settings → Intelligence.");
        return new InsightsBanner(m, {});
    });
    banner(QStringLiteral("cloud-notes"), 70, [] { return new CloudNotesIndicator(QStringLiteral("Anthropic")); });
    banner(QStringLiteral("device-change"), 100, [] { return new DeviceChangeBanner; });
    banner(QStringLiteral("system-audio-unavailable"), 120, [] { return new SystemAudioDeniedBanner; });
    banner(QStringLiteral("track-left-out"), 100, [] { return new TrackLeftOutBanner(kSystemTrackLeftOut); });
    return true;
}();

QWidget *meetingPage(ScreenStage &stage, const QUuid &id, const std::function<void(Meeting &)> &change)
{
    // The fixture has to be loaded before the update and the selection, because both refer to one
    // of its meetings by id.
    stage.useFixture(QStringLiteral("library.json"));
    // kLive passes an empty function to take the meeting as the fixture has it, so the update is
    // skipped.
    if (change)
        stage.state().updateMeeting(id, change);
    stage.state().setSelectedMeetingId(id);
    // The notes pane alone under the header: no transcript column beside it.
    auto *page = new MeetingRecordingView(stage.state(), MeetingCommands{});
    page->setTranscriptVisible(false);
    return page;
}

constexpr QSize kPage{1000, 640};

const ScreenRegistration kLive{QStringLiteral("notes-pane"), QStringLiteral("live"), kPage, [](ScreenStage &stage) {
                                   QWidget *page = meetingPage(stage, ScreenStage::kRecordingMeetingId, {});
                                   // startedAt is read only after this call, since staging the
                                   // recording is what sets up the recording state.
                                   stage.stageRecording(ScreenStage::kRecordingMeetingId);
                                   // 12:34 into the recording, whatever day it is drawn.
                                   const QDateTime started = stage.state().recordingState().startedAt;
                                   // The clock returns the start plus 754 seconds, which is 12 *
                                   // 60 + 34, so the elapsed time is the same in every run. The
                                   // cast holds because meetingPage builds a MeetingRecordingView.
                                   static_cast<MeetingRecordingView *>(page)->recordingFooter()->setClock(
                                       [started] { return started.addSecs(754); });
                                   return page;
                               }};

const ScreenRegistration kProcessing{
    QStringLiteral("notes-pane"), QStringLiteral("processing"), kPage, [](ScreenStage &stage) {
        return meetingPage(stage, kOneOnOne, [](Meeting &m) {
            m.transcriptionStatus = TranscriptionStatus::done;
            m.diarizationStatus = DiarizationStatus::diarizing;
            m.hadAudioDeviceChange = true;
        });
    }};

const ScreenRegistration kNotesFailed{
    QStringLiteral("notes-pane"), QStringLiteral("notes-failed"), kPage, [](ScreenStage &stage) {
        return meetingPage(stage, kArchitectureReview, [](Meeting &m) {
            m.diarizationStatus = DiarizationStatus::done;
            // Drops any insights the fixture's meeting carries, so the failed status is not paired
            // with finished results.
            m.insights.reset();
            m.insightsStatus = InsightsStatus::failed;
            m.insightsError = QStringLiteral("The notes engine returned no notes for this meeting.");
        });
    }};

const ScreenRegistration kFinished{
    QStringLiteral("notes-pane"), QStringLiteral("finished"), kPage, [](ScreenStage &stage) {
        return meetingPage(stage, kCustomerCall, [](Meeting &m) {
            m.diarizationStatus = DiarizationStatus::done;
            m.insightsStatus = InsightsStatus::done;
            m.insightsProvider = QStringLiteral("openAI");
            m.tags = {QStringLiteral("sso"), QStringLiteral("q1")};
            m.notes = QStringLiteral(
                "## Summary\nNorthwind wants single sign-on before rollout.\n\n## Action items\n- Send the admin "
                "console timeline\n- Summarise the data-retention options by Tuesday\n\n- Ask Bo about SSO pricing");
            m.notesAIRanges = {{.startLine = 0, .endLine = 2, .section = AISection::summary},
                               {.startLine = 3, .endLine = 6, .section = AISection::actionItems}};
        });
    }};

// Transcribed from the microphone alone: the system track a crash left empty was left out.
const ScreenRegistration kTrackLeftOut{
    QStringLiteral("notes-pane"), QStringLiteral("track-left-out"), kPage, [](ScreenStage &stage) {
        return meetingPage(stage, kCustomerCall, [](Meeting &m) {
            m.diarizationStatus = DiarizationStatus::skipped;
            m.insightsStatus = InsightsStatus::done;
            m.transcriptionError = kSystemTrackLeftOut;
            m.notes = QStringLiteral("## Summary\nNorthwind wants single sign-on before rollout.");
            m.notesAIRanges = {{.startLine = 0, .endLine = 2, .section = AISection::summary}};
        });
    }};

const ScreenRegistration kPills{QStringLiteral("meta-pills"), QStringLiteral("row"), {900, 64}, [](ScreenStage &stage) {
                                    stage.useFixture(QStringLiteral("library.json"));
                                    stage.state().updateMeeting(kCustomerCall, [](Meeting &m) {
                                        m.tags = {QStringLiteral("sso"), QStringLiteral("q1")};
                                    });
                                    auto *pills = new MeetingMetaPills(stage.state());
                                    // The lookup result is dereferenced, so kCustomerCall has to
                                    // be in the fixture. Reading it after the update gives the
                                    // pills the two tags.
                                    pills->setMeeting(*stage.state().meeting(kCustomerCall));
                                    return onWindow(pills);
                                }};

} // namespace
