#pragma once

#include <QFont>

// The type of the tray panel, which the meeting page and the onboarding
// use too: the interface font and the monospaced font at fixed sizes in
// points (1 pt = 1 logical pixel), with optional letter tracking.
class MenuFont
{
public:
    static QFont system(qreal size, QFont::Weight weight = QFont::Normal, qreal tracking = 0);
    static QFont mono(qreal size, QFont::Weight weight = QFont::Normal);
};
