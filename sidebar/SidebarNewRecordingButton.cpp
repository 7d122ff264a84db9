#include "sidebar/SidebarNewRecordingButton.h"

#include <QKeySequence>

#include "state/AppState.h"

namespace {
constexpr qreal kPaddingH = 12;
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
    connect(&m_state, &AppState::recordingToggleStopsChanged, this, &SidebarNewRecordingButton::refresh);
    refresh();
}

void SidebarNewRecordingButton::toggleRecording()
{
    m_state.toggleRecording();
}

void SidebarNewRecordingButton::refresh()
{
    // Names what a click does: also while a start is still under way, when
    // a click stops the recording as soon as it has begun.
    setText(m_state.recordingToggleStops() ? tr("Stop recording") : tr("New recording"));
    setAccessibleName(text());
    updateGeometry();
    update();
}
