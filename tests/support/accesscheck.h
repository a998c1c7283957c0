#pragma once

#include <QAccessible>
#include <QStringList>

class QWidget;

// Checks shared by the window tests: what a screen reader and a keyboard user meet in a top-level window.
namespace accesscheck {

// The role a control of this kind must report, or QAccessible::NoRole for a widget that only holds others.
QAccessible::Role expectedRole(const QWidget* widget);

// Walks the window's accessibility tree and returns one line per fault: a control without a name, a
// control whose role does not fit its kind, a list entry without text, a progress bar that does not
// report its value, two controls of one kind under one name. Empty when the window is fine.
QStringList problems(QWidget* window);

// Presses Tab from the window's first focus, with real key events, until the focus comes back round;
// returns the widgets reached in order (at most `limit`).
QList<QWidget*> tabChain(QWidget* window, int limit = 200);

// Every visible, enabled widget of the window that the Tab key should reach.
QList<QWidget*> tabStops(QWidget* window);

}  // namespace accesscheck
