#pragma once

#include "onboarding/OnbChip.h"

// A keycap in a step's text ("Ctrl", "R").
class OnbKbd : public OnbChip
{
    Q_OBJECT

public:
    explicit OnbKbd(const QString &key, QWidget *parent = nullptr);
    Colors colors() const override;
};
