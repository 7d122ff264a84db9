#pragma once

#include <QAccessible>
#include <QString>

class QWidget;

// What a hand-drawn control is to a screen reader: the role it looks like
// (a card drawn as a radio choice, a bar you drag as a slider, a painted
// text), its checked state and its live value. Qt knows these only for its
// own widget classes; a widget given a role here is shown with it, with the
// name it has (accessibleName) and, for a button, Qt's press action.
//
//     PLAccessible::setRole(card, QAccessible::RadioButton);
//     PLAccessible::setChecked(card, selected);               // on every change
//     PLAccessible::setUnavailable(card, !canRun);
//     PLAccessible::setRole(scrubber, QAccessible::Slider);
//     PLAccessible::setValue(scrubber, seconds, 0, duration);
//     PLAccessible::setValueText(timeLabel, QStringLiteral("12:04"));
//
// A role is set in the constructor and may change later (a pill given a
// menu); an interface Qt made for the widget before is replaced.
class PLAccessible
{
public:
    static void setRole(QWidget *widget, QAccessible::Role role);
    static QAccessible::Role role(const QWidget *widget);

    // Radio buttons, check boxes and page tabs: checkable, and checked or not.
    static void setChecked(QWidget *widget, bool checked);
    // A choice shown but not open to take (a dimmed card): read out as
    // unavailable while it stays reachable, so its reason can be heard.
    static void setUnavailable(QWidget *widget, bool unavailable);
    // A slider's position and range.
    static void setValue(QWidget *widget, double value, double minimum, double maximum);
    // Lists open popups (menus, the tray panel, popovers) among the
    // application's windows, where Qt leaves them out. Once, before the
    // accessibility bus first asks for the application.
    static void listPopupWindows();

    // The value as read out (a time shown, a level): the widget's value text
    // and its description.
    static void setValueText(QWidget *widget, const QString &text);
};
