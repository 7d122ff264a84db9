/*
 * Passes title and action to OnbButton as the secondary kind, with a leading icon and no trailing
 * one.
 */
#include "onboarding/OnbSecondaryButton.h"

OnbSecondaryButton::OnbSecondaryButton(const QString &title, const QString &icon, bool disabled,
                                       std::function<void()> action, QWidget *parent)
    : OnbButton(Kind::secondary, title, std::move(action), parent)
{
    setIcons(icon, {});
    setEnabled(!disabled);
}
