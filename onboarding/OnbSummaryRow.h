#pragma once

#include <QWidget>

#include "onboarding/OnbReadySummary.h"

class MenuLabel;
class MenuSymbol;

// One line of the ready step's summary: icon tile, label, value, and a
// check mark when the thing is ready (an empty ring when not). All but the
// last line carry a hairline along the bottom.
class OnbSummaryRow : public QWidget
{
    Q_OBJECT

public:
    OnbSummaryRow(const OnbReadySummary::Row &row, bool hairline, QWidget *parent = nullptr);

    void setRow(const OnbReadySummary::Row &row);
    OnbReadySummary::Row row() const { return m_row; }
    MenuSymbol *mark() const { return m_mark; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    OnbReadySummary::Row m_row;
    bool m_hairline;
    MenuSymbol *m_symbol = nullptr;
    MenuLabel *m_label = nullptr;
    MenuLabel *m_value = nullptr;
    MenuSymbol *m_mark = nullptr;
};
