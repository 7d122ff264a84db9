#include "design/DoublePressGuard.h"

#include <QGuiApplication>
#include <QObject>
#include <QStyleHints>

namespace {

// Keeps an owner's shared guard among its children, so it lives as long as
// the owner.
class SharedDoublePressGuard : public QObject
{
public:
    using QObject::QObject;
    DoublePressGuard guard;
};

} // namespace

bool DoublePressGuard::repeated()
{
    const qint64 interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const PressWatch::Press press = PressWatch::current();
    bool repeated = false;
    if (press.held)
        repeated = true;
    else if (press.device != PressWatch::Device::none && press.device == m_last.device)
        repeated = press.timestamp >= m_last.timestamp && press.timestamp - m_last.timestamp < quint64(interval);
    else
        repeated = m_lastHandled.isValid() && m_lastHandled.elapsed() < interval;
    // Measured from every press, not only the last that counted: from that
    // one, the second click of a triple-click would count.
    m_last = press;
    m_lastHandled.start();
    return repeated;
}

DoublePressGuard &DoublePressGuard::sharedBy(QObject &owner)
{
    for (QObject *child : owner.children())
        if (auto *shared = dynamic_cast<SharedDoublePressGuard *>(child))
            return shared->guard;
    return (new SharedDoublePressGuard(&owner))->guard;
}
