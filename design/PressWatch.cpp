#include "design/PressWatch.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

namespace {

QPointer<PressWatch> &installed()
{
    static QPointer<PressWatch> watch;
    return watch;
}

// The longest a desktop lets its keys wait before their first repeat (the
// common ones offer at most 2 s). A key that seems still down for longer
// than that without a repeat had its release go to another application
// while that had the keyboard; its next press is a new one.
constexpr quint64 kLongestRepeatDelayMs = 2000;

} // namespace

void PressWatch::install()
{
    if (installed() || !QCoreApplication::instance())
        return;
    installed() = new PressWatch(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(installed());
}

PressWatch::Press PressWatch::current()
{
    const PressWatch *watch = installed();
    return watch && watch->m_handling ? watch->m_press : Press{};
}

bool PressWatch::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const quint64 at = static_cast<QMouseEvent *>(event)->timestamp();
        m_press = at ? Press{Device::pointer, at, false} : Press{};
        handling();
        break;
    }
    case QEvent::MouseButtonRelease:
        handling();
        break;
    // A shortcut acts on the override event that comes before the press;
    // a press no shortcut takes comes after it, as the same press.
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
        keyPressed(*static_cast<QKeyEvent *>(event));
        handling();
        break;
    case QEvent::KeyRelease:
        keyReleased(*static_cast<QKeyEvent *>(event));
        handling();
        break;
    default:
        break;
    }
    return false;
}

void PressWatch::keyPressed(const QKeyEvent &event)
{
    const quint64 at = event.timestamp();
    // The window system stamps every press it hands over; one without a
    // time was made by software, and only its own mark says it repeats.
    if (!at) {
        m_press = {Device::none, 0, event.isAutoRepeat()};
        return;
    }
    Key &key = m_keys[event.key()];
    if (key.down && key.pressedAt == at)
        return; // the press seen again: by another receiver, or after its override
    const bool stillDown = key.down && at >= key.pressedAt && at - key.pressedAt <= kLongestRepeatDelayMs;
    const bool releasedToRepeat = key.releasedAt == at;
    m_press = {Device::keyboard, at, event.isAutoRepeat() || stillDown || releasedToRepeat};
    key.down = true;
    key.pressedAt = at;
}

void PressWatch::keyReleased(const QKeyEvent &event)
{
    // A repeat's release, where the window system marks it: the key is still down.
    if (event.isAutoRepeat() || !event.timestamp())
        return;
    Key &key = m_keys[event.key()];
    key.down = false;
    key.releasedAt = event.timestamp();
}

void PressWatch::handling()
{
    m_handling = true;
    if (m_handledQueued)
        return;
    m_handledQueued = true;
    // Runs once the event loop is back from the event: a command that comes
    // after that came from software, not from this press.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_handling = false;
            m_handledQueued = false;
        },
        Qt::QueuedConnection);
}
