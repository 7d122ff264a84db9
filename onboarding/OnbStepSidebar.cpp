/*
 * Turns the current step into a column of progress rows. rows() numbers the visible steps and
 * compares each with the current one; rebuild() throws the old row widgets away and makes new ones
 * from that list. The constructor fills the column once, and each stepChanged does it again, so
 * m_rows and the widgets stay in step. A change of appearance only repaints.
 */
#include "onboarding/OnbStepSidebar.h"

#include <QPainter>
#include <QVBoxLayout>

#include "design/PLAppearance.h"
#include "design/PLColor.h"
#include "design/PLEyebrowStyle.h"
#include "design/PLTextLabel.h"
#include "onboarding/OnbStepRow.h"
#include "onboarding/OnbSurface.h"

using Step = OnboardingState::Step;

OnbStepSidebar::OnbStepSidebar(OnboardingState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setFixedWidth(kWidth);
    setAccessibleName(QStringLiteral("Setup steps"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 28, 18, 18);
    column->setSpacing(4);
    auto *caption = new PLTextLabel(QStringLiteral("Setup"), PLEyebrowStyle::kStyle, PLEyebrowStyle::kColor, this);
    PLEyebrowStyle::apply(caption);
    caption->setContentsMargins(6, 0, 0, 0);
    column->addWidget(caption);
    // The layout's spacing of 4 applies here as well, so adding 8 - 4 = 4 makes the gap under the
    // caption 8.
    column->addSpacing(8 - column->spacing());
    m_rowLayout = new QVBoxLayout;
    m_rowLayout->setSpacing(4);
    column->addLayout(m_rowLayout);
    column->addStretch(1);

    auto *note = OnbSurface::note({6, PLColorToken::bgElevated, PLColorToken::line1, 0.5, false},
                                  {QStringLiteral("lock.shield"), 12, 15,
                                   QStringLiteral("Everything in Brevicanto runs on this computer. No cloud account "
                                                  "required.")},
                                  this);
    column->addWidget(note);

    connect(&m_state, &OnboardingState::stepChanged, this, &OnbStepSidebar::rebuild);
    connect(&PLAppearance::instance(), &PLAppearance::changed, this, qOverload<>(&QWidget::update));
    // Fills the rows for the step the flow is at now; m_rowLayout has to exist by this point.
    rebuild();
}

QString OnbStepSidebar::label(Step step)
{
    switch (step) {
    case Step::welcome:
        return QStringLiteral("Welcome");
    case Step::permissions:
        return QStringLiteral("Permissions");
    case Step::transcribe:
        return QStringLiteral("Transcription");
    case Step::notes:
        return QStringLiteral("Notes engine");
    case Step::assistant:
        return QStringLiteral("Assistant");
    case Step::privacy:
        return QStringLiteral("Privacy");
    case Step::ready:
        break;
    }
    // Reached by `ready`, and keeps a return on every path.
    return QStringLiteral("Ready");
}

// With Welcome, Permissions and Transcription visible and Permissions current, the current number
// is 2: row 1 is done, row 2 current, row 3 upcoming.
QList<OnbStepSidebar::Row> OnbStepSidebar::rows(Step current)
{
    const QList<Step> steps = OnboardingState::visibleSteps();
    const qsizetype currentIndex = steps.indexOf(current);
    // A current step that isn't among the visible ones counts as number 1; no row is then current
    // or done, and all are upcoming.
    const int currentNumber = currentIndex < 0 ? 1 : int(currentIndex) + 1;
    QList<Row> rows;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const int number = int(i) + 1;
        const RowState state = steps.at(i) == current ? RowState::current
                               : number < currentNumber ? RowState::done
                                                        : RowState::upcoming;
        rows.append({steps.at(i), label(steps.at(i)), number, state});
    }
    return rows;
}

void OnbStepSidebar::rebuild()
{
    // The assistant's presence is looked up again each time the rows are drawn.
    qDeleteAll(m_rowWidgets);
    // qDeleteAll leaves the deleted pointers in the list, so it is emptied before new ones go in.
    // Deleting a row also takes it out of the layout.
    m_rowWidgets.clear();
    m_rows = rows(m_state.step());
    for (const Row &row : m_rows) {
        auto *widget = new OnbStepRow(row, this);
        m_rowLayout->addWidget(widget);
        // A child made after its parent is on screen starts hidden; this shows it at once.
        widget->show();
        m_rowWidgets.append(widget);
    }
}

void OnbStepSidebar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), PLColor::bgSidebar());
    // A half-point line along the right edge, from x = 199.5 at the fixed width of 200.
    painter.fillRect(QRectF(width() - 0.5, 0, 0.5, height()), PLColor::line1());
}
