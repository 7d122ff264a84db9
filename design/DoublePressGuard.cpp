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
    const bool repeated = m_lastPress.isValid() && m_lastPress.elapsed() < interval;
    // Measured from every press, not only the last that counted: from that
    // one, a held key's repeat would count again once the interval is over.
    m_lastPress.start();
    return repeated;
}

DoublePressGuard &DoublePressGuard::sharedBy(QObject &owner)
{
    for (QObject *child : owner.children())
        if (auto *shared = dynamic_cast<SharedDoublePressGuard *>(child))
            return shared->guard;
    return (new SharedDoublePressGuard(&owner))->guard;
}
