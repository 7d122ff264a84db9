#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include "design/PLColorToken.h"

// A dot with a halo that grows to 1.5 times its size while fading out, once a
// second, while it is on screen: a live recording. It takes (size + 6) square
// points of layout; the growing halo is drawn on a layer beside it that may
// spill over its neighbours without moving them. With the design system's
// animations off the halo rests at its start (full size, fully visible).
class PulseDot : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal kHaloExtra = 6;
    static constexpr qreal kHaloOpacity = 0.3;
    static constexpr qreal kMaxScale = 1.5;
    static constexpr int kCycleMs = 1000;

    PulseDot(PLColorToken color, qreal size, QWidget *parent = nullptr);
    ~PulseDot() override;

    PLColorToken color() const { return m_color; }
    qreal dotSize() const { return m_size; }
    bool isPulsing() const { return m_timer.isActive(); }
    // The halo's scale and opacity at a point of the cycle (0..1, ease-out).
    static qreal haloScale(qreal progress);
    static qreal haloOpacity(qreal progress);
    // The halo layer's rectangle in the parent's coordinates.
    QRect haloGeometry() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    friend class PulseHalo;
    qreal progress() const;
    void placeHalo();

    PLColorToken m_color;
    qreal m_size;
    QBasicTimer m_timer;
    QElapsedTimer m_clock;
    QPointer<QWidget> m_halo;
};
