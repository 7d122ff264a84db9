#include "sidebar/SidebarNewRecordingButton.h"

#include <QKeySequence>

#include "state/AppState.h"

namespace {
constexpr qreal kPaddingH = 12;

bool recording(const AppState &state)
{
    return state.recordingState().kind == RecordingState::Kind::recording;
}
} // namespace

SidebarNewRecordingButton::SidebarNewRecordingButton(AppState &state, QWidget *parent)
    : PLShortcutButton(Dark, QString(), QKeySequence(Qt::CTRL | Qt::Key_R).toString(QKeySequence::NativeText), parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("newRecording"));
    setPaddingH(kPaddingH);
    setFillsWidth(true);
    connect(this, &QAbstractButton::clicked, this, &SidebarNewRecordingButton::toggleRecording);
    connect(&m_state, &AppState::recordingStateChanged, this, &SidebarNewRecordingButton::refresh);
    refresh();
}

void SidebarNewRecordingButton::toggleRecording()
{
    if (recording(m_state))
        m_state.stopRecording();
    else
        m_state.startRecording(std::nullopt);
}

void SidebarNewRecordingButton::refresh()
{
    setText(recording(m_state) ? tr("Stop recording") : tr("New recording"));
    setAccessibleName(text());
    updateGeometry();
    update();
}
