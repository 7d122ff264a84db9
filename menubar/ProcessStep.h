#pragma once

#include <QWidget>

#include "menubar/ProcessingSummary.h"

class MenuLabel;
class Spinner;

// One line of the processing page's step list: a mark by state (done check,
// spinner, empty ring, warning), the step's name and its progress word.
class ProcessStep : public QWidget
{
    Q_OBJECT

public:
    using State = ProcessingSummary::StepState;
    static constexpr int kMarkBox = 14;
    static constexpr int kMarkTop = 2;
    static constexpr qreal kRing = 9;
    static constexpr int kActiveSpinner = 12;

    ProcessStep(const QString &label, const QString &sub, State state, QWidget *parent = nullptr);

    void setStep(const QString &label, const QString &sub, State state);
    QString label() const;
    QString sub() const;
    State state() const { return m_state; }
    QColor labelColor() const;
    Spinner *spinner() const { return m_spinner; }

private:
    State m_state;
    QWidget *m_mark;
    Spinner *m_spinner;
    MenuLabel *m_label;
    MenuLabel *m_sub;
};
