#pragma once

#include <QWidget>

#include "onboarding/OnbStepSidebar.h"

// One row of the step sidebar: an 18-point badge (check mark when done, the
// number otherwise) and the step's label; the current row is highlighted.
class OnbStepRow : public QWidget
{
    Q_OBJECT

public:
    explicit OnbStepRow(const OnbStepSidebar::Row &row, QWidget *parent = nullptr);

    OnbStepSidebar::Row row() const { return m_row; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont labelFont() const;

    OnbStepSidebar::Row m_row;
};
