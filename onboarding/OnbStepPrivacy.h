#pragma once

#include <QWidget>

class AppSettings;
class OnbBody;
class OnbCard;
class PLSwitch;
class OnboardingState;
class QAbstractButton;

// The statistics opt-in: one switch, bound to the setting at once (off
// unless turned on), and side by side what would be sent and what never is.
// Nothing is sent from here; the daily event goes out on a later launch.
class OnbStepPrivacy : public QWidget
{
    Q_OBJECT

public:
    OnbStepPrivacy(OnboardingState &state, AppSettings &settings, QWidget *parent = nullptr);

    OnbBody *body() const { return m_body; }
    OnbCard *optInCard() const { return m_card; }
    PLSwitch *optInSwitch() const { return m_switch; }
    QAbstractButton *policyLink() const { return m_policy; }

private:
    OnbBody *m_body = nullptr;
    OnbCard *m_card = nullptr;
    PLSwitch *m_switch = nullptr;
    QAbstractButton *m_policy = nullptr;
};
