#pragma once

#include <QList>
#include <QWidget>

#include "onboarding/OnboardingState.h"

class QVBoxLayout;

// The flow's sidebar: "Setup", one row per visible step with its progress
// (done with a check mark, current, upcoming), and the privacy note at the
// bottom. Rows only show progress; clicking them does nothing.
class OnbStepSidebar : public QWidget
{
    Q_OBJECT

public:
    enum class RowState { done, current, upcoming };
    struct Row {
        OnboardingState::Step step;
        QString label;
        int number = 0;
        RowState state = RowState::upcoming;
        bool operator==(const Row &) const = default;
    };
    static constexpr int kWidth = 200;

    explicit OnbStepSidebar(OnboardingState &state, QWidget *parent = nullptr);

    static QString label(OnboardingState::Step step);
    // The rows for the visible steps while `current` is shown.
    static QList<Row> rows(OnboardingState::Step current);
    // The rows on screen.
    QList<Row> shownRows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    OnboardingState &m_state;
    QVBoxLayout *m_rowLayout;
    QList<Row> m_rows;
    QList<QWidget *> m_rowWidgets;
};
