#pragma once

#include "onboarding/OnbButton.h"

// A step's second action ("Grant access"); disabled, it keeps its look and ignores clicks.
class OnbSecondaryButton : public OnbButton
{
    Q_OBJECT

public:
    OnbSecondaryButton(const QString &title, const QString &icon, bool disabled, std::function<void()> action,
                       QWidget *parent = nullptr);
};
