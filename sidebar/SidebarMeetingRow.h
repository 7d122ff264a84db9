#pragma once

#include <QList>
#include <QLocale>
#include <QRectF>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>

#include "model/Meeting.h"
#include "model/MeetingFolder.h"
#include "state/RecordingState.h"

class QPainter;

// The content of one meeting entry in the sidebar, drawn without a widget:
// the status glyph, the title (with a pin mark when pinned), a meta line with
// the start time and the duration (or " · Recording" while it records) and
// the folder's colour dot, and the speaker count at the trailing edge. Depth
// indents it under its folder.
class SidebarMeetingRow
{
public:
    static constexpr qreal kLeading = 12;
    static constexpr qreal kIndentStep = 14;
    static constexpr qreal kTrailing = 12;
    static constexpr qreal kPaddingV = 6;
    static constexpr int kMinimumSpeakerCount = 2;

    // What the row shows of its meeting and of the state around it.
    struct Content {
        Meeting meeting;
        bool isSelected = false;
        int depth = 0;
        bool isActiveRecording = false;
        // Palette index of the meeting's folder dot, when the folder exists.
        std::optional<int> folderColorIndex;
    };

    // The meeting is the one being recorded and recording is under way.
    static bool isActiveRecording(const Meeting &meeting, const std::optional<QUuid> &activeMeetingId,
                                  const RecordingState &state);
    // "9:41 AM", "9:41 AM · 45m", or "9:41 AM · Recording".
    static QString timeText(const Meeting &meeting, bool isActiveRecording, const QTimeZone &zone,
                            const QLocale &locale = QLocale());
    // "59s", "1m", "1h 30m": whole seconds cut toward zero; hours not folded into days.
    static QString durationText(qreal seconds);
    // The colour index of the first folder with the meeting's folderId.
    static std::optional<int> folderColorIndex(const Meeting &meeting, const QList<MeetingFolder> &folders);
    // The speaker count shown, from two on.
    static std::optional<int> shownSpeakerCount(const Meeting &meeting);
    // The title as stored; "Untitled meeting" when empty.
    static QString title(const Meeting &meeting);
    static qreal leadingInset(int depth) { return kLeading + kIndentStep * depth; }

    static qreal height();
    // `phase` drives the recording halo and the spinner (0..1, once a second).
    static void paint(QPainter &painter, const QRectF &rect, const Content &content, const QTimeZone &zone,
                      qreal phase);
};
