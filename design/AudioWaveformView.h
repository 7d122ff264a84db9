#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QList>
#include <QRectF>
#include <QWidget>

#include "design/PLColorToken.h"

// Live input levels of a recording as two overlaid rows of thin vertical
// bars: system audio behind, microphone in front. Each bar is one band of a
// level meter and grows around the row's horizontal centre line from
// minHeight (level 0) to maxHeight (level 1). Where a microphone bar covers a
// system bar their colours add up, so the overlap shows brighter.
//
//     auto *meter = new AudioWaveformView({2, 2, 2, 22}, PLColorToken::info, PLColorToken::spk4);
//     connect(&state, &AppState::levelsChanged, meter, [&] {
//         meter->setLevels(state.micAudioLevels(), state.systemAudioLevels());
//     });
//
// Bars are identified by position: a new list of the same length springs the
// existing bars to their new heights (mass 1, stiffness 320, damping 20),
// stepped at 30 Hz while any bar moves. Repaints cover the view's own
// rectangle only. With PLMotion animations off, bars jump to their heights.
//
// The view is maxHeight tall and as wide as its longer row; given a larger
// rectangle it draws the rows centred in it.
class AudioWaveformView : public QWidget
{
    Q_OBJECT

public:
    struct Geometry {
        qreal barWidth;
        qreal barSpacing;
        qreal minHeight;
        qreal maxHeight;
    };

    AudioWaveformView(Geometry geometry, PLColorToken micColor, PLColorToken systemColor, QWidget *parent = nullptr);

    void setLevels(const QList<float> &micLevels, const QList<float> &systemLevels);
    // What a screen reader reads as the meter's value.
    static QString levelsText(const QList<float> &micLevels, const QList<float> &systemLevels);
    QList<float> micLevels() const { return m_micLevels; }
    QList<float> systemLevels() const { return m_systemLevels; }

    Geometry geometrySpec() const { return m_geometry; }

    // Height of a bar at rest for a level: clamped to 0...1 (not-a-number counts as 1).
    static qreal barHeight(float level, qreal minHeight, qreal maxHeight);
    // Width of a row of `count` bars.
    qreal rowWidth(qsizetype count) const;
    // The bars as drawn now, centred in the view's rectangle.
    QList<QRectF> micBarRects() const;
    QList<QRectF> systemBarRects() const;
    // True while a spring is still moving a bar.
    bool isAnimating() const { return m_timer.isActive(); }

    static constexpr qreal kBarOpacity = 0.7;
    static constexpr int kFrameIntervalMs = 33; // 30 Hz

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    struct Bar {
        qreal height;
        qreal velocity;
        qreal target;
    };
    void retarget(QList<Bar> &bars, const QList<float> &levels);
    QList<QRectF> barRects(const QList<Bar> &bars) const;
    bool step(QList<Bar> &bars, qreal dt);

    Geometry m_geometry;
    PLColorToken m_micColor;
    PLColorToken m_systemColor;
    QList<float> m_micLevels;
    QList<float> m_systemLevels;
    QList<Bar> m_micBars;
    QList<Bar> m_systemBars;
    QBasicTimer m_timer;
    QElapsedTimer m_clock;
};
