#pragma once

#include <QWidget>

#include "design/PLColorToken.h"

// A small filled circle in a token colour (the calendar access state, the
// assistant's error row).
class StatusDot : public QWidget
{
    Q_OBJECT

public:
    explicit StatusDot(int side, PLColorToken color = PLColorToken::ink4, QWidget *parent = nullptr);

    PLColorToken color() const { return m_color; }
    void setColor(PLColorToken color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PLColorToken m_color;
};
