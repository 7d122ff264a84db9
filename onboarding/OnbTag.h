#pragma once

#include "onboarding/OnbChip.h"

// A small upper-case label beside a title ("REQUIRED", "RECOMMENDED"); the
// tone picks its colours.
class OnbTag : public OnbChip
{
    Q_OBJECT

public:
    enum class Tone { strong, soft, ok, warn };

    OnbTag(const QString &text, Tone tone, QWidget *parent = nullptr);

    Tone tone() const { return m_tone; }
    Colors colors() const override;

private:
    Tone m_tone;
};
