#pragma once

#include <functional>

#include "detail/NotesBanner.h"
#include "model/Meeting.h"

// Above the notes when processing ended without notes: why, and for a meeting
// with a transcript the "Generate notes" button.
class NotesEmptyHint : public NotesBanner
{
    Q_OBJECT

public:
    NotesEmptyHint(const Meeting &meeting, std::function<void()> onRetry, QWidget *parent = nullptr);

    // A transcript holding at least one segment.
    static bool hasTranscript(const Meeting &meeting);
    static QString titleFor(const Meeting &meeting);
    static QString bodyFor(const Meeting &meeting);
};
