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
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    if (m_lastCounted.isValid() && m_lastCounted.elapsed() < interval)
        return true;
    m_lastCounted.start();
    return false;
}

DoublePressGuard &DoublePressGuard::sharedBy(QObject &owner)
{
    for (QObject *child : owner.children())
        if (auto *shared = dynamic_cast<SharedDoublePressGuard *>(child))
            return shared->guard;
    return (new SharedDoublePressGuard(&owner))->guard;
}
