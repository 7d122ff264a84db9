/*
 * Shows one pipeline step as a mark, a name and a progress word. setStep is the single way in for
 * new values, and the constructor uses it too. The step holds the state, and the mark reads it
 * back through a pointer each time it paints. For an active step the mark paints nothing and the
 * spinner, its child, is shown in its place.
 */
#include "menubar/ProcessStep.h"

#include <QHBoxLayout>
#include <QPainter>

#include "design/MenuFont.h"
#include "design/MenuLabel.h"
#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLSymbol.h"
#include "design/Spinner.h"

namespace {

// The step's mark in its 14 pt box, 2 pt below the row's top; the active
// state shows the spinner child instead.
class StepMark : public QWidget
{
public:
    // Only the pointer is stored here, because the step is still under construction when it
    // creates its mark.
    explicit StepMark(const ProcessStep *step, QWidget *parent) : QWidget(parent), m_step(step)
    {
        setFixedSize(ProcessStep::kMarkBox, ProcessStep::kMarkBox + ProcessStep::kMarkTop);
        connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0, ProcessStep::kMarkTop, ProcessStep::kMarkBox, ProcessStep::kMarkBox);
        switch (m_step->state()) {
        case ProcessStep::State::done:
            disc(painter, box, PLColor::ok(), QStringLiteral("checkmark"));
            break;
        case ProcessStep::State::failed:
            disc(painter, box, PLColor::warn(), QStringLiteral("exclamationmark"));
            break;
        // The inset is (14 - 9) / 2 + 0.5 = 3, which leaves a path 8 across. The pen adds half a
        // point on each side, so the ring's outer edge measures 9.
        case ProcessStep::State::pending: {
            // A 1 pt ring inside the edge of a 9 pt circle, centred in the box.
            const qreal inset = (ProcessStep::kMarkBox - ProcessStep::kRing) / 2 + 0.5;
            painter.setPen(QPen(PLColor::ink4(), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(box.adjusted(inset, inset, -inset, -inset));
            break;
        }
        case ProcessStep::State::active:
            break;
        }
    }

private:
    static void disc(QPainter &painter, const QRectF &box, const QColor &fill, const QString &symbol)
    {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(box);
        // The symbol goes on after the disc, which would otherwise cover it.
        PLSymbol::paint(&painter, box, symbol, 9, Qt::white);
    }

    // Not owned. The mark is a child of this step, so the step outlives it.
    const ProcessStep *m_step;
};

} // namespace

// m_mark must stay declared before m_spinner, which is created as its child.
ProcessStep::ProcessStep(const QString &label, const QString &sub, State state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_mark(new StepMark(this, this))
    , m_spinner(new Spinner(kActiveSpinner, m_mark))
    , m_label(new MenuLabel(QString(), MenuFont::system(13, QFont::Medium), PLColorToken::ink1, this))
    , m_sub(new MenuLabel(QString(), MenuFont::mono(11), PLColorToken::ink3Text, this))
{
    m_label->setWordWrap(true);
    m_sub->setWordWrap(true);
    // The spinner's stroke box, centred on the mark's 14 pt box.
    const QRect spinnerBox(0, kMarkTop, kMarkBox, kMarkBox);
    // The box's centre is (6, 8) in whole pixels. A spinner widget 12 pixels square has its centre
    // at (5, 5), so it would go to (1, 3).
    m_spinner->move(spinnerBox.center() - m_spinner->rect().center());

    auto *text = new QHBoxLayout;
    text->addWidget(m_label, 1);
    text->addWidget(m_sub, 0, Qt::AlignRight | Qt::AlignVCenter);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(10);
    row->addWidget(m_mark, 0, Qt::AlignTop);
    row->addLayout(text, 1);
    setStep(label, sub, state);
}

void ProcessStep::setStep(const QString &label, const QString &sub, State state)
{
    // Set before the repaint is asked for, since the mark takes its shape from this value.
    m_state = state;
    m_label->setText(label);
    m_sub->setText(sub);
    // A step not yet begun has a dimmer name; the other states, failed included, use the full ink.
    m_label->setColorToken(state == State::pending ? PLColorToken::ink3Text : PLColorToken::ink1);
    m_spinner->setVisible(state == State::active);
    // Screen readers get the row as one phrase, such as "Transcribing: in progress", and no
    // trailing colon when the progress word is empty.
    setAccessibleName(sub.isEmpty() ? label : label + QStringLiteral(": ") + sub);
    // The mark has no signal to follow, so without this call it would keep the old picture.
    m_mark->update();
}

QString ProcessStep::label() const
{
    return m_label->text();
}

QString ProcessStep::sub() const
{
    return m_sub->text();
}

QColor ProcessStep::labelColor() const
{
    return m_label->resolvedColor();
}
