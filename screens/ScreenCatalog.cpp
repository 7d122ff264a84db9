/*
 * Collects the screen states that registrations hand over and gives them out as one list.
 */
#include "screens/ScreenCatalog.h"

namespace {
QList<ScreenState> &registry()
{
    // Built on the first call, so a registration in another source file can run first, whatever
    // the order of static initialisation.
    static QList<ScreenState> states;
    return states;
}
} // namespace

void ScreenCatalog::add(ScreenState state) { registry().append(std::move(state)); }

const QList<ScreenState> &ScreenCatalog::all() { return registry(); }

ScreenRegistration::ScreenRegistration(QString screen, QString state, QSize size,
                                       std::function<QWidget *(ScreenStage &)> make,
                                       std::function<QWidget *(QWidget *, ScreenStage &)> prepare)
{
    ScreenCatalog::add({std::move(screen), std::move(state), size, std::move(make), std::move(prepare)});
}
