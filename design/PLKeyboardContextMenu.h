#pragma once

#include <QObject>

// The keyboard's way to a context menu: the Menu key and Shift+F10 ask the
// widget that has the focus for its context menu, as a right click asks the
// widget under the pointer (the widget places a keyboard-asked menu by its
// current item). Installed once on the application; widgets without a
// context menu pass the request up to their parents as for a right click.
class PLKeyboardContextMenu : public QObject
{
    Q_OBJECT

public:
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
