/*
 * Gives FlatButton its interface for assistive technology. A factory registered with Qt wraps each
 * FlatButton it is asked about in a FlatButtonAccessible, which reads name, description and state
 * from the live button on every query. Press and toggle actions are sent to the button as key
 * events, so its own key handlers do the reporting.
 */
#include "platform/flatbuttonaccessible.h"

#include "platform/flatbutton.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>

namespace {

QString withoutAmpersands(QString text)
{
    // "&&" stands for a literal ampersand; a single one only marks the access key.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    // With the doubled ones set aside as \x01, "A && &B" is now "A \x01 &B"; removing the single
    // one and restoring the other gives "A & B".
    text.remove(u'&');
    text.replace(QChar(1), u'&');
    return text;
}

class FlatButtonAccessible : public QAccessibleWidget {
public:
    explicit FlatButtonAccessible(FlatButton* button)
        : QAccessibleWidget(button, QAccessible::Button)
    {}

    FlatButton* button() const { return static_cast<FlatButton*>(widget()); }

    QString text(QAccessible::Text kind) const override
    {
        const FlatButton* b = button();
        switch (kind) {
        case QAccessible::Name:
            if (!b->accessibleName().isEmpty())
                return b->accessibleName();
            if (!b->toolTip().isEmpty())
                return b->toolTip();
            return withoutAmpersands(b->text());
        case QAccessible::Description:
            // The caption a sighted user reads, when the name is something else.
            if (!b->accessibleDescription().isEmpty())
                return b->accessibleDescription();
            // Keeps the same words from being given twice: with tooltip "Open file" and caption
            // "&Open" the description is "Open", but with no tooltip or accessible name the
            // caption is already the name and this stays empty.
            if (withoutAmpersands(b->text()) != text(QAccessible::Name))
                return withoutAmpersands(b->text());
            return QString();
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const FlatButton* b = button();
        // For a toggle the latch is its value, so it is told as checked; in the other styles a
        // latched button counts as pressed.
        if (b->reportStyle() == FlatButton::ReportStyle::Toggle) {
            s.checkable = true;
            s.checked = b->latched();
        } else {
            s.pressed = b->isDown() || b->latched();
        }
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names{button()->reportStyle() == FlatButton::ReportStyle::Toggle ? toggleAction() : pressAction()};
        names << QAccessibleWidget::actionNames();
        return names;
    }

    void doAction(const QString& action) override
    {
        if ((action != pressAction() && action != toggleAction()) || !button()->isEnabled()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        // Pressed the way the keyboard presses it, so the button reports exactly as for Space.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        // Both events are needed: the button acts on the release, and only if it saw the press
        // before. sendEvent returns after delivery, so the events can live on the stack.
        QCoreApplication::sendEvent(button(), &press);
        QCoreApplication::sendEvent(button(), &release);
    }

    QStringList keyBindingsForAction(const QString& action) const override
    {
        if (action == pressAction() || action == toggleAction())
            return {QStringLiteral("Space")};
        return QAccessibleWidget::keyBindingsForAction(action);
    }
};

QAccessibleInterface* flatButtonFactory(const QString& className, QObject* object)
{
    // Qt also asks with the names of base classes, so a subclass of FlatButton can be served here
    // too. A null result lets Qt go on looking.
    if (className == QLatin1String("FlatButton"))
        if (auto* button = qobject_cast<FlatButton*>(object))
            return new FlatButtonAccessible(button);
    return nullptr;
}

}  // namespace

void installFlatButtonAccessibility()
{
    // The initialiser of a local static runs once, however many FlatButton constructors call this.
    static const bool installed = [] {
        QAccessible::installFactory(flatButtonFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
