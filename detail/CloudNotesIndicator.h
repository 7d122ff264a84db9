#pragma once

#include "detail/NotesBanner.h"

// A quiet line above the notes saying which cloud engine wrote them.
class CloudNotesIndicator : public NotesBanner
{
    Q_OBJECT

public:
    explicit CloudNotesIndicator(const QString &providerName, QWidget *parent = nullptr);

    static QString textFor(const QString &providerName);
};
