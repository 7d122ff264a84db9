#pragma once

#include <QDateTime>
#include <QWidget>

#include "menubar/PopoverEnvironment.h"

class AppState;
class AudioWaveformView;
class MenuLabel;
class QAbstractButton;
class QTimer;
class SourceTile;

// The panel while a recording runs: "RECORDING" with the elapsed time (a
// 1 s clock), the meeting's title, both sources' level bars, one tile per
// source naming its device and showing whether it still records, and
// "Stop & process".
class RecordingView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kTickMs = 1000;

    RecordingView(AppState &state, PopoverEnvironment environment, QWidget *parent = nullptr);

    QDateTime tick() const { return m_tick; }
    QString elapsedText() const;
    // Empty while no meeting has the active id (the line is hidden).
    QString meetingTitle() const;
    bool isTitleShown() const;
    SourceTile *microphoneTile() const { return m_micTile; }
    SourceTile *systemAudioTile() const { return m_systemTile; }
    AudioWaveformView *levels() const { return m_levels; }
    QAbstractButton *stopButton() const { return m_stop; }
    QTimer *clock() const { return m_clock; }

    // One clock tick: the time and the sources are read again.
    void advance();
    void showElapsed();

private:
    void refreshTitle();
    void refreshSources();

    AppState &m_state;
    PopoverEnvironment m_environment;
    QDateTime m_tick;
    QTimer *m_clock;
    MenuLabel *m_elapsed;
    MenuLabel *m_title;
    AudioWaveformView *m_levels;
    SourceTile *m_micTile;
    SourceTile *m_systemTile;
    QAbstractButton *m_stop;
};
