#pragma once

#include <QWidget>

// An empty live transcript: "Listening…" over a line saying that the
// transcript appears as people speak.
class TranscriptEmptyState : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char *kTitle = "Listening…";
    static constexpr const char *kBody = "Live transcript will appear here as people speak.";

    explicit TranscriptEmptyState(QWidget *parent = nullptr);
};
