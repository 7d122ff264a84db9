// The meeting page at the main window's size: a finished meeting part-way
// through playback, the meeting being recorded, a meeting without audio, and
// the delete question over the page.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>

#include "detail/MeetingPlayer.h"
#include "detail/MeetingRecordingView.h"
#include "detail/RecordingFooterBar.h"
#include "screens/ScreenCatalog.h"
#include "screens/ScreenStage.h"
#include "state/AppState.h"

namespace {

using namespace Qt::StringLiterals;

const QUuid kStandup{u"{5a1d0c2a-9b3d-4e5f-8a7b-1c2d3e4f5a02}"_s};
const QUuid kOneOnOne{u"{5a1d0c2a-9b3d-4e5f-8a7b-1c2d3e4f5a05}"_s};
constexpr QSize kWindow{1280, 800};
constexpr double kStandupSeconds = 17 * 60 + 12;

void waitUntil(const std::function<bool()> &done, int milliseconds = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TranscriptSegment line(double start, double end, const QString &speaker, const QString &text)
{
    const QString profile = speaker == u"Ann"_s ? u"profile-0"_s : speaker == u"Bo"_s ? u"profile-1"_s
                                                                                    : u"profile-2"_s;
    return {.startTime = start, .endTime = end, .speaker = speaker, .speakerProfileId = profile, .text = text};
}

// The standup, finished: transcript, speakers, generated notes and its recording.
void finishStandup(ScreenStage &stage)
{
    stage.useFixture(u"library.json"_s);
    const QString mic = stage.writeRecording(u"2026-12-10 09.30.00.m4a"_s, kStandupSeconds);
    stage.state().updateMeeting(kStandup, [&](Meeting &m) {
        if (!mic.isEmpty())
            m.micAudioURL = QUrl::fromLocalFile(mic);
        m.transcript = Transcript{{
            line(2, 9, u"Ann"_s, u"Morning everyone. Let's keep it short, we have the release review at ten."_s),
            line(9, 21, u"Bo"_s, u"Sure. Yesterday I finished the export dialog, it now remembers the last folder."_s),
            line(21, 33, u"Bo"_s, u"Today I'm on the crash in the importer with long file names."_s),
            line(33, 47, u"Chidi"_s, u"I reviewed the sync changes. Two small comments, nothing blocking."_s),
            line(47, 62, u"Ann"_s, u"Good. Any blockers for Friday's build?"_s),
            line(62, 80, u"Chidi"_s, u"The signing certificate expires next week, we should renew it first."_s),
            line(80, 95, u"Ann"_s, u"Right, I'll take that. Bo, can you pair with Chidi on the importer after lunch?"_s),
            line(95, 104, u"Bo"_s, u"Works for me."_s),
            line(104, 131, u"Chidi"_s, u"One more thing: the nightly tests were flaky on the audio machine again."_s),
            line(131, 150, u"Ann"_s, u"Let's look at that in the review. Thanks all."_s),
        }};
        m.transcriptionStatus = TranscriptionStatus::done;
        m.diarizationStatus = DiarizationStatus::done;
        m.speakerCount = 3;
        m.insights = MeetingInsights{.summary = u"Short standup ahead of Friday's build."_s};
        m.insightsStatus = InsightsStatus::done;
        m.insightsProvider = u"ollama"_s;
        m.tags = {u"standup"_s};
        m.notes = u"## Summary\nShort standup ahead of Friday's build; the signing certificate must be renewed "
                  "first.\n\n## Action items\n- Ann renews the signing certificate\n- Bo and Chidi pair on the "
                  "importer crash\n\n## Open questions\n- Why are the nightly audio tests flaky?\n\n- Bring the "
                  "flaky tests to the release review"_s;
        m.notesAIRanges = {{.startLine = 0, .endLine = 2, .section = AISection::summary},
                           {.startLine = 3, .endLine = 6, .section = AISection::actionItems},
                           {.startLine = 7, .endLine = 9, .section = AISection::openQuestions}};
    });
    stage.state().setSelectedMeetingId(kStandup);
}

MeetingRecordingView *page(ScreenStage &stage)
{
    return new MeetingRecordingView(stage.state(), MeetingCommands{});
}

// Waits for the recording and its waveform, plays from 6:41 on, and pauses just after.
QWidget *playPartWay(QWidget *shown, ScreenStage &)
{
    MeetingPlayer &player = static_cast<MeetingRecordingView *>(shown)->player();
    waitUntil([&] { return player.isReady() && player.waveformSamples() != MeetingPlayer::placeholderWaveform(240); });
    player.seek(6 * 60 + 41);
    player.play();
    waitUntil([&] { return player.currentTime() > 6 * 60 + 41.2; });
    // Held at one moment: a playhead still moving lands on another pixel
    // depending on how soon the picture is taken.
    player.pause();
    player.seek(6 * 60 + 41.5);
    return nullptr;
}

const ScreenRegistration kPlaying{u"detail-screen"_s, u"finished-mid-playback"_s, kWindow,
                                  [](ScreenStage &stage) {
                                      finishStandup(stage);
                                      return page(stage);
                                  },
                                  playPartWay};

const ScreenRegistration kRecording{
    u"detail-screen"_s, u"live-recording"_s, kWindow,
    [](ScreenStage &stage) {
        stage.useFixture(u"library.json"_s);
        stage.state().setSelectedMeetingId(ScreenStage::kRecordingMeetingId);
        stage.stageRecording(ScreenStage::kRecordingMeetingId);
        stage.state().updateNotes(u"- Roadmap: keep the Q1 scope to the three themes\n- Hiring: two backend roles "
                                  "first"_s,
                                  {}, ScreenStage::kRecordingMeetingId);
        const QStringList said{u"Let's start with the roadmap for the first quarter."_s,
                               u"We said three themes, and I'd like to keep it at that."_s,
                               u"Agreed. The onboarding rework is the biggest of them."_s,
                               u"Then hiring: two backend roles before anything else"_s};
        for (int i = 0; i < said.size(); ++i)
            stage.state().handleLiveSegment({.startTime = i * 9.0, .endTime = i * 9.0 + 8, .text = said.at(i),
                                             .isFinal = i + 1 < said.size()});
        MeetingRecordingView *view = page(stage);
        // The picture shows the recording 36 s in, whatever day it is drawn.
        const QDateTime started = stage.state().recordingState().startedAt;
        view->recordingFooter()->setClock([started] { return started.addSecs(36); });
        return view;
    }};

const ScreenRegistration kNoAudio{u"detail-screen"_s, u"no-audio"_s, kWindow, [](ScreenStage &stage) {
                                      stage.useFixture(u"library.json"_s);
                                      stage.state().setSelectedMeetingId(kOneOnOne);
                                      return page(stage);
                                  }};

// The question is a window of its own: drawn over the page where the desktop
// puts a window-modal dialog, centred near the top.
const ScreenRegistration kDelete{u"detail-screen"_s, u"delete-dialog"_s, kWindow,
                                 [](ScreenStage &stage) {
                                     stage.useFixture(u"library.json"_s);
                                     stage.state().setSelectedMeetingId(kOneOnOne);
                                     return page(stage);
                                 },
                                 [](QWidget *shown, ScreenStage &) -> QWidget * {
                                     auto *view = static_cast<MeetingRecordingView *>(shown);
                                     view->requestDelete(kOneOnOne);
                                     QMessageBox *box = view->deleteConfirmation();
                                     waitUntil([box] { return box->isVisible(); });
                                     QCoreApplication::processEvents();
                                     QPixmap composed = view->grab();
                                     {
                                         QPainter painter(&composed);
                                         painter.fillRect(composed.rect(), QColor(0, 0, 0, 60));
                                         const QPixmap dialog = box->grab();
                                         painter.drawPixmap((composed.width() - dialog.width()) / 2, 120, dialog);
                                     }
                                     auto *label = new QLabel;
                                     label->setAttribute(Qt::WA_DeleteOnClose);
                                     label->setPixmap(composed);
                                     label->resize(composed.size());
                                     label->show();
                                     return label;
                                 }};

} // namespace
