#pragma once

#include <functional>
#include <optional>

#include "detail/NotesBanner.h"
#include "model/Meeting.h"

// Above the notes when notes generation failed or could not run: the reason
// stored on the meeting and "Try Again".
class InsightsBanner : public NotesBanner
{
    Q_OBJECT

public:
    InsightsBanner(const Meeting &meeting, std::function<void()> onRetry, QWidget *parent = nullptr);

    static QString titleFor(const Meeting &meeting);
    // The stored error word for word; none when it is missing or empty.
    static std::optional<QString> bodyFor(const Meeting &meeting);
};
