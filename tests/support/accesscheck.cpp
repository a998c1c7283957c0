/*
 * Walks a window's accessibility tree to compare what its elements report with what their widgets
 * should report, and separately follows the Tab key through the window. problems() asks Qt for the
 * window's interface, then walk() goes down through the children, carrying one list of findings
 * and one table of controls already met. For a widget, walk() takes the role to compare from
 * expectedRole(), and describe() gives the path that opens each message. tabStops() reads widget
 * properties while tabChain() sends key events, so a test can hold one list against the other.
 */
#include "accesscheck.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDial>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>

namespace accesscheck {

namespace {

// Builds a path such as "window/frame/button" by putting the names of the parent widgets in front.
// A widget without an object name is shown by its class name.
QString describe(QAccessibleInterface* iface)
{
    QObject* object = iface->object();
    // Entries of lists and tables can have an interface but no QObject; walk() adds the parent's
    // path to the message for those.
    if (!object)
        return QStringLiteral("(entry)");
    QString path =
        object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className()) : object->objectName();
    for (QObject* up = object->parent(); up && up->isWidgetType(); up = up->parent()) {
        // Unnamed parents and Qt's own inner widgets, whose names start with "qt_", would only
        // lengthen the path, so they are left out.
        if (!up->objectName().isEmpty() && !up->objectName().startsWith(QLatin1String("qt_")))
            path = up->objectName() + u'/' + path;
        // The window's own name has been added by now; stopping here keeps a dialog's parent
        // window out of the path.
        if (static_cast<QWidget*>(up)->isWindow())
            break;
    }
    return path;
}

// Widgets that a user reads or works: these need a name. Containers, separators and empty text do not.
bool needsName(QAccessibleInterface* iface, const QWidget* widget)
{
    switch (iface->role()) {
    case QAccessible::StaticText:
        return false;  // a label is named by its own text, which may be empty until there is news
    case QAccessible::Client:
    case QAccessible::Pane:
    case QAccessible::Separator:
    case QAccessible::Border:
    case QAccessible::Grouping:
    case QAccessible::StatusBar:
    case QAccessible::MenuBar:
    case QAccessible::ScrollBar:
        // A container needs a name only if it takes the focus itself. One with a focus proxy
        // passes the focus on, so the proxy is the one to be announced.
        return widget->focusPolicy() != Qt::NoFocus && !widget->focusProxy();
    default:
        return true;
    }
}

// Controls already met, by role and name: two controls of one kind under one name cannot be told apart
// by ear (an unnamed control inside a frame, for instance, takes the frame's title).
using Seen = QHash<QPair<int, QString>, QString>;

// Checks one element and then its children, depth first. Findings are appended to out, so one
// element can add several lines; the depth limit ends the descent even if the tree leads back into
// itself.
void walk(QAccessibleInterface* iface, QStringList& out, Seen& seen, int depth)
{
    if (!iface || !iface->isValid() || depth > 50)
        return;
    // Null for entries without a widget of their own; those go to the branch at the end, which
    // looks only at their text.
    QWidget* widget = qobject_cast<QWidget*>(iface->object());
    const QString where = describe(iface);

    if (widget) {
        // NoRole means there is no fixed expectation. Such a widget is reported only if it takes
        // the focus while giving a role that says nothing about its use.
        const QAccessible::Role wanted = expectedRole(widget);
        if (wanted != QAccessible::NoRole && iface->role() != wanted)
            out << QStringLiteral("%1: role %2, expected %3").arg(where).arg(iface->role()).arg(wanted);
        else if (wanted == QAccessible::NoRole && widget->focusPolicy() != Qt::NoFocus && !widget->focusProxy()
                 && (iface->role() == QAccessible::Client || iface->role() == QAccessible::NoRole))
            out << QStringLiteral("%1: takes the focus but has no control role").arg(where);
        const QString name = iface->text(QAccessible::Name).trimmed();
        if (needsName(iface, widget) && name.isEmpty())
            out << QStringLiteral("%1: no name (role %2)").arg(where).arg(iface->role());
        // An option list is named after its shown entry here; its label tells it apart.
        if (!name.isEmpty() && widget->focusPolicy() != Qt::NoFocus && !widget->focusProxy()
            && !qobject_cast<QComboBox*>(widget)) {
            // The table keeps the path of the first control under each key, so a third control of
            // the same name and role is also reported against the first.
            const auto key = qMakePair(int(iface->role()), name);
            if (seen.contains(key))
                out << QStringLiteral("%1: same name and role as %2 (\"%3\")").arg(where, seen.value(key), name);
            else
                seen.insert(key, where);
        }
        // A frame is announced by its own caption, never by the one of a frame around it.
        if (auto* frame = qobject_cast<QGroupBox*>(widget); frame && !frame->title().isEmpty()) {
            // The ampersand only marks the shortcut letter in a title: "&Formato" is announced as
            // "Formato".
            const QString caption = QString(frame->title()).remove(u'&').trimmed();
            if (name != caption)
                out << QStringLiteral("%1: frame announced as \"%2\", its caption is \"%3\"").arg(where, name, caption);
        }
        if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
            QAccessibleValueInterface* value = iface->valueInterface();
            if (!value || value->currentValue().toInt() != bar->value()
                || value->maximumValue().toInt() != bar->maximum())
                out << QStringLiteral("%1: does not report its value").arg(where);
        }
        // The drop-down of an option list is a part of it, named after it; its entries and the typing
        // box of an editable list are met on their own.
        if (auto* list = qobject_cast<QComboBox*>(widget)) {
            // Its own name is the shown entry; what the list is for comes from a name or a label.
            if (list->accessibleName().trimmed().isEmpty() && iface->relations(QAccessible::Label).isEmpty())
                out << QStringLiteral("%1: option list without a name or a label").arg(where);
            // lineEdit() is null for a list that is not editable, so this check applies to
            // editable ones only.
            if (list->lineEdit() && list->lineEdit()->accessibleName().trimmed().isEmpty())
                out << QStringLiteral("%1: typing box without a name").arg(where);
            for (int i = 0; i < list->count(); ++i) {
                if (list->itemText(i).isEmpty())
                    out << QStringLiteral("%1: entry %2 without text").arg(where).arg(i);
            }
            // Returning here skips the children, so the inner list and typing box do not go
            // through the general checks, where they could be reported a second time.
            return;
        }
    } else if (iface->role() == QAccessible::ListItem || iface->role() == QAccessible::Cell
               || iface->role() == QAccessible::TreeItem) {
        if (iface->text(QAccessible::Name).isEmpty())
            out << QStringLiteral("%1 of %2: entry without text").arg(where, describe(iface->parent()));
    }

    // A null child is harmless, because walk() returns at once for it.
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), out, seen, depth + 1);
}

}  // namespace

// The order of the tests matters, because qobject_cast also accepts derived classes: the special
// kinds must be asked for before their base class. With QAbstractSlider first, for instance,
// scroll bars and dials would both be expected to be sliders.
QAccessible::Role expectedRole(const QWidget* w)
{
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) {
        if (qobject_cast<const QCheckBox*>(w))
            return QAccessible::CheckBox;
        if (qobject_cast<const QRadioButton*>(w))
            return QAccessible::RadioButton;
        // A button that opens a menu counts as a menu button, whether or not it is checkable,
        // because this is asked before the checkable tests.
        if (auto* tool = qobject_cast<const QToolButton*>(w); tool && tool->menu())
            return QAccessible::ButtonMenu;
        if (auto* push = qobject_cast<const QPushButton*>(w); push && push->menu())
            return QAccessible::ButtonMenu;
        // Checkable buttons that exclude each other behave as radio buttons, whatever their class.
        if (button->isCheckable() && button->autoExclusive())
            return QAccessible::RadioButton;
        // Checkable push and tool buttons fall through to Button; other checkable classes, such as
        // a custom QAbstractButton, are expected to be check boxes.
        if (button->isCheckable() && !qobject_cast<const QPushButton*>(w) && !qobject_cast<const QToolButton*>(w))
            return QAccessible::CheckBox;
        return QAccessible::Button;
    }
    if (qobject_cast<const QComboBox*>(w))
        return QAccessible::ComboBox;
    if (qobject_cast<const QListView*>(w))
        return QAccessible::List;
    if (qobject_cast<const QTreeView*>(w))
        return QAccessible::Tree;
    if (qobject_cast<const QTableView*>(w))
        return QAccessible::Table;
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w)
        || qobject_cast<const QPlainTextEdit*>(w))
        return QAccessible::EditableText;
    if (qobject_cast<const QProgressBar*>(w))
        return QAccessible::ProgressBar;
    if (qobject_cast<const QScrollBar*>(w))
        return QAccessible::ScrollBar;
    if (qobject_cast<const QDial*>(w))
        return QAccessible::Dial;
    if (qobject_cast<const QAbstractSlider*>(w))
        return QAccessible::Slider;
    if (qobject_cast<const QAbstractSpinBox*>(w))
        return QAccessible::SpinBox;
    // A label showing a picture is a graphic; without a pixmap it is plain text.
    if (auto* label = qobject_cast<const QLabel*>(w))
        return label->pixmap().isNull() ? QAccessible::StaticText : QAccessible::Graphic;
    if (qobject_cast<const QGroupBox*>(w))
        return QAccessible::Grouping;
    if (qobject_cast<const QMenuBar*>(w))
        return QAccessible::MenuBar;
    if (qobject_cast<const QStatusBar*>(w))
        return QAccessible::StatusBar;
    return QAccessible::NoRole;
}

// The window itself is checked only for its title; walk() starts at its children, at depth 1.
QStringList problems(QWidget* window)
{
    QStringList out;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window);
    if (!iface)
        return {QStringLiteral("%1: no accessibility interface").arg(window->objectName())};
    if (iface->text(QAccessible::Name).trimmed().isEmpty())
        out << QStringLiteral("%1: window without a title").arg(window->objectName());
    // One table serves the whole window, so equal names are found even when the controls sit in
    // different frames.
    Seen seen;
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), out, seen, 1);
    return out;
}

// The list follows the object tree, not the tab order, so compare it with tabChain() as a set.
QList<QWidget*> tabStops(QWidget* window)
{
    QList<QWidget*> stops;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // isVisibleTo() also holds while the window itself is not yet shown. The window() test
        // leaves out widgets of child dialogs and pop-ups, and focus proxies are counted through
        // the widget they point to.
        if (w->window() == window && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isVisibleTo(window)
            && w->isEnabled())
            stops << w;
    }
    return stops;
}

// The focus must already be inside the window; otherwise the result is empty. If the focus settles
// into a circle that misses the first widget, the chain repeats widgets until it reaches the
// limit.
QList<QWidget*> tabChain(QWidget* window, int limit)
{
    QList<QWidget*> chain;
    QWidget* first = QApplication::focusWidget();
    if (!first || first->window() != window)
        return chain;
    chain << first;
    while (chain.size() < limit) {
        // The key goes to whichever widget has the focus now, so a widget that keeps Tab for
        // itself shows up as a chain that stops advancing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == first)
            break;
        chain << now;
    }
    return chain;
}

}  // namespace accesscheck
