/*
 * Configures OnbButton as the primary kind, then lets its title and trailing symbol change later.
 */
#include "onboarding/OnbPrimaryButton.h"

OnbPrimaryButton::OnbPrimaryButton(const QString &title, Options options, std::function<void()> action,
                                   QWidget *parent)
    : OnbButton(Kind::primary, title, std::move(action), parent)
{
    setIcons(options.icon, options.trailingIcon);
    setTint(options.tint);
    setEnabled(!options.disabled);
}

void OnbPrimaryButton::setLabel(const QString &title, const QString &trailingIcon)
{
    setText(title);
    setAccessibleName(title);
    // Passes the leading icon back in, because setIcons() sets both sides.
    setIcons(icon(), trailingIcon);
    update();
}
