#pragma once

#include <QByteArray>
#include <QEasingCurve>
#include <QVariant>

class QObject;
class QPropertyAnimation;

// One animation of the design system: a timing curve and a duration.
struct PLAnimation {
    QEasingCurve curve;
    int durationMs;
};

// The application's shared motion: section toggles, pane changes.
//
//     PLMotion::animate(section, "maximumHeight", expanded ? full : 0, PLMotion::fast());
//
// Tests and screenshot runs call setAnimationsEnabled(false): every animation
// started through here then jumps to its end at once, and effectiveDuration()
// is 0 for code that runs its own QVariantAnimation.
class PLMotion
{
public:
    // Cubic timing curve (0.2, 0.8) (0.2, 1.0): quick start, long settle.
    static const PLAnimation &fast(); // 120 ms
    static const PLAnimation &base(); // 180 ms

    static bool animationsEnabled();
    static void setAnimationsEnabled(bool enabled);
    static int effectiveDuration(const PLAnimation &animation);

    // Animates `property` of `target` to `endValue`; the animation deletes itself
    // when done. With animations off the property is set at once and nullptr is returned.
    static QPropertyAnimation *animate(QObject *target, const QByteArray &property, const QVariant &endValue,
                                       const PLAnimation &animation);
};
