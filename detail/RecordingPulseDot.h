#pragma once

#include <QWidget>

class QVariantAnimation;

// The red dot of a running recording: an 8 pt core (in recText, which stands
// out 3:1 on the red tint it sits on) and, around it, a 14 pt
// halo that grows to 1.4 times its size while fading out, once a second, for
// as long as the dot is on screen. With the design system's animations off
// the halo rests at its end (gone).
class RecordingPulseDot : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal kCore = 8;
    static constexpr qreal kHalo = 14;
    static constexpr qreal kHaloScale = 1.4;
    static constexpr qreal kHaloOpacity = 0.3;
    static constexpr int kPeriodMs = 1000;

    explicit RecordingPulseDot(QWidget *parent = nullptr);

    bool isPulsing() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QVariantAnimation *m_pulse = nullptr;
    qreal m_progress = 1.0;
};
