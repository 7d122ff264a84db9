#include "onboarding/OnbKbd.h"

#include "app/design/PLColor.h"
#include "menubar/MenuFont.h"

OnbKbd::OnbKbd(const QString &key, QWidget *parent) : OnbChip(key, MenuFont::mono(10, QFont::DemiBold), parent)
{
}

OnbChip::Colors OnbKbd::colors() const
{
    return {PLColor::ink2(), PLColor::bgElevated(), PLColor::line2()};
}
