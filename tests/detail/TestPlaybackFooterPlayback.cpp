// The playback footer driving the real player through the test PulseAudio
// server: Space plays and pauses, the clock moves the elapsed time and the
// speaker chip, and the speed chosen before playing is the speed played at.
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

#include "PlayerAudioFixtures.h"
#include "design/PLMotion.h"
#include "detail/MeetingPlayer.h"
#include "detail/NowPlayingSpeakerChip.h"
#include "detail/PlayPauseButton.h"
#include "detail/PlaybackFooterBar.h"
#include "detail/PlaybackTimeLabel.h"
#include "detail/SpeedButton.h"
#include "state/AppState.h"
#include "support/PrivateAppHome.h"
#include "support/TestMain.h"
#include "support/TestServices.h"

using namespace PlayerAudioFixtures;
using namespace Qt::StringLiterals;

class TestPlaybackFooterPlayback : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { PLMotion::setAnimationsEnabled(false); }

    void spacePlaysTheRecording()
    {
        REQUIRE_PULSE();
        PrivateAppHome home;
        const QString mic = writeRecording(QDir(home.dir.path()), u"talk"_s, stretches({{330, 4.0, 0.1f}}), true);
        QVERIFY(!mic.isEmpty());
        Meeting m = meetingWith(mic, QString());
        m.transcript = Transcript{{{.startTime = 0, .endTime = 1, .speaker = u"You"_s, .text = u"Hello."_s},
                                   {.startTime = 1, .endTime = 4, .speaker = u"Ann"_s, .text = u"Hi."_s}}};
        QVERIFY(home.writeMeetings({m}));
        AppState state(home.settings, home.defaults);
        MeetingPlayer player;
        PlaybackFooterBar footer(state, MeetingCommands{}, player);
        footer.setMeeting(m);
        footer.resize(1000, 48);
        footer.show();
        footer.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&footer));
        // Nothing that keeps Space for itself (a field, a button reached with Tab) has the keyboard.
        footer.setFocus();

        // Not loaded yet: Space does nothing.
        QTest::keyClick(&footer, Qt::Key_Space);
        QVERIFY(!player.isPlaying());

        QSignalSpy loaded(&player, &MeetingPlayer::loadFinished);
        player.load(m);
        QVERIFY(loaded.wait(30000));
        QVERIFY(footer.playButton()->isEnabled());
        QCOMPARE(footer.speakerChip()->name(), u"You"_s);

        // 1.5× chosen before playing is the speed played at.
        footer.speedButton()->menu()->actions().at(3)->trigger();
        QCOMPARE(player.playbackRate(), 1.5f);
        player.seek(0.5);
        QTest::keyClick(&footer, Qt::Key_Space);
        QVERIFY(player.isPlaying());
        QVERIFY(footer.playButton()->showsPause());
        QCOMPARE(footer.playButton()->toolTip(), u"Pause  Space"_s);
        // The clock carries the playhead into Ann's line.
        QTRY_COMPARE_WITH_TIMEOUT(footer.speakerChip()->name(), u"Ann"_s, 30000);
        QVERIFY(player.currentTime() >= 1.0);
        QCOMPARE(footer.elapsedLabel()->text(), PlaybackFooterBar::formatTime(player.currentTime()));

        QTest::keyClick(&footer, Qt::Key_Space);
        QVERIFY(!player.isPlaying());
        const double paused = player.currentTime();
        QTest::qWait(300);
        QCOMPARE(player.currentTime(), paused);
        QCOMPARE(footer.playButton()->toolTip(), u"Play  Space"_s);

        // Played to the end, the player returns to the start and the footer with it.
        player.seek(3.5);
        footer.togglePlayback();
        QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), 30000);
        QCOMPARE(player.currentTime(), 0.0);
        QVERIFY(!footer.playButton()->showsPause());
        QCOMPARE(footer.elapsedLabel()->text(), u"0:00"_s);
    }
};

BREVICANTO_TEST_MAIN(TestPlaybackFooterPlayback)
#include "TestPlaybackFooterPlayback.moc"
