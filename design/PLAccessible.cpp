/*
 * Describes widgets to assistive technology through dynamic properties stored on the widgets
 * themselves. The setters write a property and, while accessibility is active, send the matching
 * event; RoleInterface keeps no copy and reads the properties whenever it is asked. setRole()
 * comes first, because roleFactory() makes a RoleInterface just for widgets that carry the role
 * property. A second factory, installed separately by listPopupWindows(), replaces the
 * application's own interface.
 */
#include "design/PLAccessible.h"

#include <QAbstractButton>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QWindow>
#include <QVariant>
#include <QWidget>

namespace {

// The setters and RoleInterface share these names. A property that was never set reads as an
// invalid QVariant, which tells "not set" apart from false or 0.
constexpr const char *kRole = "plAccessibleRole";
constexpr const char *kChecked = "plAccessibleChecked";
constexpr const char *kUnavailable = "plAccessibleUnavailable";
constexpr const char *kValue = "plAccessibleValue";
constexpr const char *kMinimum = "plAccessibleMinimum";
constexpr const char *kMaximum = "plAccessibleMaximum";
constexpr const char *kValueText = "plAccessibleValueText";

// Decides both whether a state reports checkable and whether a button offers toggle or press.
bool isCheckableRole(QAccessible::Role role)
{
    return role == QAccessible::RadioButton || role == QAccessible::CheckBox
        || role == QAccessible::PageTab;
}

class RoleInterface : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit RoleInterface(QWidget *widget) : QAccessibleWidget(widget) {}

    // Read each time: a widget may change what it is (a pill given a menu).
    QAccessible::Role role() const override { return QAccessible::Role(widget()->property(kRole).toInt()); }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // Changes the reported state alone; the widget stays enabled and focusable as it was.
        if (widget()->property(kUnavailable).toBool())
            state.disabled = true;
        if (isCheckableRole(role())) {
            state.checkable = true;
            // A checkable button's own state wins; the property set by setChecked() counts for
            // other widgets and for buttons that are not checkable.
            state.checked = button() && button()->isCheckable() ? button()->isChecked()
                                                                : widget()->property(kChecked).toBool();
        }
        return state;
    }

    QString text(QAccessible::Text t) const override
    {
        // A value text wins over the number, so a slider at 724 can be read out as "12:04".
        // Without one, a slider gives its plain number and other roles fall through to Qt's
        // answer.
        if (t == QAccessible::Value) {
            const QVariant text = widget()->property(kValueText);
            if (text.isValid())
                return text.toString();
            if (role() == QAccessible::Slider)
                return QString::number(currentValue().toDouble());
        }
        return QAccessibleWidget::text(t);
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the caller treats the void pointer as a QAccessibleValueInterface, and
        // with two base classes that part need not start at the same address as `this`. Other
        // roles do not offer a value.
        if (type == QAccessible::ValueInterface && role() == QAccessible::Slider)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        // The button's action goes in front of the ones Qt already lists; a disabled button offers
        // none.
        if (button() && button()->isEnabled())
            names.prepend(isCheckableRole(role()) ? toggleAction() : pressAction());
        return names;
    }

    void doAction(const QString &action) override
    {
        // Either name clicks, whatever the role is now, so a client still holding the name from
        // before a role change is served.
        if (button() && button()->isEnabled() && (action == pressAction() || action == toggleAction()))
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }

    QVariant currentValue() const override { return widget()->property(kValue); }
    void setCurrentValue(const QVariant &) override {} // moved with the keys, not set from outside
    QVariant maximumValue() const override { return widget()->property(kMaximum); }
    QVariant minimumValue() const override { return widget()->property(kMinimum); }
    QVariant minimumStepSize() const override { return 1; }

private:
    QAbstractButton *button() const { return qobject_cast<QAbstractButton *>(widget()); }
};

// The application's windows for a screen reader: Qt leaves out popups, so
// the tray panel, menus and popovers (a rename field) could be found only
// through focus events. An open popup is listed like any window.
class ApplicationInterface : public QAccessibleApplication
{
public:
    // The count, the index and the child come from the same list, built anew on each call, so they
    // agree as long as no window opens or closes in between.
    int childCount() const override { return int(windows().size()); }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // The list holds the objects behind the windows' accessible roots, so the child is
        // compared by its object; an unknown one gives -1.
        return child ? int(windows().indexOf(child->object())) : -1;
    }

    QAccessibleInterface *child(int index) const override
    {
        const QObjectList list = windows();
        return index >= 0 && index < list.size() ? QAccessible::queryAccessibleInterface(list.at(index)) : nullptr;
    }

private:
    static QObjectList windows()
    {
        QObjectList list;
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            // A popup that was closed but kept for reuse is left out until it shows again. Other
            // kinds of window stay listed even while hidden.
            if (window->type() == Qt::Desktop || (window->type() == Qt::Popup && !window->isVisible()))
                continue;
            // A window may have no accessible root, or a root without an object; neither could be
            // looked up again in child().
            if (QAccessibleInterface *root = window->accessibleRoot(); root && root->object())
                list.append(root->object());
        }
        return list;
    }
};

QAccessibleInterface *applicationFactory(const QString &, QObject *object)
{
    // Returning nullptr lets Qt go on to its other factories for this object.
    return object && object == QCoreApplication::instance() ? new ApplicationInterface : nullptr;
}

QAccessibleInterface *roleFactory(const QString &, QObject *object)
{
    // The widget check is what makes the static_cast below valid; a widget without a role keeps
    // Qt's usual interface.
    if (!object || !object->isWidgetType() || !object->property(kRole).isValid())
        return nullptr;
    return new RoleInterface(static_cast<QWidget *>(object));
}

} // namespace

void PLAccessible::setRole(QWidget *widget, QAccessible::Role role)
{
    // The static's initializer runs on the first call alone, so the factory is installed once for
    // all widgets.
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Has to precede the query below, since roleFactory() declines a widget without this property.
    widget->setProperty(kRole, int(role));
    // Qt makes and keeps a widget's interface as soon as anything is said
    // about it (setAccessibleName sends an event): one made before the role
    // was known is dropped, so the next question gets the role's.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(widget);
        made && !dynamic_cast<RoleInterface *>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    // A button changes its checked state by itself, so its toggled signal is what announces it;
    // other widgets announce theirs through setChecked().
    if (auto *button = qobject_cast<QAbstractButton *>(widget); button && isCheckableRole(role)) {
        QObject::connect(button, &QAbstractButton::toggled, button, [button] {
            if (!QAccessible::isActive())
                return;
            QAccessible::State changed;
            // In a change event the flag says which state changed, not its new value, so it is
            // true for unchecking as well; the reader then asks state().
            changed.checked = true;
            QAccessibleStateChangeEvent event(button, changed);
            QAccessible::updateAccessibility(&event);
        });
    }
}

void PLAccessible::listPopupWindows()
{
    static const bool installed = [] {
        QAccessible::installFactory(applicationFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

QAccessible::Role PLAccessible::role(const QWidget *widget)
{
    const QVariant role = widget->property(kRole);
    return role.isValid() ? QAccessible::Role(role.toInt()) : QAccessible::NoRole;
}

void PLAccessible::setChecked(QWidget *widget, bool checked)
{
    const QVariant before = widget->property(kChecked);
    // The first call stores even false, but sends no event further down: an initial state is not a
    // change.
    if (before.isValid() && before.toBool() == checked)
        return;
    widget->setProperty(kChecked, checked);
    if (before.isValid() && QAccessible::isActive()) {
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(widget, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void PLAccessible::setUnavailable(QWidget *widget, bool unavailable)
{
    // A property never set reads as false, so a first call with false does nothing.
    if (widget->property(kUnavailable).toBool() == unavailable)
        return;
    widget->setProperty(kUnavailable, unavailable);
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.disabled = true;
        QAccessibleStateChangeEvent event(widget, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void PLAccessible::setValue(QWidget *widget, double value, double minimum, double maximum)
{
    // The range is stored before the early return: going from (30, 0, 60) to (30, 0, 90) updates
    // the maximum, although no event follows because the position is the same.
    widget->setProperty(kMinimum, minimum);
    widget->setProperty(kMaximum, maximum);
    if (widget->property(kValue) == QVariant(value))
        return;
    widget->setProperty(kValue, value);
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(widget, value);
        QAccessible::updateAccessibility(&event);
    }
}

void PLAccessible::setValueText(QWidget *widget, const QString &text)
{
    if (widget->property(kValueText) == QVariant(text))
        return;
    widget->setProperty(kValueText, text);
    widget->setAccessibleDescription(text); // what screen readers read out after the name
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(widget, text);
        QAccessible::updateAccessibility(&event);
    }
}
