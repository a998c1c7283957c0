/*
 * Gives sliders and progress bars a worded value for assistive technology in place of the bare
 * number. setAccessibleValueText stores a formatter in a child object of the control, and a
 * factory installed on first use makes a ValueTextAccessible for controls that have such a child.
 * That interface looks up the formatter and the control's numbers at each request, so nothing in
 * it goes stale. decibels and percent produce wordings in Spanish number format.
 */
#include "platform/accessiblevalue.h"

#include <QAbstractSlider>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QLocale>
#include <QProgressBar>

#include <cmath>

namespace {

// Rides on the control as a child, so the text lives exactly as long as the control.
class ValueTextHolder : public QObject {
public:
    ValueTextHolder(QWidget* control, AccessibleValueText text)
        : QObject(control)
        , text(std::move(text))
    {
        setObjectName(QStringLiteral("travolenAccessibleValueText"));
    }

    AccessibleValueText text;
};

ValueTextHolder* holderOf(QObject* control)
{
    // ValueTextHolder has no Q_OBJECT of its own, so the name, not the type, tells it from other
    // children. It must equal the name set in the constructor, and no other direct child may bear
    // it.
    return control->findChild<ValueTextHolder*>(QStringLiteral("travolenAccessibleValueText"),
                                                Qt::FindDirectChildrenOnly);
}

struct Reading {
    int value = 0;
    int minimum = 0;
    int maximum = 0;
};

// A control that is neither a slider nor a progress bar reads as all zeros.
Reading readingOf(const QWidget* control)
{
    if (const auto* slider = qobject_cast<const QAbstractSlider*>(control))
        return {slider->value(), slider->minimum(), slider->maximum()};
    if (const auto* bar = qobject_cast<const QProgressBar*>(control))
        return {bar->value(), bar->minimum(), bar->maximum()};
    return {};
}

class ValueTextAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    ValueTextAccessible(QWidget* control, QAccessible::Role role)
        : QAccessibleWidget(control, role)
    {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Without this answer Qt would not find the value methods below. The cast matters because
        // the result travels as void*: with two base classes, the value part lies at another
        // address than the object itself.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value) {
            const ValueTextHolder* holder = holderOf(widget());
            const Reading r = readingOf(widget());
            // An empty formatter falls through to Qt's own text.
            if (holder && holder->text)
                return holder->text(r.value, r.minimum, r.maximum);
        }
        return QAccessibleWidget::text(kind);
    }

    QVariant currentValue() const override { return readingOf(widget()).value; }
    QVariant maximumValue() const override { return readingOf(widget()).maximum; }
    QVariant minimumValue() const override { return readingOf(widget()).minimum; }
    QVariant minimumStepSize() const override
    {
        if (const auto* slider = qobject_cast<const QAbstractSlider*>(widget()))
            return slider->singleStep();
        return 0;
    }
    // QAbstractSlider::setValue keeps the number within the slider's range, so no check is needed
    // here.
    void setCurrentValue(const QVariant& value) override
    {
        // Only what a user may move is moved: a progress bar tells, it is not set from outside.
        if (auto* slider = qobject_cast<QAbstractSlider*>(widget()); slider && slider->isEnabled())
            slider->setValue(value.toInt());
    }
};

QAccessibleInterface* valueTextFactory(const QString&, QObject* object)
{
    // Qt offers the factory other objects too; null for those without a holder leaves them to Qt's
    // usual interfaces.
    auto* control = qobject_cast<QWidget*>(object);
    if (!control || !holderOf(control))
        return nullptr;
    if (qobject_cast<QAbstractSlider*>(control))
        return new ValueTextAccessible(control, QAccessible::Slider);
    if (qobject_cast<QProgressBar*>(control))
        return new ValueTextAccessible(control, QAccessible::ProgressBar);
    return nullptr;
}

void attach(QWidget* control, AccessibleValueText text)
{
    // A static local is initialised once, so the factory is installed a single time however many
    // controls get a text.
    static const bool installed = [] {
        QAccessible::installFactory(valueTextFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // The old holder goes first, or holderOf could still find it and its former text. Deleting
    // null does nothing, which covers a control's first text.
    delete holderOf(control);
    new ValueTextHolder(control, std::move(text));
    // An interface made for the control before it had its text (a name set in its form announces
    // itself) is cached by Qt; it is let go, so the next one is made with the text.
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(control);
    // A ValueTextAccessible can stay, since it looks up the holder at each request and so finds
    // the new text.
    if (access && !dynamic_cast<ValueTextAccessible*>(access))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(access));
}

}  // namespace

void setAccessibleValueText(QAbstractSlider* slider, AccessibleValueText text)
{
    attach(slider, std::move(text));
}

void setAccessibleValueText(QProgressBar* bar, AccessibleValueText text)
{
    attach(bar, std::move(text));
}

namespace accessiblevalue {

QString decibels(int hundredths)
{
    const QLocale spanish(QLocale::Spanish, QLocale::Spain);
    // Whole decibels get no decimals, others one: 600 gives "6 dB" and 1050 gives "10,5 dB".
    return spanish.toString(hundredths / 100.0, 'f', hundredths % 100 == 0 ? 0 : 1) + QStringLiteral(" dB");
}

QString percent(int value, int minimum, int maximum)
{
    const QLocale spanish(QLocale::Spanish, QLocale::Spain);
    const int span = maximum - minimum;
    // An empty or reversed range gives 0 rather than a division by zero, and a value outside the
    // range counts as its nearest end. For 30 in 20 to 60, span is 40 and the share 100.0 * 10 /
    // 40, so "25 %". The 100.0 keeps the division from dropping the fraction before lround.
    const int share = span > 0 ? int(std::lround(100.0 * std::clamp(value - minimum, 0, span) / span)) : 0;
    return spanish.toString(share) + QStringLiteral(" %");
}

}  // namespace accessiblevalue
