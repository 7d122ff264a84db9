#pragma once

#include <QWidget>

// The hairline between groups of the panel: half a point of line1 with six
// points of space above and below.
class MenuDivider : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal kLine = 0.5;
    static constexpr int kSpace = 6;

    explicit MenuDivider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
