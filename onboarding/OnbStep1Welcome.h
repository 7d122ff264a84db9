#pragma once

#include <QWidget>

class OnbBody;
class OnbPrimaryButton;
class OnboardingState;

// The first page: a greeting, two cards on what sets the program apart, how
// long the set-up takes, and the button to the permissions step.
class OnbStep1Welcome : public QWidget
{
    Q_OBJECT

public:
    explicit OnbStep1Welcome(OnboardingState &state, QWidget *parent = nullptr);

    OnbBody *body() const { return m_body; }
    OnbPrimaryButton *continueButton() const { return m_continue; }

private:
    OnbBody *m_body;
    OnbPrimaryButton *m_continue;
};
