#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QWidget>

// A small open ring turning clockwise once a second while it is on screen:
// work in progress. The 1.5 pt stroke reaches 0.75 pt beyond `size`, so the
// widget leaves room for it around the ring. With the design system's
// animations off (tests, pictures) it stands still.
class Spinner : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal kLineWidth = 1.5;
    static constexpr qreal kArcStart = 0.15;
    static constexpr qreal kArcEnd = 0.85;
    static constexpr int kTurnMs = 1000;

    explicit Spinner(qreal size, QWidget *parent = nullptr);

    qreal ringSize() const { return m_size; }
    bool isSpinning() const { return m_timer.isActive(); }
    // Degrees the ring has turned in its current revolution.
    qreal angle() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    qreal m_size;
    QBasicTimer m_timer;
    QElapsedTimer m_clock;
};
