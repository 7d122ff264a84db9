#pragma once

#include "design/PLButton.h"

// The playback footer's play/pause control: a play or pause symbol in the
// window colour on a 28 pt disc of ink1.
class PlayPauseButton : public PLButton
{
    Q_OBJECT

public:
    static constexpr qreal kDiameter = 28;
    static constexpr qreal kSymbolSize = 11;

    explicit PlayPauseButton(QWidget *parent = nullptr);

    bool showsPause() const { return m_pause; }
    void setShowsPause(bool pause);

    QSize sizeHint() const override { return {int(kDiameter), int(kDiameter)}; }

protected:
    qreal cornerRadius() const override { return kDiameter / 2; }
    void paintButton(QPainter &painter) override;

private:
    bool m_pause = false;
};
