#pragma once

#include <QString>

// Reaching the window system is the first thing the program does that can fail for want of a screen.
// Qt ends such a start with an abort and an English line; the program ends it with a Spanish one.
namespace guistart {

// While a guard lives, a fatal failure to reach the window system prints the program's own message
// and ends the process with exit code 1. Qt's platform warnings are held back meanwhile: they are
// printed after the message when they tell something the message does not, or when the start succeeds.
class Guard {
public:
    Guard();
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

// What the program says when it cannot open its windows. `noDisplay` is true when no display was
// named or the named one could not be reached.
QString failureText(bool noDisplay);

}  // namespace guistart
