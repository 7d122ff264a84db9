#pragma once

#include <QWidget>

#include "onboarding/OnboardingState.h"

class OnbBody;
class OnbButton;

// A step whose choices are not offered here yet (transcription model, notes
// engine, assistant, privacy, ready): it says what the program will use and
// where to change it, and moves on. The last one finishes onboarding.
class OnbDefaultsStep : public QWidget
{
    Q_OBJECT

public:
    OnbDefaultsStep(OnboardingState &state, OnboardingState::Step step, QWidget *parent = nullptr);

    OnbBody *body() const { return m_body; }
    OnbButton *continueButton() const { return m_continue; }

    // The title and lede shown for `step`.
    static QString title(OnboardingState::Step step);
    static QString lede(const OnboardingState &state, OnboardingState::Step step);

private:
    OnbBody *m_body;
    OnbButton *m_continue;
};
