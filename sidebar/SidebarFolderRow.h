#pragma once

#include <QRectF>

#include "model/MeetingFolder.h"

class QPainter;

// One folder of the sidebar's folder tree, drawn without a widget: the
// chevron (clear but keeping its room when the folder holds nothing, turned
// down while expanded), the colour badge with the folder glyph, the name on
// one line and the number of meetings in and below the folder. Hovered it
// takes bgHover; as a drop target accentSoft with a 2 pt accent border.
class SidebarFolderRow
{
public:
    static constexpr qreal kLeading = 8;
    static constexpr qreal kIndentStep = 14;
    static constexpr qreal kTrailing = 12;
    static constexpr qreal kPaddingV = 6;
    static constexpr qreal kRadius = 6;

    struct Content {
        MeetingFolder folder;
        int depth = 0;
        bool hasContents = false;
        bool isExpanded = false;
        int meetingCount = 0;
    };

    struct Look {
        bool hovering = false;
        // 0 to 1 while the drop-target highlight fades in or out.
        qreal dropTarget = 0;
    };

    static qreal leadingInset(int depth) { return kLeading + kIndentStep * depth; }
    static qreal height();
    static void paint(QPainter &painter, const QRectF &rect, const Content &content, const Look &look);
};
