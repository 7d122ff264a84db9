#include "screens/ScreenStage.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include "model/AppSettings.h"
#include "model/KeychainStore.h"
#include "platform/DefaultsStore.h"
#include "state/AppState.h"
#include "state/LibraryCalendar.h"

#include <QLocale>

namespace {
// The state with its recording settable, for pictures of a recording.
class StagedState : public AppState
{
public:
    using AppState::AppState;
    using AppState::setActiveMeetingId;
    using AppState::setRecordingState;
};
} // namespace

ScreenStage::ScreenStage(const QString &fixture) : m_fixture(fixture)
{
    qputenv("XDG_DATA_HOME", m_dir.path().toUtf8());
    m_defaults = std::make_unique<DefaultsStore>(m_dir.filePath(QStringLiteral("defaults.json")));
    m_settings = std::make_unique<AppSettings>(*m_defaults, KeychainStore(), QProcessEnvironment());
    LibraryCalendar::pin(LibraryCalendar{now(), QTimeZone::systemTimeZone(), QLocale().firstDayOfWeek()});
}

ScreenStage::~ScreenStage()
{
    m_state.reset();
    LibraryCalendar::pin(std::nullopt);
}

void ScreenStage::useFixture(const QString &fixture)
{
    m_fixture = fixture;
}

void ScreenStage::stageRecording(const QUuid &meetingId)
{
    auto &staged = static_cast<StagedState &>(state());
    // Loading the library took the fixture's open meeting for one cut off by a
    // crash and closed it: it is open again while it records.
    staged.updateMeeting(meetingId, [](Meeting &meeting) {
        meeting.endedAt.reset();
        meeting.transcriptionError.reset();
    });
    const std::optional<Meeting> meeting = staged.meeting(meetingId);
    staged.setActiveMeetingId(meetingId);
    staged.setRecordingState(RecordingState::recording(meeting ? meeting->startedAt : now()));
}

AppState &ScreenStage::state()
{
    if (!m_state) {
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

QString ScreenStage::libraryPath() const { return QDir(m_dir.path()).filePath(QStringLiteral("Brevicanto")); }

QString ScreenStage::dataPath(const QString &name)
{
    return QDir(QStringLiteral(BREVICANTO_SOURCE_DIR "/tests/data/screens")).filePath(name);
}
