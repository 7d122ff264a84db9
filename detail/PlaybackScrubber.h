#pragma once

#include <QWidget>

class MeetingPlayer;

// The recording as a bar waveform with a playhead, 28 pt high. A press or a
// drag anywhere on it moves the playhead under the pointer; the player keeps
// playing (or stays paused) meanwhile, and is sent one seek when the pointer
// is released. Dimmed until the player is ready with a duration. It is a
// slider to the keyboard (Left and Right step kKeyStep seconds, Home and End)
// and to a screen reader (the position and duration in whole seconds).
class PlaybackScrubber : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeight = 28;
    static constexpr qreal kBarWidth = 2;
    static constexpr qreal kBarSpacing = 1;
    static constexpr qreal kMinBarHeight = 2;
    static constexpr qreal kPlayheadWidth = 2;
    static constexpr double kKeyStep = 5;

    explicit PlaybackScrubber(MeetingPlayer &player, QWidget *parent = nullptr);

    bool isScrubbing() const { return m_isScrubbing; }
    double scrubTime() const { return m_scrubTime; }
    // The time shown: the pointer's during a drag, else the player's.
    double displayedTime() const;
    // The shown time as a fraction of the duration, 0 to 1; 0 without a duration.
    double progress() const;
    // The bars as drawn at the current width.
    int barCount() const;

    // The drag, at `x` points from the left edge (mouse events land here).
    void dragChanged(qreal x);
    void dragEnded();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    MeetingPlayer &m_player;
    bool m_isScrubbing = false;
    double m_scrubTime = 0;
    bool m_keyboardFocus = false;
};
