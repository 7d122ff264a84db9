// The playback footer over the real application state and a real player
// (offscreen): its time text, the speaker under the playhead, what its
// controls do to the player, and its Share, Export and More menus.
#include <QClipboard>
#include <QDBusConnection>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QShortcut>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

#include "FakeFileManager.h"
#include "MenuTexts.h"
#include "PlayerAudioFixtures.h"
#include "design/PLColor.h"
#include "design/PLFooterIconButton.h"
#include "design/PLMotion.h"
#include "detail/AudioShareMenu.h"
#include "detail/FooterMenuButton.h"
#include "detail/MeetingPlayer.h"
#include "detail/NowPlayingSpeakerChip.h"
#include "detail/PlayPauseButton.h"
#include "detail/PlaybackFooterBar.h"
#include "detail/PlaybackTimeLabel.h"
#include "state/AppState.h"
#include "support/FakeOpener.h"
#include "support/PrivateAppHome.h"
#include "support/TestMain.h"

using namespace PlayerAudioFixtures;
using namespace Qt::StringLiterals;
using MenuTexts::entry;

namespace {

// The text comes before the profile in the parameters, so a test that wants a profile has to pass
// a text too. The default "…" is for tests where the words don't matter. Passing {} or
// std::nullopt as the speaker gives a segment without a label.
TranscriptSegment segment(double start, double end, std::optional<QString> speaker, const QString &text = u"…"_s,
                          std::optional<QString> profile = std::nullopt)
{
    // Designated initializers have to follow the order in which the struct declares its fields,
    // which is why the profile stands before the text here, unlike in the parameters.
    return {.startTime = start, .endTime = end, .speaker = speaker, .speakerProfileId = profile, .text = text};
}


} // namespace

// Tests of the static helpers (time text, speaker, colour) need no widget. The others build a
// meeting with recorded(), adjust it, pass it to open() and, where the player has to be ready, to
// load(). Whatever the footer should read at its start must be set on the meeting before open()
// writes it to disk.
class TestPlaybackFooterBar : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateAppHome> m_home;
    // Built on the settings and defaults inside m_home, so it has to go before m_home does.
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<MeetingPlayer> m_player;
    // Works on *m_state and *m_player, so it is created after both and destroyed before both.
    std::unique_ptr<PlaybackFooterBar> m_footer;
    // Ids the footer passed to its generateNotes command. The command only records them, so a test
    // can count requests without any notes being made; m_retried does the same for
    // retryTranscription.
    QList<QUuid> m_generated;
    QList<QUuid> m_retried;

    // Writes a real tone of the given length as the microphone track and gives the system track an
    // empty path. It writes into m_home's folder, so it works only after init(). The meeting gets
    // no transcript here and is not in the library until open() stores it.
    Meeting recorded(double seconds)
    {
        const QDir dir(m_home->dir.path());
        const QString mic = writeRecording(dir, u"mic"_s, stretches({{440, seconds, 0.1f}}, 16000), false, 16000);
        Meeting m = meetingWith(mic, QString());
        m.title = u"Design review"_s;
        m.transcriptionStatus = TranscriptionStatus::done;
        return m;
    }

    // The library is written before AppState is constructed, so the state reads it from disk as at
    // a launch. The footer shows the first meeting, so the list must not be empty.
    void open(const QList<Meeting> &library)
    {
        QVERIFY(m_home->writeMeetings(library));
        m_state = std::make_unique<AppState>(m_home->settings, m_home->defaults);
        m_player = std::make_unique<MeetingPlayer>();
        MeetingCommands commands{.generateNotes = [this](const QUuid &id) { m_generated << id; },
                                 .retryTranscription = [this](const QUuid &id) { m_retried << id; }};
        m_footer = std::make_unique<PlaybackFooterBar>(*m_state, commands, *m_player);
        m_footer->setMeeting(library.first());
        m_footer->resize(1000, 48);
        m_footer->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_footer.get()));
    }

    void load(const Meeting &meeting)
    {
        // The spy is in place before load() so that a signal sent during the call is counted too.
        // wait() sees only signals that arrive after it starts, hence the isEmpty() check in front
        // of it.
        QSignalSpy finished(m_player.get(), &MeetingPlayer::loadFinished);
        m_player->load(meeting);
        QVERIFY(!finished.isEmpty() || finished.wait(30000));
        QVERIFY(m_player->isReady());
    }

private Q_SLOTS:
    void initTestCase() { PLMotion::setAnimationsEnabled(false); }

    // Qt Test runs this before each data row as well as before each plain test, so every row
    // starts with its own home and empty call lists.
    void init()
    {
        m_home = std::make_unique<PrivateAppHome>();
        m_generated.clear();
        m_retried.clear();
    }

    void cleanup()
    {
        // The reverse of the order in open(): the footer refers to the player and the state, and
        // the state to the home. Tests that never called open() reset null pointers here, which
        // does nothing.
        m_footer.reset();
        m_player.reset();
        m_state.reset();
        m_home.reset();
    }

    void timeText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << u"0:00"_s;
        // Fractions are cut off, not rounded: rounding 59.9 would give "1:00".
        QTest::newRow("just under a minute") << 59.9 << u"0:59"_s;
        QTest::newRow("a minute") << 60.0 << u"1:00"_s;
        // 3725 s is 62 × 60 + 5; there is no hours part, so the minutes simply grow past 59.
        QTest::newRow("over an hour stays in minutes") << 3725.0 << u"62:05"_s;
        QTest::newRow("negative") << -4.0 << u"0:00"_s;
        // Neither infinity nor NaN can be converted to a whole number of seconds, so both are
        // expected to read as zero, like a negative time.
        QTest::newRow("infinite") << double(INFINITY) << u"0:00"_s;
        QTest::newRow("not a number") << std::nan("") << u"0:00"_s;
    }
    void timeText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(PlaybackFooterBar::formatTime(seconds), text);
    }

    // The rows fix the order of choice: the first segment in the list that contains the time, else
    // the last in the list that has ended, else the first segment. The label is looked at only
    // after that choice.
    void speakerUnderThePlayhead_data()
    {
        QTest::addColumn<QList<TranscriptSegment>>("segments");
        QTest::addColumn<double>("time");
        QTest::addColumn<QString>("speaker"); // "" for no chip
        const QList<TranscriptSegment> talk{segment(2, 5, u"Ann"_s), segment(5, 8, u"Bo"_s),
                                            segment(12, 15, u"Cy"_s)};
        QTest::newRow("inside a segment") << talk << 3.0 << u"Ann"_s;
        // A segment's end is not part of it. Were it included, Ann (2 to 5) would match first at
        // 5.0, because she stands earlier in the list.
        QTest::newRow("on an end where the next starts") << talk << 5.0 << u"Bo"_s;
        // 10.0 lies between Bo's end at 8 and Cy's start at 12, so the speaker who finished last
        // stays on the chip through the pause.
        QTest::newRow("pause between segments") << talk << 10.0 << u"Bo"_s;
        // At 0.0 nothing has started or ended yet, so the first segment, which begins at 2,
        // supplies the name.
        QTest::newRow("before every segment") << talk << 0.0 << u"Ann"_s;
        QTest::newRow("after the last") << talk << 99.0 << u"Cy"_s;
        // 5.0 lies inside both 0 to 10 and 4 to 6. List position decides, not the later start or
        // the shorter length.
        QTest::newRow("overlap: the earlier in the list")
            << QList<TranscriptSegment>{segment(0, 10, u"Ann"_s), segment(4, 6, u"Bo"_s)} << 5.0 << u"Ann"_s;
        // At 9.5 both segments are over. Ann ended later (9 against 3), yet Bo is expected because
        // he comes last in the list.
        QTest::newRow("last ended in list order, not by time")
            << QList<TranscriptSegment>{segment(0, 9, u"Ann"_s), segment(0, 3, u"Bo"_s)} << 9.5 << u"Bo"_s;
        // The segment at 1.0 is the unlabelled one, and the search does not move on to Bo: no
        // label means no chip.
        QTest::newRow("chosen segment without a label")
            << QList<TranscriptSegment>{segment(0, 2, std::nullopt), segment(2, 4, u"Bo"_s)} << 1.0 << QString();
        QTest::newRow("empty label") << QList<TranscriptSegment>{segment(0, 2, u""_s)} << 1.0 << QString();
        QTest::newRow("no segments") << QList<TranscriptSegment>{} << 1.0 << QString();
    }
    void speakerUnderThePlayhead()
    {
        QFETCH(QList<TranscriptSegment>, segments);
        QFETCH(double, time);
        QFETCH(QString, speaker);
        Meeting m;
        m.transcript = Transcript{segments};
        const auto shown = PlaybackFooterBar::nowPlayingSpeaker(m, time);
        // No result is turned into an empty string, which is how the table writes "no chip".
        QCOMPARE(shown ? shown->first : QString(), speaker);
        QVERIFY(!PlaybackFooterBar::nowPlayingSpeaker(Meeting{}, time));
    }

    // A profile's colour index counts from zero, so index 2 is spk3. The index wraps after six
    // colours: 7 becomes 1, which is spk2.
    void speakerColours_data()
    {
        QTest::addColumn<QString>("speaker");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<PLColorToken>("color");
        // Profile p2 alone would give spk3; the label "You" takes precedence over it.
        QTest::newRow("You, whatever the profiles say") << u"You"_s << u"p2"_s << PLColorToken::spk1;
        QTest::newRow("a profile of the meeting") << u"Ann"_s << u"p2"_s << PLColorToken::spk3;
        QTest::newRow("colour index 7 wraps") << u"Bo"_s << u"p7"_s << PLColorToken::spk2;
        // The id "dup" is listed twice, with indexes 4 and 0. The first entry wins and gives spk5;
        // the second would give spk1.
        QTest::newRow("the first of two entries") << u"Cy"_s << u"dup"_s << PLColorToken::spk5;
        // An id that none of the meeting's profiles has gets the same colour as a segment with no
        // profile at all, as the next row shows.
        QTest::newRow("an unknown profile") << u"Di"_s << u"gone"_s << PLColorToken::spk4;
        QTest::newRow("no profile") << u"Speaker 1"_s << QString() << PLColorToken::spk4;
    }
    void speakerColours()
    {
        QFETCH(QString, speaker);
        QFETCH(QString, profile);
        QFETCH(PLColorToken, color);
        Meeting m;
        m.speakerProfiles = QList<MeetingSpeakerInfo>{{.id = u"p2"_s, .name = u"Ann"_s, .colorIndex = 2},
                                                      {.id = u"p7"_s, .name = u"Bo"_s, .colorIndex = 7},
                                                      {.id = u"dup"_s, .name = u"Cy"_s, .colorIndex = 4},
                                                      {.id = u"dup"_s, .name = u"Cy"_s, .colorIndex = 0}};
        // The table's column is a plain string, so an empty one is turned into a missing profile
        // here.
        const TranscriptSegment s =
            segment(0, 1, speaker, u"…"_s, profile.isEmpty() ? std::nullopt : std::optional(profile));
        QCOMPARE(PlaybackFooterBar::speakerColor(m, s), color);
    }

    // Before the audio is loaded the controls wait; once it is, they act on
    // the player: jumps of 10 s that stop at the start (and the player's end),
    // the times and the speaker chip follow the clock.
    void controlsFollowThePlayer()
    {
        Meeting m = recorded(30);
        // The change of speaker at 12 s lets the chip be checked on both sides: "You" at 0 and
        // "Ann" at 20.
        m.transcript = Transcript{{segment(0, 12, u"You"_s), segment(12, 30, u"Ann"_s)}};
        open({m});
        QVERIFY(!m_footer->playButton()->isEnabled());
        QVERIFY(!m_footer->backButton()->isEnabled());
        QVERIFY(!m_footer->forwardButton()->isEnabled());
        QCOMPARE(m_footer->playButton()->toolTip(), u"Audio file not available"_s);
        QCOMPARE(m_footer->elapsedLabel()->text(), u"0:00"_s);
        QCOMPARE(m_footer->durationLabel()->text(), u"0:00"_s);
        // Share, Export and More depend on the meeting alone.
        QVERIFY(m_footer->shareButton()->isEnabled());
        // The speaker comes from the transcript at time 0, so the chip needs no loaded audio.
        QVERIFY(m_footer->speakerChip()->isVisible());
        QCOMPARE(m_footer->speakerChip()->name(), u"You"_s);
        QCOMPARE(m_footer->speakerChip()->color(), PLColorToken::spk1);

        load(m);
        QVERIFY(m_footer->playButton()->isEnabled());
        QCOMPARE(m_footer->playButton()->toolTip(), u"Play  Space"_s);
        QCOMPARE(m_footer->durationLabel()->text(), u"0:30"_s);

        // Back from 4 s would land on -6, so the jump has to stop at 0.
        m_player->seek(4);
        QTest::mouseClick(m_footer->backButton(), Qt::LeftButton);
        QCOMPARE(m_player->currentTime(), 0.0);
        // Two jumps from 0 reach 20 s. Playback never starts, so the label and the chip have to
        // follow the seeks themselves.
        QTest::mouseClick(m_footer->forwardButton(), Qt::LeftButton);
        QTest::mouseClick(m_footer->forwardButton(), Qt::LeftButton);
        QCOMPARE(m_player->currentTime(), 20.0);
        QCOMPARE(m_footer->elapsedLabel()->text(), u"0:20"_s);
        QCOMPARE(m_footer->speakerChip()->name(), u"Ann"_s);
        // 3 s before the end, forward asks for 7 s past it: the end.
        m_player->seek(27);
        QTest::mouseClick(m_footer->forwardButton(), Qt::LeftButton);
        QCOMPARE(m_player->currentTime(), 30.0);

        // A transcript without labels: no chip.
        m_state->updateMeeting(m.id, [](Meeting &stored) { stored.transcript = Transcript{{segment(0, 30, {})}}; });
        // The footer learns of the change from the state; setMeeting() is not called again.
        QVERIFY(!m_footer->speakerChip()->isVisible());

        // The transcript toggle shows the screen's choice and only asks for a change.
        QSignalSpy toggles(m_footer.get(), &PlaybackFooterBar::transcriptToggleRequested);
        QVERIFY(m_footer->transcriptToggle()->isActive());
        QCOMPARE(m_footer->transcriptToggle()->toolTip(), u"Hide transcript"_s);
        QTest::mouseClick(m_footer->transcriptToggle(), Qt::LeftButton);
        QCOMPARE(toggles.size(), 1);
        // Here the test plays the screen's part: this call is what sets the toggle's look and
        // tooltip.
        m_footer->setTranscriptVisible(false);
        QVERIFY(!m_footer->transcriptToggle()->isActive());
        QCOMPARE(m_footer->transcriptToggle()->toolTip(), u"Show transcript"_s);
    }

    // A count of 0 or more builds a transcript from that many segments, while -1 uses a
    // default-constructed one. Either way, "Copy Transcript" is expected only when there is at
    // least one segment.
    void exportMenuOffersWhatTheMeetingHas_data()
    {
        QTest::addColumn<bool>("audio");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<int>("segments");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("everything") << true << u"- a"_s << 2
                                    << QStringList{u"Show in File Manager"_s, u"Copy Notes"_s, u"Copy Transcript"_s};
        QTest::newRow("audio only") << true << QString() << 0 << QStringList{u"Show in File Manager"_s};
        QTest::newRow("empty transcript") << false << u"x"_s << -1 << QStringList{u"Copy Notes"_s};
        QTest::newRow("nothing") << false << QString() << 0 << QStringList{};
    }
    void exportMenuOffersWhatTheMeetingHas()
    {
        QFETCH(bool, audio);
        QFETCH(QString, notes);
        QFETCH(int, segments);
        QFETCH(QStringList, entries);
        Meeting m = recorded(1);
        // Without the microphone URL the meeting has no audio at all, so the file manager entry
        // must be missing and Share disabled.
        if (!audio)
            m.micAudioURL.reset();
        m.notes = notes;
        if (segments >= 0) {
            QList<TranscriptSegment> list;
            for (int i = 0; i < segments; ++i)
                list << segment(i, i + 1, u"You"_s);
            m.transcript = Transcript{list};
        } else {
            m.transcript = Transcript{};
        }
        open({m});
        QCOMPARE(MenuTexts::entries(m_footer->exportButton()->menu()), entries);
        QCOMPARE(m_footer->shareButton()->isEnabled(), audio);
    }

    void copyingPutsTheStoredTextsOnTheClipboard()
    {
        Meeting m = recorded(1);
        m.notes = u"## Summary\n- **Ship** in May\n"_s;
        m.transcript = Transcript{{segment(0, 1, u"You"_s, u"Hello there."_s), segment(1, 2, u"Ann"_s, u"Hi!"_s)}};
        open({m});
        QClipboard *clipboard = QGuiApplication::clipboard();
        entry(m_footer->exportButton()->menu(), u"Copy Transcript"_s)->trigger();
        // The segments' texts are joined by a space, without speaker names or times.
        QCOMPARE(clipboard->text(), u"Hello there. Hi!"_s);
        // The notes as the library holds them when the entry is chosen.
        m_state->updateNotes(u"- edited"_s, {}, m.id);
        entry(m_footer->exportButton()->menu(), u"Copy Notes"_s)->trigger();
        QCOMPARE(clipboard->text(), u"- edited"_s);
    }

    // Shown in the desktop's file manager over D-Bus; where none answers,
    // the folder holding the recording opens instead.
    void revealShowsTheRecordingInTheFileManager()
    {
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        Meeting m = recorded(1);
        // This URL names a file that is never written, so only the microphone file may be shown.
        m.systemAudioURL = QUrl::fromLocalFile(m_home->filePath(u"absent.system.m4a"_s));
        open({m});
        {
            FakeFileManager fileManager;
            QVERIFY(fileManager.isRegistered());
            entry(m_footer->exportButton()->menu(), u"Show in File Manager"_s)->trigger();
            // The request travels over D-Bus and arrives some time after trigger() returns, hence
            // the polling.
            QTRY_COMPARE_WITH_TIMEOUT(fileManager.shown(), QStringList{m.micAudioURL->toString()}, 30000);
        }
        FakeOpener opener;
        entry(m_footer->exportButton()->menu(), u"Show in File Manager"_s)->trigger();
        QVERIFY(opener.waitForOpened(1, 30000));
        // The fallback opens the containing folder's path, not the recording itself.
        QCOMPARE(opener.opened(), QStringList{QFileInfo(m.micAudioURL->toLocalFile()).absolutePath()});
    }

    void shareOffersTheFileItself()
    {
        Meeting m = recorded(1);
        // With only the system track left, the menu has to offer that one. No file is written at
        // its path, so copying works from the URL alone.
        m.micAudioURL.reset();
        m.systemAudioURL = QUrl::fromLocalFile(m_home->filePath(u"call.system.m4a"_s));
        open({m});
        auto *menu = qobject_cast<AudioShareMenu *>(m_footer->shareButton()->menu());
        QVERIFY(menu);
        entry(menu, u"Copy Audio File"_s)->trigger();
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(data->urls(), QList<QUrl>{*m.systemAudioURL});
        // GNOME's file clipboard format: the action on the first line, then the encoded URL.
        // "copy" makes a paste duplicate the file instead of moving it. Other programs read the
        // plain URL list checked above.
        QCOMPARE(data->data(u"x-special/gnome-copied-files"_s), "copy\n" + m.systemAudioURL->toEncoded());

        // With xdg-utils a mail with the file attached is one entry away.
        QTemporaryDir bin;
        const QString log = bin.filePath(u"mail.log"_s);
        QFile script(bin.filePath(u"xdg-email"_s));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(u"#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n"_s.arg(log).toUtf8());
        // Closing flushes the text to disk before anything tries to run the script.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toLocal8Bit() + ':' + path);
        const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
        // The signal a menu sends just before it pops up, emitted by hand so that the menu can
        // react to the changed PATH without being opened.
        Q_EMIT menu->aboutToShow();
        QAction *mail = entry(menu, u"Send by Email…"_s);
        QVERIFY(mail);
        mail->trigger();
        // The shell creates the log when it sets up the redirection and writes to it afterwards,
        // so existence alone could mean a file that is still empty.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(log) && QFileInfo(log).size() > 0, 30000);
        QFile written(log);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // Exactly two arguments are expected, the option and the file, with the file given as a
        // local path and not as a URL.
        QCOMPARE(QString::fromUtf8(written.readAll()), u"--attach\n"_s + m.systemAudioURL->toLocalFile() + u"\n"_s);
    }

    // Notes can be requested only when transcription is done and no notes are being generated.
    // Transcription can be requested again in every row except the one where it is running.
    void moreMenuFollowsTheStatuses_data()
    {
        QTest::addColumn<TranscriptionStatus>("transcription");
        QTest::addColumn<InsightsStatus>("insights");
        QTest::addColumn<bool>("hasInsights");
        QTest::addColumn<QStringList>("entries");
        using T = TranscriptionStatus;
        using I = InsightsStatus;
        // The mark that the listed menu texts carry for a disabled entry.
        const QString off = u" (off)"_s;
        QTest::newRow("done, no notes yet") << T::done << I::skipped << false
                                           << QStringList{u"Generate Notes"_s, u"Re-transcribe"_s, u"—"_s, u"Delete…"_s};
        QTest::newRow("notes exist") << T::done << I::done << true
                                     << QStringList{u"Regenerate Notes"_s, u"Re-transcribe"_s, u"—"_s, u"Delete…"_s};
        QTest::newRow("notes generating") << T::done << I::generating << false
                                          << QStringList{u"Generate Notes"_s + off, u"Re-transcribe"_s, u"—"_s,
                                                         u"Delete…"_s};
        QTest::newRow("pending") << T::pending << I::pending << false
                                 << QStringList{u"Generate Notes"_s + off, u"Re-transcribe"_s, u"—"_s, u"Delete…"_s};
        QTest::newRow("transcribing") << T::transcribing << I::pending << false
                                      << QStringList{u"Generate Notes"_s + off, u"Re-transcribe"_s + off, u"—"_s,
                                                     u"Delete…"_s};
        // The wording depends on whether insights exist, not on their status: they are pending
        // here, yet the entry says "Regenerate". A failed transcription also renames the second
        // entry.
        QTest::newRow("failed") << T::failed << I::pending << true
                                << QStringList{u"Regenerate Notes"_s + off, u"Retry Transcription"_s, u"—"_s,
                                               u"Delete…"_s};
    }
    void moreMenuFollowsTheStatuses()
    {
        QFETCH(TranscriptionStatus, transcription);
        QFETCH(InsightsStatus, insights);
        QFETCH(bool, hasInsights);
        QFETCH(QStringList, entries);
        Meeting m = recorded(1);
        m.transcriptionStatus = transcription;
        m.insightsStatus = insights;
        if (hasInsights)
            m.insights = MeetingInsights{.summary = u"Shipping."_s};
        open({m});
        QMenu *more = m_footer->moreButton()->menu();
        QCOMPARE(MenuTexts::entries(more), entries);

        QSignalSpy deletes(m_footer.get(), &PlaybackFooterBar::deleteRequested);
        // Triggering every enabled entry once shows which command each one reaches, and that the
        // disabled ones reach none.
        for (QAction *action : more->actions())
            if (action->isEnabled())
                action->trigger();
        QCOMPARE(deletes.size(), 1);
        QCOMPARE(deletes.first().first().value<QUuid>(), m.id);
        // The expected count is read from the row's own texts: the first entry is the notes
        // command and the second the transcription command, and "(off)" on either means no call.
        QCOMPARE(m_generated.size(), entries.first().endsWith(u"(off)"_s) ? 0 : 1);
        QCOMPARE(m_retried.size(), entries.at(1).endsWith(u"(off)"_s) ? 0 : 1);
        // Nothing was deleted by the footer itself.
        QVERIFY(m_state->meeting(m.id));
    }

    // A change of the meeting's statuses reaches the menu without a new setMeeting.
    void menusFollowTheLibrary()
    {
        Meeting m = recorded(1);
        m.transcriptionStatus = TranscriptionStatus::transcribing;
        open({m});
        // Index 1 is the transcription entry, as in the rows above.
        QCOMPARE(MenuTexts::entries(m_footer->moreButton()->menu()).at(1), u"Re-transcribe (off)"_s);
        m_state->updateMeeting(m.id, [](Meeting &stored) {
            stored.transcriptionStatus = TranscriptionStatus::failed;
            stored.notes = u"typed"_s;
        });
        QCOMPARE(MenuTexts::entries(m_footer->moreButton()->menu()).at(1), u"Retry Transcription"_s);
        // The typed notes add "Copy Notes"; the meeting has no transcript, so there is no third
        // entry.
        QCOMPARE(MenuTexts::entries(m_footer->exportButton()->menu()),
                 (QStringList{u"Show in File Manager"_s, u"Copy Notes"_s}));
    }

    // Space is the play key, but never while a text field is being typed in;
    // a focused button keeps Space for itself.
    void spaceIsForTextFieldsFirst()
    {
        QLineEdit field;
        QVERIFY(!PlaybackFooterBar::spaceMayToggle(&field));
        // A read-only field takes no typing, so Space is free to play there, as it is when no
        // widget has the focus (nullptr).
        field.setReadOnly(true);
        QVERIFY(PlaybackFooterBar::spaceMayToggle(&field));
        QVERIFY(PlaybackFooterBar::spaceMayToggle(nullptr));

        Meeting m = recorded(1);
        open({m});
        // The player has to be ready; otherwise its silence after the key press would prove
        // nothing.
        load(m);
        // A child of the footer, so the field shares its window with the Space shortcut and the
        // two really compete for the key.
        auto *typed = new QLineEdit(m_footer.get());
        typed->move(400, 0);
        typed->show();
        // A widget gets the keyboard focus only in an active window, so activation has to come
        // before setFocus().
        m_footer->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_footer.get()));
        typed->setFocus();
        QTRY_VERIFY(typed->hasFocus());
        QTest::keyClick(typed, Qt::Key_Space);
        QCOMPARE(typed->text(), u" "_s);
        QVERIFY(!m_player->isPlaying());
        QCOMPARE(m_footer->spaceShortcut()->key(), QKeySequence(Qt::Key_Space));
    }
};

// The moc file is included at the end because a Q_OBJECT class defined in a .cpp needs its
// generated code compiled here, after the class.
BREVICANTO_TEST_MAIN(TestPlaybackFooterBar)
#include "TestPlaybackFooterBar.moc"
