#pragma once

#include "design/MenuLabel.h"

// One line in place of the transcript (why there is none, or no match), in
// 12 pt ink4 (its text shade) with 16 pt above it. The text is shown as given.
class TranscriptPlaceholder : public MenuLabel
{
    Q_OBJECT

public:
    static constexpr int kTopPadding = 16;

    explicit TranscriptPlaceholder(const QString &text, QWidget *parent = nullptr);
};
