#pragma once

#include <QString>

class QWidget;
struct TestContext;

// Opens a window of the program by its name, the way the user reaches it: the main window first, then
// whatever must be open before it (the output folder chooser before the new-folder box, the about
// window before the credits). Returns the window, or nullptr for a name it does not know.
QWidget* openByName(TestContext& ctx, const QString& name);
