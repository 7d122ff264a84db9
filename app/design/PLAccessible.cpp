#include "app/design/PLAccessible.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace {

constexpr const char *kRole = "plAccessibleRole";
constexpr const char *kChecked = "plAccessibleChecked";
constexpr const char *kValue = "plAccessibleValue";
constexpr const char *kMinimum = "plAccessibleMinimum";
constexpr const char *kMaximum = "plAccessibleMaximum";
constexpr const char *kValueText = "plAccessibleValueText";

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
        if (isCheckableRole(role())) {
            state.checkable = true;
            state.checked = button() && button()->isCheckable() ? button()->isChecked()
                                                                : widget()->property(kChecked).toBool();
        }
        return state;
    }

    QString text(QAccessible::Text t) const override
    {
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
        if (type == QAccessible::ValueInterface && role() == QAccessible::Slider)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (button() && button()->isEnabled())
            names.prepend(isCheckableRole(role()) ? toggleAction() : pressAction());
        return names;
    }

    void doAction(const QString &action) override
    {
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

QAccessibleInterface *roleFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType() || !object->property(kRole).isValid())
        return nullptr;
    return new RoleInterface(static_cast<QWidget *>(object));
}

} // namespace

void PLAccessible::setRole(QWidget *widget, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(kRole, int(role));
    if (auto *button = qobject_cast<QAbstractButton *>(widget); button && isCheckableRole(role)) {
        QObject::connect(button, &QAbstractButton::toggled, button, [button] {
            if (!QAccessible::isActive())
                return;
            QAccessible::State changed;
            changed.checked = true;
            QAccessibleStateChangeEvent event(button, changed);
            QAccessible::updateAccessibility(&event);
        });
    }
}

QAccessible::Role PLAccessible::role(const QWidget *widget)
{
    const QVariant role = widget->property(kRole);
    return role.isValid() ? QAccessible::Role(role.toInt()) : QAccessible::NoRole;
}

void PLAccessible::setChecked(QWidget *widget, bool checked)
{
    const QVariant before = widget->property(kChecked);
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

void PLAccessible::setValue(QWidget *widget, double value, double minimum, double maximum)
{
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
