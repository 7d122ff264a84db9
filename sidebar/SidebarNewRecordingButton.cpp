/*
 * Starts or stops a recording and labels itself to match. No copy of the recording state is kept:
 * the click handler and the label both ask AppState through recording().
 */
#include "sidebar/SidebarNewRecordingButton.h"

#include <QKeySequence>

#include "design/DoublePressGuard.h"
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
    refresh();
}

void SidebarNewRecordingButton::toggleRecording()
{
    // Asked before the state is read: the first click may already have changed it, and the second
    // would then do the opposite.
    if (DoublePressGuard::sharedBy(m_state).repeated())
        return;
    if (recording())
        m_state.stopRecording();
    else
        m_state.startRecording(std::nullopt);
}

bool SidebarNewRecordingButton::recording() const
{
    return m_state.recordingState().kind == RecordingState::Kind::recording;
}

void SidebarNewRecordingButton::refresh()
{
    setText(recording() ? tr("Stop recording") : tr("New recording"));
    setAccessibleName(text());
    // The two labels differ in length, so the layout has to ask for the size again.
    updateGeometry();
    update();
}
