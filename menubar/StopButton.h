#pragma once

#include "design/MenuButton.h"

// The recording panel's red "Stop & process" button, 32 pt high across the panel.
class StopButton : public MenuButton
{
    Q_OBJECT

public:
    static constexpr int kHeight = 32;
    static constexpr qreal kRadius = 6;

    explicit StopButton(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
