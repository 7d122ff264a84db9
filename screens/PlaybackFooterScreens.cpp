// The playback footer before its recording is loaded and part-way through
// it, and the meeting header with its more menu open.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QVBoxLayout>

#include "detail/MeetingHeader.h"
#include "detail/MeetingMoreMenu.h"
#include "detail/MeetingPlayer.h"
#include "detail/PlaybackFooterBar.h"
#include "screens/ScreenCatalog.h"
#include "screens/ScreenStage.h"
#include "state/AppState.h"

namespace {

using namespace Qt::StringLiterals;

// The id has to exist in library.json, because standup() dereferences the lookup without a check.
const QUuid kStandup{u"{5a1d0c2a-9b3d-4e5f-8a7b-1c2d3e4f5a02}"_s};

// The footer with the player it drives.
class FooterStage : public QWidget
{
public:
    FooterStage(ScreenStage &stage, const Meeting &meeting)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // Members are built before this body runs, so the player already exists when the footer is
        // given it.
        footer = new PlaybackFooterBar(stage.state(), MeetingCommands{}, player, this);
        footer->setMeeting(meeting);
        layout->addWidget(footer);
    }

    MeetingPlayer player;
    PlaybackFooterBar *footer = nullptr;
};

// The widget shown is the frame made by onWindowBackground, so the stage has to be looked up
// beneath it.
FooterStage *footerOf(QWidget *shown)
{
    return shown->findChild<FooterStage *>();
}

// Chooses the fixture, optionally writes audio, then edits the stored meeting and returns a copy
// of it. The fixture must come first, because the first call of state() loads the library and a
// later choice has no effect.
Meeting standup(ScreenStage &stage, bool withAudio)
{
    stage.useFixture(u"library.json"_s);
    // 17 * 60 + 12 is 1032 seconds, the same as the end of the last transcript segment below. Keep
    // the two in step.
    const QString mic = withAudio ? stage.writeRecording(u"standup.m4a"_s, 17 * 60 + 12) : QString();
    stage.state().updateMeeting(kStandup, [&](Meeting &m) {
        // An empty path means that no audio was wanted or that ffmpeg failed. Both cases point the
        // meeting at missing.m4a, which this code does not create.
        m.micAudioURL = QUrl::fromLocalFile(mic.isEmpty() ? stage.libraryPath() + u"/recordings/missing.m4a"_s : mic);
        m.transcript = Transcript{{{.startTime = 0, .endTime = 600, .speaker = u"Ann"_s,
                                    .speakerProfileId = u"profile-0"_s, .text = u"Morning."_s},
                                   {.startTime = 600, .endTime = 1032, .speaker = u"Chidi"_s,
                                    .speakerProfileId = u"profile-2"_s, .text = u"Thanks."_s}}};
    });
    return *stage.state().meeting(kStandup);
}

// Keeps the event loop turning until the condition holds or the time is up. It returns nothing, so
// a caller cannot tell a timeout from success and carries on in both cases. The condition is
// tested first, so one that already holds costs no wait.
void waitUntil(const std::function<bool()> &done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

const ScreenRegistration kNotLoaded{u"playback-footer"_s, u"not-loaded"_s, {1000, 64}, [](ScreenStage &stage) {
                                        // standup() is an argument, so it has run before the
                                        // FooterStage constructor body asks for the state. load()
                                        // is not called on the player here, which is what
                                        // separates this picture from the part-way one.
                                        return ScreenStage::onWindowBackground(
                                            new FooterStage(stage, standup(stage, false)), 0, 16);
                                    }};

const ScreenRegistration kPartWay{u"playback-footer"_s, u"part-way"_s, {1000, 64},
                                  [](ScreenStage &stage) {
                                      auto *shown = new FooterStage(stage, standup(stage, true));
                                      // Loads the meeting from the state, where standup() has
                                      // stored the audio address.
                                      shown->player.load(*stage.state().meeting(kStandup));
                                      return ScreenStage::onWindowBackground(shown, 0, 16);
                                  },
                                  [](QWidget *shown, ScreenStage &) -> QWidget * {
                                      MeetingPlayer &player = footerOf(shown)->player;
                                      // A ready player may still hold the placeholder waveform, so
                                      // both conditions are needed before the picture shows the
                                      // real one. After a minute the hook goes on regardless.
                                      waitUntil([&] {
                                          return player.isReady()
                                              && player.waveformSamples()
                                              != MeetingPlayer::placeholderWaveform(MeetingPlayer::kWaveformSampleCount);
                                      }, 60000);
                                      // 6 * 60 + 41 is 401 seconds, about 39 % of the 1032 and
                                      // inside the first speaker's segment, which ends at 600.
                                      player.seek(6 * 60 + 41);
                                      player.setPlaybackRate(1.25f);
                                      return nullptr;
                                  }};

const ScreenRegistration kHeader{u"meeting-header"_s, u"more-menu"_s, {1000, 130},
                                 [](ScreenStage &stage) {
                                     // Called for its effect on the stage alone. The returned copy
                                     // would lack the notes and status set next, so the header is
                                     // given the meeting read again afterwards.
                                     standup(stage, false);
                                     stage.state().updateMeeting(kStandup, [](Meeting &stored) {
                                         stored.notes = u"- Renew the signing certificate"_s;
                                         stored.transcriptionStatus = TranscriptionStatus::done;
                                     });
                                     auto *header = new MeetingHeader(stage.state(), MeetingCommands{});
                                     header->setMeeting(*stage.state().meeting(kStandup));
                                     return ScreenStage::onWindowBackground(header, 0, 20);
                                 },
                                 [](QWidget *shown, ScreenStage &) -> QWidget * {
                                     auto *more = shown->findChild<MeetingMoreMenu *>();
                                     // popup() returns at once, where exec() would block this hook
                                     // until the menu closed. The position is in global
                                     // coordinates, 2 pixels below the button.
                                     more->menu()->popup(more->mapToGlobal(QPoint(0, more->height() + 2)));
                                     // The menu is a window of its own, so a grab of the header
                                     // would not contain it.
                                     return more->menu();
                                 }};

} // namespace
