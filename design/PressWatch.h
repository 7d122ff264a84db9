#pragma once

#include <QHash>
#include <QObject>

#include <optional>

class QKeyEvent;

// The press a person is making while the application handles it, with the
// time the window system stamped on it when it was made: a click's (or a
// double-click's) press, or a key's. Installed once on the application, it
// sees each press before any widget, shortcut or menu acts on it, and each
// key's release, so it tells a key held down, whose repeats come as presses:
// marked as repeats, as presses with no release between them, or (X11) each
// after a release that carries the same time.
class PressWatch : public QObject
{
    Q_OBJECT

public:
    enum class Device { none, pointer, keyboard };

    struct Press {
        // none: no press is being handled, so the command came from software
        // (an assistive technology's action, a tray menu over D-Bus), or one
        // the window system did not stamp (a synthesized one) is.
        Device device = Device::none;
        quint64 timestamp = 0; // the window system's, in milliseconds
        // A key pressed again while it has not been released since its
        // press before: a repeat of a key held down.
        bool held = false;
    };

    static void install();
    // The press whose events the application is handling right now.
    static Press current();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Key {
        bool down = false;
        quint64 pressedAt = 0;
        std::optional<quint64> releasedAt;
    };

    using QObject::QObject;
    void keyPressed(const QKeyEvent &event);
    void keyReleased(const QKeyEvent &event);
    void handling();

    Press m_press;
    // An input event is being handled: set by each, cleared once the event
    // loop has come back from handling it.
    bool m_handling = false;
    bool m_handledQueued = false;
    QHash<int, Key> m_keys;
};
