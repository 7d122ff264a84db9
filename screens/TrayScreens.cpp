// The tray panel in each state it shows: idle without a calendar, idle with
// an offered meeting and three more to come, recording with healthy sources
// and with one that has stopped delivering, and processing as the steps move on.
#include <QDir>
#include <QFile>

#include "design/AudioWaveformView.h"
#include "integrations/CalendarService.h"
#include "menubar/MenuBarView.h"
#include "menubar/RecordingView.h"
#include "menubar/TrayPopover.h"
#include "model/AppSettings.h"
#include "model/DurableJSON.h"
#include "model/MeetingStore.h"
#include "screens/ScreenCatalog.h"
#include "screens/ScreenStage.h"
#include "state/AppState.h"
#include "state/CalendarPrompter.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The application state with the recording state set by the picture.
class StagedState : public AppState
{
public:
    using AppState::AppState;
    using AppState::setActiveMeetingId;
    using AppState::setRecordingState;
};

struct Staging {
    RecordingState recording;
    QList<Meeting> meetings;
    bool calendar = false;
    RecordingSources::Status sources{{u"USB Headset"_s, true}, {u"Built-in Audio Analog Stereo"_s, true}};
};

const QUuid kMeetingId(u"{6f1d2c1e-2a55-4f0e-9a51-5c1a3e7b9d01}"_s);

Meeting designReview(TranscriptionStatus transcription, InsightsStatus insights, bool ended)
{
    Meeting meeting;
    meeting.id = kMeetingId;
    meeting.title = u"Design review: onboarding flow"_s;
    meeting.startedAt = ScreenStage::now().addSecs(-754);
    if (ended)
        meeting.endedAt = ScreenStage::now();
    meeting.micAudioURL = QUrl::fromLocalFile(u"/recordings/20261210T144726.m4a"_s);
    meeting.transcriptionStatus = transcription;
    meeting.insightsStatus = insights;
    return meeting;
}

QWidget *panel(ScreenStage &stage, const Staging &staging)
{
    if (!staging.meetings.isEmpty()) {
        QDir().mkpath(stage.libraryPath());
        DurableJSON::save(staging.meetings, QDir(stage.libraryPath()).filePath(MeetingStore::kMeetingsFileName));
    }
    auto *state = new StagedState(stage.settings(), stage.defaults());
    // As the picture has it, after the load's repair of unfinished meetings.
    for (const Meeting &meeting : staging.meetings)
        state->replaceMeeting(meeting);
    if (staging.calendar) {
        stage.settings().setCalendarLeadMinutes(2);
        state->calendar().setClock([] { return ScreenStage::now(); });
        state->calendarPrompter().setClock([] { return ScreenStage::now(); });
        state->calendar().addSource(ScreenStage::dataPath(u"tray-calendar.ics"_s));
        stage.waitFor([&calendar = state->calendar()] { return !calendar.isLoading(); });
        state->calendar().refresh();
    }
    state->setRecordingState(staging.recording);
    if (!staging.meetings.isEmpty())
        state->setActiveMeetingId(staging.meetings.front().id);

    PopoverEnvironment environment;
    environment.now = [] { return ScreenStage::now(); };
    environment.sources = [sources = staging.sources] { return sources; };
    environment.fileSize = [](const QUrl &) { return std::optional<qint64>(6184000); };
    auto *popover = new TrayPopover(*state, environment);
    // The state goes after the panel's widgets, which read it to the end.
    QObject::connect(popover, &QObject::destroyed, [state] { delete state; });
    return popover;
}

// Live levels as a recording shows them: speech on the microphone, a quieter far side.
QWidget *withLevels(QWidget *shown, ScreenStage &)
{
    auto *view = static_cast<TrayPopover *>(shown)->view();
    if (RecordingView *recording = view->recordingView()) {
        QList<float> mic;
        QList<float> system;
        for (int band = 0; band < AppState::kLevelBands; ++band) {
            mic << float(0.35 + 0.3 * std::sin(band * 0.9) * std::cos(band * 0.31));
            system << float(0.18 + 0.12 * std::cos(band * 0.7));
        }
        recording->levels()->setLevels(mic, system);
    }
    return nullptr;
}

const QSize kSize(362, 560);

const ScreenRegistration kIdleEmpty{u"tray"_s, u"idle-empty"_s, kSize, [](ScreenStage &stage) {
    return panel(stage, {RecordingState::idle(), {}, false});
}};

const ScreenRegistration kIdleUpcoming{u"tray"_s, u"idle-prompt-upcoming"_s, kSize, [](ScreenStage &stage) {
    return panel(stage, {RecordingState::idle(), {}, true});
}};

const ScreenRegistration kRecording{u"tray"_s, u"recording"_s, kSize,
    [](ScreenStage &stage) {
        return panel(stage, {RecordingState::recording(ScreenStage::now().addSecs(-754)),
                             {designReview(TranscriptionStatus::pending, InsightsStatus::pending, false)}});
    },
    withLevels};

const ScreenRegistration kRecordingFailing{u"tray"_s, u"recording-failing-source"_s, kSize,
    [](ScreenStage &stage) {
        Staging staging{RecordingState::recording(ScreenStage::now().addSecs(-754)),
                        {designReview(TranscriptionStatus::pending, InsightsStatus::pending, false)}};
        // The output's capture has stopped delivering (a stalled stream): the
        // tile says so while the recording goes on. A write failure would end it.
        staging.sources.systemAudio.healthy = false;
        return panel(stage, staging);
    },
    withLevels};

const ScreenRegistration kProcessingQueued{u"tray"_s, u"processing-queued"_s, kSize, [](ScreenStage &stage) {
    return panel(stage, {RecordingState::processing(),
                         {designReview(TranscriptionStatus::pending, InsightsStatus::pending, true)}});
}};

const ScreenRegistration kProcessingTranscribing{u"tray"_s, u"processing-transcribing"_s, kSize, [](ScreenStage &stage) {
    return panel(stage, {RecordingState::processing(),
                         {designReview(TranscriptionStatus::transcribing, InsightsStatus::pending, true)}});
}};

const ScreenRegistration kProcessingSummarizing{u"tray"_s, u"processing-summarizing"_s, kSize, [](ScreenStage &stage) {
    return panel(stage, {RecordingState::processing(),
                         {designReview(TranscriptionStatus::done, InsightsStatus::generating, true)}});
}};

const ScreenRegistration kProcessingFailed{u"tray"_s, u"processing-failed"_s, kSize, [](ScreenStage &stage) {
    return panel(stage, {RecordingState::processing(),
                         {designReview(TranscriptionStatus::failed, InsightsStatus::skipped, true)}});
}};

} // namespace
