#pragma once

class QCoreApplication;

// Qt's own Spanish texts (message box buttons, the context menus of text fields, key names), so the
// parts of the windows the toolkit draws speak the program's language. Loaded from the folder Qt
// keeps its translations in; without the Debian package that ships them, Qt's English stays and
// this returns false.
bool installQtSpanish(QCoreApplication& application);
