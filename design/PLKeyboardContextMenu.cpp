/*
 * Turns two key presses into a context menu event, using an event filter on the application object
 * that sees them before the widgets do. The filter consumes the key press and sends the request in
 * its place.
 */
#include "design/PLKeyboardContextMenu.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

void PLKeyboardContextMenu::install()
{
    // The application owns the filter, so this pointer turns null when the application goes and a
    // later one can install its own.
    static QPointer<PLKeyboardContextMenu> installed;
    if (installed || !qApp)
        return;
    installed = new PLKeyboardContextMenu(qApp);
    qApp->installEventFilter(installed);
}

bool PLKeyboardContextMenu::eventFilter(QObject *watched, QEvent *event)
{
    // Key presses also pass through window objects, which are not widgets; this test makes the
    // cast to QWidget below valid.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const bool asks = (key->key() == Qt::Key_Menu && modifiers == Qt::NoModifier)
        || (key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
    if (!asks)
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    // Where a text caret is, the menu opens at it; elsewhere at the middle.
    const QRect caret = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const QPoint at = caret.isValid() ? caret.center() : widget->rect().center();
    QContextMenuEvent request(QContextMenuEvent::Keyboard, at, widget->mapToGlobal(at), modifiers);
    QApplication::sendEvent(widget, &request);
    return true;
}
