#pragma once

#include <QString>

#include <functional>

// Turns the paths the program speaks in (C:\TRAVOLEN MUSIC) into native ones, for the components that
// open files themselves; none means the paths are native already.
using PathMapper = std::function<QString(const QString&)>;
