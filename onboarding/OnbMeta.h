#pragma once

#include "design/MenuLabel.h"

// A small monospaced note in ink3Text (a path, a size).
class OnbMeta : public MenuLabel
{
    Q_OBJECT

public:
    explicit OnbMeta(const QString &text, QWidget *parent = nullptr);
};
