#pragma once

#include <QWidget>

#include "detail/PipelineStep.h"

class Spinner;

// One step of the processing strip: a capsule holding an indicator (a dot
// while waiting, a spinner while running, a check when done, a minus when
// skipped) and the step's text, tinted by its state.
class PipelineStepChip : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal kPaddingH = 8;
    static constexpr qreal kPaddingV = 4;
    static constexpr qreal kSpacing = 5;
    static constexpr qreal kIndicatorBox = 12;
    static constexpr qreal kTextSize = 11;

    explicit PipelineStepChip(QWidget *parent = nullptr);

    const PipelineStep &step() const { return m_step; }
    void setStep(const PipelineStep &step);
    bool showsSpinner() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QFont textFont() const;
    void placeSpinner();

    PipelineStep m_step;
    Spinner *m_spinner = nullptr;
};
