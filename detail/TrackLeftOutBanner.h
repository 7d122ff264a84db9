#pragma once

#include "detail/NotesBanner.h"

// Above the notes of a transcribed meeting whose transcript lacks a track
// (one that could not be read, such as the empty system-audio file a crash
// leaves): says so, with the reason noted when the track was left out.
class TrackLeftOutBanner : public NotesBanner
{
    Q_OBJECT

public:
    explicit TrackLeftOutBanner(const QString &reason, QWidget *parent = nullptr);

    static constexpr const char *kTitle = "Part of this recording is not in the transcript.";
};
