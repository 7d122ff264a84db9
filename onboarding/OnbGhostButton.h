#pragma once

#include "onboarding/OnbButton.h"

// A quiet text button ("Back"); always enabled.
class OnbGhostButton : public OnbButton
{
    Q_OBJECT

public:
    OnbGhostButton(const QString &title, std::function<void()> action, QWidget *parent = nullptr);
};
