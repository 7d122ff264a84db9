#pragma once

#include <QList>
#include <QWidget>

#include <optional>

#include "detail/PipelineStep.h"
#include "model/Meeting.h"

class MenuLabel;
class PipelineStepChip;

// The progress line above the notes while a meeting is processed: three
// chips (transcription, speakers, notes) joined by chevrons, and a short time
// hint at the right end. Everything it shows comes from the meeting's three
// statuses; the notes pane decides when it is shown. Where one row is too
// narrow, the hint moves below and then the chips wrap (height for width):
// their texts always show whole.
class ProcessingPipelineStrip : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal kRadius = 8;
    static constexpr qreal kFillOpacity = 0.14;
    static constexpr qreal kBorderOpacity = 0.35;
    static constexpr qreal kPaddingH = 12;
    static constexpr qreal kPaddingV = 10;
    static constexpr qreal kSpacing = 8;
    // The spacer before the hint (at least 8) and the row spacing around it.
    static constexpr qreal kHintGap = 3 * kSpacing;
    static constexpr qreal kRowGap = 6;

    explicit ProcessingPipelineStrip(QWidget *parent = nullptr);

    // The three steps, always transcribe, speakers, notes.
    static QList<PipelineStep> steps(const Meeting &meeting);
    // The text at the right end, none when nothing is worth saying.
    static std::optional<QString> timeHint(const Meeting &meeting);
    // What the strip says as one accessible element: the running step.
    static QString accessibilitySummary(const QList<PipelineStep> &steps);

    void setMeeting(const Meeting &meeting);

    QList<PipelineStepChip *> chips() const { return m_chips; }
    int chevronCount() const { return m_chevrons; }
    // The hint shown, empty when there is none.
    QString hintText() const;
    MenuLabel *hintLabel() const { return m_hint; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Placement {
        QList<QRect> items; // chips and chevrons in order
        QRect hint;
        int height = 0;
    };
    Placement place(int width) const;
    void relayout();

    QList<QWidget *> m_row; // chip, chevron, chip, chevron, chip
    QList<PipelineStepChip *> m_chips;
    int m_chevrons = 0;
    MenuLabel *m_hint = nullptr;
};
