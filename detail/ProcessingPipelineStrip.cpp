/*
 * Turns a meeting's three statuses into three step chips and a time hint, and positions them by
 * hand rather than through a QLayout. setMeeting runs the static functions steps, timeHint and
 * accessibilitySummary, hands their results to the child widgets and then lays them out again. All
 * geometry comes from place, which the size hints, heightForWidth and relayout share, so the
 * height promised to the parent layout is the one the items really take. The widgets in m_row and
 * the sizes and positions in place are matched by index.
 */
#include "detail/ProcessingPipelineStrip.h"

#include <QPainter>

#include <cmath>

#include "design/FlowLayout.h"
#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "design/MenuSymbol.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLShape.h"
#include "detail/PipelineStepChip.h"

namespace {

constexpr qreal kChevronSize = 9;
constexpr qreal kHintSize = 10.5;

// A failed transcription leaves the switch and is shown as skipped; the strip has no separate look
// for failure. With no default case, a compiler can warn when a status is added and not handled
// here.
PipelineStepState transcribeState(TranscriptionStatus status)
{
    switch (status) {
    case TranscriptionStatus::pending:
        return PipelineStepState::waiting;
    case TranscriptionStatus::transcribing:
        return PipelineStepState::active;
    case TranscriptionStatus::done:
        return PipelineStepState::done;
    case TranscriptionStatus::failed:
        break;
    }
    return PipelineStepState::skipped;
}

// A pending diarization is read from the transcript's status: with the transcript done the step
// already shows as active, and with it pending, running or failed the step waits.
PipelineStepState speakersState(const Meeting &m)
{
    switch (m.diarizationStatus) {
    case DiarizationStatus::diarizing:
        return PipelineStepState::active;
    case DiarizationStatus::done:
        return PipelineStepState::done;
    case DiarizationStatus::failed:
    case DiarizationStatus::skipped:
        return PipelineStepState::skipped;
    case DiarizationStatus::pending:
        break;
    }
    // Diarization starts as soon as the transcript is there.
    return m.transcriptionStatus == TranscriptionStatus::done ? PipelineStepState::active : PipelineStepState::waiting;
}

PipelineStepState notesState(const Meeting &m)
{
    switch (m.insightsStatus) {
    case InsightsStatus::generating:
        return PipelineStepState::active;
    case InsightsStatus::done:
        return PipelineStepState::done;
    case InsightsStatus::failed:
    case InsightsStatus::skipped:
        return PipelineStepState::skipped;
    case InsightsStatus::pending:
        break;
    }
    // Failed and skipped count as over, because the notes do not need speakers. With the
    // transcript done, diarization skipped and insights pending, the notes step shows as active.
    const bool speakersOver = m.diarizationStatus == DiarizationStatus::done
        || m.diarizationStatus == DiarizationStatus::failed || m.diarizationStatus == DiarizationStatus::skipped;
    return m.transcriptionStatus == TranscriptionStatus::done && speakersOver ? PipelineStepState::active
                                                                            : PipelineStepState::waiting;
}

} // namespace

ProcessingPipelineStrip::ProcessingPipelineStrip(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("processingPipelineStrip"));
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            m_row.append(new MenuSymbol(QStringLiteral("chevron.right"), kChevronSize, PLColorToken::ink4,
                                        QSize(11, 11), this));
            ++m_chevrons;
        }
        auto *chip = new PipelineStepChip(this);
        m_chips.append(chip);
        m_row.append(chip);
    }
    m_hint = new MenuLabel(QString(), MenuFont::system(kHintSize), PLColorToken::ink4Text, this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The colours are looked up at paint time, so a change of appearance needs only a repaint of
    // the strip.
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
}

ProcessingPipelineStrip::Placement ProcessingPipelineStrip::place(int width) const
{
    // One row when everything fits at full width: the chips from the left,
    // the hint at the right end at least kHintGap after them. When it does
    // not, the hint goes below, and the chips wrap before a chip or chevron
    // would be cut: no text is ever shortened.
    QList<QSizeF> sizes;
    for (const QWidget *item : m_row)
        sizes.append(QSizeF(item->sizeHint()));
    // isHidden tells only whether the hint itself was hidden. isVisible would also be false while
    // a parent is not shown, and the hint would then be left out of sizes computed before the
    // strip appears.
    const bool hint = !m_hint->isHidden();
    const QSizeF hintSize = hint ? QSizeF(m_hint->sizeHint()) : QSizeF();
    const qreal inner = width - 2 * kPaddingH;
    const FlowLayout::Arrangement oneRow = FlowLayout::arrangeRows(std::nullopt, sizes, kSpacing);
    // With chips 300 wide and a hint 200 wide, 300 + 24 + 200 = 524 must fit inside the padding,
    // so one row needs a strip at least 548 wide.
    const bool fits = oneRow.size.width() + (hint ? kHintGap + hintSize.width() : 0) <= inner;
    const FlowLayout::Arrangement chips = FlowLayout::arrangeRows(fits ? std::nullopt : std::optional(inner), sizes,
                                                                  kSpacing);
    Placement placement;
    // Items of a row share its vertical centre rather than its top.
    for (qsizetype i = 0; i < m_row.size(); ++i) {
        // Items belong to the same row when their tops are equal, so the row's height is the
        // tallest of those. In a row 24 high, an item 11 high moves down by 6.5.
        const qreal top = chips.positions[i].y();
        qreal rowHeight = 0;
        for (qsizetype j = 0; j < m_row.size(); ++j)
            if (chips.positions[j].y() == top)
                rowHeight = std::max(rowHeight, sizes[j].height());
        const QPointF at(kPaddingH + chips.positions[i].x(), kPaddingV + top + (rowHeight - sizes[i].height()) / 2);
        // toAlignedRect rounds outwards, so no fraction of an item is cut: a top of 16.5 with a
        // height of 11 becomes 16 to 28.
        placement.items.append(QRectF(at, sizes[i]).toAlignedRect());
    }
    qreal bottom = kPaddingV + chips.size.height();
    if (hint) {
        if (fits) {
            const qreal rowHeight = std::max(chips.size.height(), hintSize.height());
            // The hint is placed from the right edge. At the width of 548 above it starts at 548 -
            // 12 - 200 = 336, exactly 24 after the chips' end at 312; a wider strip only widens
            // that gap.
            placement.hint = QRectF(QPointF(width - kPaddingH - hintSize.width(),
                                            kPaddingV + (rowHeight - hintSize.height()) / 2),
                                    hintSize)
                                 .toAlignedRect();
            bottom = kPaddingV + rowHeight;
        } else {
            placement.hint = QRectF(QPointF(kPaddingH, bottom + kRowGap), hintSize).toAlignedRect();
            // QRect::bottom() is the last row inside the rectangle, hence the 1: a hint at 40 that
            // is 14 high has its bottom() at 53 and ends at 54.
            bottom = placement.hint.bottom() + 1;
        }
    }
    placement.height = int(std::ceil(bottom + kPaddingV));
    return placement;
}

QSize ProcessingPipelineStrip::sizeHint() const
{
    const FlowLayout::Arrangement oneRow = FlowLayout::arrangeRows(std::nullopt, [this] {
        QList<QSizeF> sizes;
        for (const QWidget *item : m_row)
            sizes.append(QSizeF(item->sizeHint()));
        return sizes;
    }(), kSpacing);
    const qreal hint = m_hint->isHidden() ? 0 : kHintGap + m_hint->sizeHint().width();
    // This is the smallest whole width that passes the one-row test in place. It has to round up:
    // a fraction less and the hint would drop below the chips at the strip's own preferred size.
    const int width = int(std::ceil(2 * kPaddingH + oneRow.size.width() + hint));
    return {width, place(width).height};
}

QSize ProcessingPipelineStrip::minimumSizeHint() const
{
    // As narrow as its widest chip (or the hint); taller then.
    int widest = m_hint->isHidden() ? 0 : m_hint->sizeHint().width();
    for (const QWidget *item : m_row)
        widest = std::max(widest, item->sizeHint().width());
    const int width = int(std::ceil(2 * kPaddingH)) + widest;
    return {width, place(width).height};
}

bool ProcessingPipelineStrip::hasHeightForWidth() const
{
    return true;
}

int ProcessingPipelineStrip::heightForWidth(int width) const
{
    return place(width).height;
}

void ProcessingPipelineStrip::resizeEvent(QResizeEvent *)
{
    relayout();
}

void ProcessingPipelineStrip::relayout()
{
    const Placement placement = place(width());
    for (qsizetype i = 0; i < m_row.size(); ++i)
        m_row[i]->setGeometry(placement.items[i]);
    m_hint->setGeometry(placement.hint);
}

QList<PipelineStep> ProcessingPipelineStrip::steps(const Meeting &meeting)
{
    return {
        {QStringLiteral("transcribe"), QStringLiteral("Transcribed"), QStringLiteral("Transcribing…"),
         transcribeState(meeting.transcriptionStatus)},
        {QStringLiteral("speakers"), QStringLiteral("Speakers identified"), QStringLiteral("Identifying speakers…"),
         speakersState(meeting)},
        {QStringLiteral("notes"), QStringLiteral("Notes ready"), QStringLiteral("Generating notes…"),
         notesState(meeting)},
    };
}

// Transcription is checked first, so its texts win over any later stage. Between stages, for
// example with the transcript done and the other two still pending, there is no hint, although a
// chip may already show as active.
std::optional<QString> ProcessingPipelineStrip::timeHint(const Meeting &meeting)
{
    if (meeting.transcriptionStatus == TranscriptionStatus::pending)
        return QStringLiteral("Starting…");
    if (meeting.transcriptionStatus == TranscriptionStatus::transcribing)
        return QStringLiteral("Usually about 5 min for a 60-min meeting");
    if (meeting.diarizationStatus == DiarizationStatus::diarizing
        || meeting.insightsStatus == InsightsStatus::generating)
        return QStringLiteral("Almost done");
    return std::nullopt;
}

// The first active step in list order is named. While all are waiting, as before transcription
// begins, the general word is used.
QString ProcessingPipelineStrip::accessibilitySummary(const QList<PipelineStep> &steps)
{
    for (const PipelineStep &step : steps) {
        if (step.state == PipelineStepState::active)
            return step.activeLabel;
    }
    return QStringLiteral("Processing");
}

void ProcessingPipelineStrip::setMeeting(const Meeting &meeting)
{
    const QList<PipelineStep> all = steps(meeting);
    // Chips and steps are paired by index: the constructor makes three chips and steps returns
    // three entries. A fourth step needs a fourth chip there, or this reads past the end of
    // m_chips.
    for (qsizetype i = 0; i < all.size(); ++i)
        m_chips[i]->setStep(all[i]);
    const std::optional<QString> hint = timeHint(meeting);
    m_hint->setText(hint.value_or(QString()));
    // Must come before the layout calls below, because place reserves room for the hint according
    // to whether it is hidden.
    m_hint->setVisible(hint.has_value());
    setAccessibleName(accessibilitySummary(all));
    updateGeometry();
    // New texts can move the items while the strip keeps its size, and then no resize event would
    // arrive to do this.
    relayout();
}

QString ProcessingPipelineStrip::hintText() const
{
    return m_hint->isHidden() ? QString() : m_hint->text();
}

void ProcessingPipelineStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PLShape::fillWithBorder(painter, QRectF(rect()), kRadius, PLColor::withOpacity(PLColor::info(), kFillOpacity),
                            PLColor::withOpacity(PLColor::info(), kBorderOpacity), 1);
}
