/*
 * Sets up an isolated application for one picture and takes it down again. The constructor
 * redirects the environment, then builds the defaults, the settings over them and the pinned
 * calendar. The state is built on the first call of state(), which copies the fixture in, so
 * useFixture() has to come before that. Readiness conditions and replacement texts are gathered
 * meanwhile, for isReady() and applyPicturedTexts() to use before the grab.
 */
#include "screens/ScreenStage.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProcess>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QWidget>

#include "design/PLColor.h"
#include <QProcessEnvironment>

#include "model/AppSettings.h"
#include "model/KeychainStore.h"
#include "platform/DefaultsStore.h"
#include "state/AppState.h"
#include "state/LibraryCalendar.h"

#include <QLocale>

#include <algorithm>

namespace {
// The state with its recording settable, for pictures of a recording.
class StagedState : public AppState
{
public:
    using AppState::AppState;
    using AppState::setActiveMeetingId;
    using AppState::setRecordingState;
    using AppState::setLiveTranscriptionStatus;
};
} // namespace

// The old HOME is read in the initialiser list, before the body overwrites it. The destructor puts
// it back.
ScreenStage::ScreenStage(const QString &fixture) : m_savedHome(qgetenv("HOME")), m_fixture(fixture)
{
    // The stage is the home too, so a folder under it reads "~/.local/share/..."
    // as on a user's machine, never the random name of the temporary folder.
    qputenv("HOME", m_dir.path().toUtf8());
    QDir().mkpath(dataHome());
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    m_defaults = std::make_unique<DefaultsStore>(m_dir.filePath(QStringLiteral("defaults.json")));
    // The process environment passed here is empty, so no variable of the calling shell reaches
    // the settings through it.
    m_settings = std::make_unique<AppSettings>(*m_defaults, KeychainStore(), QProcessEnvironment());
    // Made up at random on a first launch: one fixed id, for the same picture every time.
    m_settings->setInstallID(QStringLiteral("5745B3D6-7DB3-4A1A-AE91-2DC334E2F24F"));
    LibraryCalendar::pin(LibraryCalendar{now(), QTimeZone::systemTimeZone(), QLocale().firstDayOfWeek()});
}

ScreenStage::~ScreenStage()
{
    // The state goes first, while the settings and defaults it was built over still exist and the
    // calendar is still pinned.
    m_state.reset();
    LibraryCalendar::pin(std::nullopt);
    qputenv("HOME", m_savedHome);
}

void ScreenStage::useFixture(const QString &fixture)
{
    m_fixture = fixture;
}

void ScreenStage::stageRecording(const QUuid &meetingId)
{
    // The cast holds because state() builds nothing but a StagedState. Anything else stored in
    // m_state would break it here and in stageLiveTranscriptionProblem().
    auto &staged = static_cast<StagedState &>(state());
    // Loading the library took the fixture's open meeting for one cut off by a
    // crash and closed it: it is open again while it records.
    staged.updateMeeting(meetingId, [](Meeting &meeting) {
        meeting.endedAt.reset();
        meeting.transcriptionError.reset();
    });
    const std::optional<Meeting> meeting = staged.meeting(meetingId);
    staged.setActiveMeetingId(meetingId);
    // An id that is not in the library falls back to now() as the start of the recording.
    staged.setRecordingState(RecordingState::recording(meeting ? meeting->startedAt : now()));
}

void ScreenStage::stageLiveTranscriptionProblem(const QString &problem)
{
    static_cast<StagedState &>(state()).setLiveTranscriptionStatus(std::nullopt, problem);
}

void ScreenStage::waitFor(std::function<bool()> ready)
{
    m_readiness.append(std::move(ready));
}

bool ScreenStage::isReady() const
{
    // With no conditions this is true at once. The check stops at the first condition that fails,
    // so later ones are not called in that round; this matters for conditions that do work when
    // called.
    return std::all_of(m_readiness.begin(), m_readiness.end(), [](const auto &ready) { return ready(); });
}

void ScreenStage::showAs(const QString &actual, const QString &pictured)
{
    m_pictured.append({actual, pictured});
}

void ScreenStage::applyPicturedTexts(QWidget &grabbed) const
{
    if (m_pictured.isEmpty())
        return;
    // Pairs apply in the order they were added, so a later one also sees text put in by an earlier
    // one.
    const auto pictured = [this](QString text) {
        for (const auto &[actual, shown] : m_pictured)
            text.replace(actual, shown);
        return text;
    };
    // Set on the widgets alone: the settings and states behind them keep the
    // address they really talk to.
    for (QLabel *label : grabbed.findChildren<QLabel *>())
        if (const QString text = pictured(label->text()); text != label->text())
            label->setText(text);
    // Only changed fields are written, because setText() moves the cursor and drops the selection.
    for (QLineEdit *field : grabbed.findChildren<QLineEdit *>())
        if (const QString text = pictured(field->text()); text != field->text())
            field->setText(text);
}

AppState &ScreenStage::state()
{
    if (!m_state) {
        // The copy must be in place before the state is constructed, which loads the library.
        if (!m_fixture.isEmpty()) {
            QDir().mkpath(libraryPath());
            QFile::copy(dataPath(m_fixture), QDir(libraryPath()).filePath(QStringLiteral("meetings.json")));
        }
        m_state = std::make_unique<StagedState>(*m_settings, *m_defaults);
    }
    return *m_state;
}

AppSettings &ScreenStage::settings() { return *m_settings; }

DefaultsStore &ScreenStage::defaults() { return *m_defaults; }

QDateTime ScreenStage::now() { return QDateTime(QDate(2026, 12, 10), QTime(15, 0)); }

QString ScreenStage::dataHome() const { return QDir(m_dir.path()).filePath(QStringLiteral(".local/share")); }

QString ScreenStage::libraryPath() const { return QDir(dataHome()).filePath(QStringLiteral("Brevicanto")); }

QString ScreenStage::dataPath(const QString &name)
{
    return QDir(QStringLiteral(BREVICANTO_SOURCE_DIR "/tests/data/screens")).filePath(name);
}

// Returns the path even when the source cannot be opened; nothing is copied then.
QString ScreenStage::sharedCopy(const QString &name)
{
    QDir().mkpath(kSharedFolder);
    const QString path = QDir(kSharedFolder).filePath(name);
    QFile source(dataPath(name));
    QFile existing(path);
    if (!source.open(QIODevice::ReadOnly))
        return path;
    const QByteArray bytes = source.readAll();
    // A copy with the same bytes is left untouched. One that a former run changed, as the calendar
    // page does with work.ics, is replaced.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return path;
    // QSaveFile writes to a temporary file and renames it on commit, so a reader never meets a
    // half-written copy.
    QSaveFile copy(path);
    if (copy.open(QIODevice::WriteOnly)) {
        copy.write(bytes);
        copy.commit();
    }
    return path;
}

QString ScreenStage::writeRecording(const QString &fileName, double seconds) const
{
    const QString folder = QDir(libraryPath()).filePath(QStringLiteral("recordings"));
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(fileName);
    QProcess ffmpeg;
    // The volume expression runs from 0.08 to 1: at t=0 the first sine is 0, which leaves 0.08.
    // eval=frame works it out again as time passes, without which the level would not swell and
    // fall. The fixed seed repeats the same noise on every run.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("anoisesrc=c=pink:r=16000:a=0.6:d=%1:seed=1").arg(seconds), QStringLiteral("-af"),
                  QStringLiteral("volume='0.08+0.92*pow(abs(sin(t*0.41)*sin(t*0.067+1.3)),1.4)':eval=frame"),
                  QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                  QStringLiteral("-b:a"), QStringLiteral("32k"), path});
    // A program that cannot be started also ends here, since waitForFinished() then returns false.
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        return {};
    return path;
}

// The layout makes the content a child of the frame, so deleting the frame deletes both. The
// colour is read once, when the frame is made.
QWidget *ScreenStage::onWindowBackground(QWidget *content, int left, int top, int right, int bottom)
{
    auto *frame = new QWidget;
    frame->setAutoFillBackground(true);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, PLColor::bgWindow());
    frame->setPalette(palette);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(left, top, right, bottom);
    layout->addWidget(content);
    return frame;
}
