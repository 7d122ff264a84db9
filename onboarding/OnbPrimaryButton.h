#pragma once

#include "onboarding/OnbButton.h"

// The step's main action ("Continue", "Let's set it up"), on a tint of the
// caller's choice.
class OnbPrimaryButton : public OnbButton
{
    Q_OBJECT

public:
    struct Options {
        QString icon;         // symbol before the title, or empty
        QString trailingIcon; // symbol after the title, or empty
        bool disabled = false;
        PLColorToken tint = PLColorToken::ink1;
    };

    OnbPrimaryButton(const QString &title, Options options, std::function<void()> action, QWidget *parent = nullptr);

    void setDisabled(bool disabled) { setEnabled(!disabled); }
    // A new title and trailing symbol for a button whose action stays (one
    // button that reads "Download & continue", then "Continue").
    void setLabel(const QString &title, const QString &trailingIcon);
};
