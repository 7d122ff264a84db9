/*
 * Holds the shared curve and durations, and starts property animations with them. One process-wide
 * switch is read when an animation starts, so turning it off leaves those already running to
 * finish.
 */
#include "design/PLMotion.h"

#include <QPointF>
#include <QPropertyAnimation>
#include <atomic>

namespace {

// Atomic so that any thread may read or set it; relaxed order is enough because no other data is
// published through the flag.
std::atomic<bool> g_animationsEnabled{true};

QEasingCurve designCurve()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // Two control points, then the end point, which has to be (1, 1) for the curve to finish at
    // full progress.
    curve.addCubicBezierSegment(QPointF(0.2, 0.8), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace

const PLAnimation &PLMotion::fast()
{
    static const PLAnimation animation{designCurve(), 120};
    return animation;
}

const PLAnimation &PLMotion::base()
{
    static const PLAnimation animation{designCurve(), 180};
    return animation;
}

bool PLMotion::animationsEnabled()
{
    return g_animationsEnabled.load(std::memory_order_relaxed);
}

void PLMotion::setAnimationsEnabled(bool enabled)
{
    g_animationsEnabled.store(enabled, std::memory_order_relaxed);
}

int PLMotion::effectiveDuration(const PLAnimation &animation)
{
    return animationsEnabled() ? animation.durationMs : 0;
}

QPropertyAnimation *PLMotion::animate(QObject *target, const QByteArray &property, const QVariant &endValue,
                                      const PLAnimation &animation)
{
    if (!animationsEnabled()) {
        target->setProperty(property.constData(), endValue);
        return nullptr;
    }
    // No start value is set, so it starts from the property's current value. The target is also
    // the parent, so the animation cannot outlive it.
    auto *running = new QPropertyAnimation(target, property, target);
    running->setEasingCurve(animation.curve);
    running->setDuration(animation.durationMs);
    running->setEndValue(endValue);
    running->start(QAbstractAnimation::DeleteWhenStopped);
    return running;
}
