#include "detail/ProcessingPipelineStrip.h"

#include <QHBoxLayout>
#include <QPainter>

#include "app/design/PLAppearance.h"
#include "app/design/PLColor.h"
#include "app/design/PLShape.h"
#include "detail/PipelineStepChip.h"
#include "menubar/MenuFont.h"
#include "menubar/MenuLabel.h"
#include "menubar/MenuSymbol.h"

namespace {

constexpr qreal kChevronSize = 9;
constexpr qreal kHintSize = 10.5;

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
    const bool speakersOver = m.diarizationStatus == DiarizationStatus::done
        || m.diarizationStatus == DiarizationStatus::failed || m.diarizationStatus == DiarizationStatus::skipped;
    return m.transcriptionStatus == TranscriptionStatus::done && speakersOver ? PipelineStepState::active
                                                                            : PipelineStepState::waiting;
}

} // namespace

ProcessingPipelineStrip::ProcessingPipelineStrip(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("processingPipelineStrip"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            row->addWidget(new MenuSymbol(QStringLiteral("chevron.right"), kChevronSize, PLColorToken::ink4,
                                          QSize(11, 11), this));
            ++m_chevrons;
        }
        auto *chip = new PipelineStepChip(this);
        m_chips.append(chip);
        row->addWidget(chip);
    }
    row->addSpacing(8);
    row->addStretch(1);
    m_hint = new MenuLabel(QString(), MenuFont::system(kHintSize), PLColorToken::ink4, this);
    m_hint->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(m_hint);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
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

std::optional<QString> ProcessingPipelineStrip::timeHint(const Meeting &meeting)
{
    if (meeting.transcriptionStatus == TranscriptionStatus::pending)
        return QStringLiteral("Starting…");
    if (meeting.transcriptionStatus == TranscriptionStatus::transcribing)
        return QStringLiteral("Usually under 3 min for a 60-min meeting");
    if (meeting.diarizationStatus == DiarizationStatus::diarizing
        || meeting.insightsStatus == InsightsStatus::generating)
        return QStringLiteral("Almost done");
    return std::nullopt;
}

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
    for (qsizetype i = 0; i < all.size(); ++i)
        m_chips[i]->setStep(all[i]);
    const std::optional<QString> hint = timeHint(meeting);
    m_hint->setText(hint.value_or(QString()));
    m_hint->setVisible(hint.has_value());
    setAccessibleName(accessibilitySummary(all));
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
