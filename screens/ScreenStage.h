#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QUuid>

#include <functional>
#include <memory>

class AppSettings;
class QWidget;
class AppState;
class DefaultsStore;

// A private home for one rendered screen: its own library folder and
// settings file (HOME, XDG_DATA_HOME and the defaults file point into a
// temporary folder), optionally filled from a fixture in tests/data/screens/, and the
// real application state over it. While a stage lives, the library's calendar
// (LibraryCalendar) is pinned to now(), so relative dates in the pictures do
// not change from day to day; the install id and the noise of written
// recordings are fixed too, so a screen draws the same picture on every run.
//
// tests/data/screens/library.json holds a meeting in every date group of the
// meeting list relative to now(), pinned ones, folders, speakers, and one
// meeting without an end (id kRecordingMeetingId) to show as being recorded:
//
//     stage.useFixture(QStringLiteral("library.json"));
//     stage.stageRecording(ScreenStage::kRecordingMeetingId);
class ScreenStage
{
public:
    // fixture: a file name under tests/data/screens/ copied in as
    // "meetings.json" before the state loads, or empty for an empty library.
    explicit ScreenStage(const QString &fixture = {});
    ~ScreenStage();

    static inline const QUuid kRecordingMeetingId{QStringLiteral("{5a1d0c2a-9b3d-4e5f-8a7b-1c2d3e4f5a01}")};

    // Chooses the fixture before the state is first asked for.
    void useFixture(const QString &fixture);
    // Shows the meeting as the one being recorded (recording state and
    // recording id), without recorders.
    void stageRecording(const QUuid &meetingId);
    // The live transcript of the recording could not start, for `problem`.
    void stageLiveTranscriptionProblem(const QString &problem);

    // The picture is taken once every `ready` given holds (a calendar read
    // on a worker has ended, say), however long that takes on this machine.
    void waitFor(std::function<bool()> ready);
    bool isReady() const;

    // Texts that differ from run to run (a loopback server's port) and what
    // the picture shows instead: every label and field under the grabbed
    // widget has `actual` replaced by `pictured` just before the grab.
    void showAs(const QString &actual, const QString &pictured);
    void applyPicturedTexts(QWidget &grabbed) const;

    AppState &state();
    AppSettings &settings();
    DefaultsStore &defaults();

    // Thursday 2026-12-10, 15:00 local time.
    static QDateTime now();
    // The folder holding the library files (for screens that read audio).
    QString libraryPath() const;
    static QString dataPath(const QString &name);
    // Where a screen that shows a file's path finds its files: the same
    // folder on every run and in every checkout. render_screens holds
    // kSharedFolder's lock while it runs, so runs never meet there.
    static inline const QString kSharedFolder = QStringLiteral("/tmp/brevicanto-screens");
    // A copy of tests/data/screens/<name> in kSharedFolder; its path.
    static QString sharedCopy(const QString &name);
    // `content` on the window background, inset by the margins (left, top, right, bottom).
    static QWidget *onWindowBackground(QWidget *content, int left = 0, int top = 0, int right = 0, int bottom = 0);
    // Writes `seconds` of audio that sounds like people taking turns (pink
    // noise swelling and falling) as AAC into the library's recordings folder,
    // with the ffmpeg program; the file's path, or empty when it could not be made.
    QString writeRecording(const QString &fileName, double seconds) const;

private:
    QString dataHome() const;

    QTemporaryDir m_dir;
    QByteArray m_savedHome;
    std::unique_ptr<DefaultsStore> m_defaults;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<AppState> m_state;
    QString m_fixture;
    QList<std::function<bool()>> m_readiness;
    QList<std::pair<QString, QString>> m_pictured; // actual, pictured
};
