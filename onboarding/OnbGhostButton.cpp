/*
 * Fixes the kind to ghost and leaves everything else to OnbButton.
 */
#include "onboarding/OnbGhostButton.h"

OnbGhostButton::OnbGhostButton(const QString &title, std::function<void()> action, QWidget *parent)
    : OnbButton(Kind::ghost, title, std::move(action), parent)
{
}
