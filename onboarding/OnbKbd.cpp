/*
 * Gives OnbChip a demi-bold monospaced font of size 10 and a palette looked up on each call.
 */
#include "onboarding/OnbKbd.h"

#include "design/MenuFont.h"
#include "design/PLColor.h"

OnbKbd::OnbKbd(const QString &key, QWidget *parent) : OnbChip(key, MenuFont::mono(10, QFont::DemiBold), parent)
{
}

OnbChip::Colors OnbKbd::colors() const
{
    return {PLColor::ink2(), PLColor::bgElevated(), PLColor::line2()};
}
