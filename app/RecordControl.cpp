/*
 * Puts a start and a stop button in one place and shows one of them at a time. Clicks only call
 * AppState; the buttons change when recordingStateChanged brings refresh round.
 */
#include "app/RecordControl.h"

#include <QHBoxLayout>

#include "design/PLFilledButton.h"
#include "state/AppState.h"

RecordControl::RecordControl(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_start = new PLFilledButton(PLFilledButton::Record, tr("New Recording"), this);
    m_start->setObjectName(QStringLiteral("startRecording"));
    m_stop = new PLFilledButton(PLFilledButton::Stop, tr("Stop Recording"), this);
    m_stop->setObjectName(QStringLiteral("stopRecording"));
    layout->addWidget(m_start);
    layout->addWidget(m_stop);
    connect(m_start, &QAbstractButton::clicked, this, [this] { m_state.startRecording(std::nullopt); });
    connect(m_stop, &QAbstractButton::clicked, this, [this] { m_state.stopRecording(); });
    connect(&m_state, &AppState::recordingStateChanged, this, &RecordControl::refresh);
    // Sets the buttons for a recording that may already be running.
    refresh();
}

void RecordControl::refresh()
{
    const RecordingState::Kind kind = m_state.recordingState().kind;
    const bool recording = kind == RecordingState::Kind::recording;
    m_start->setVisible(!recording);
    m_stop->setVisible(recording);
    // After an error the button works again for another try; while processing or requesting
    // permission it shows but is disabled.
    m_start->setEnabled(kind == RecordingState::Kind::idle || kind == RecordingState::Kind::error);
}
