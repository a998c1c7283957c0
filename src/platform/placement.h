#pragma once

class QString;
class QWidget;

// Where and how big a window stands; sizes in twips (15 to a pixel).
namespace placement {

constexpr int Twip = 15;

// Centres the window on its screen.
void centre(QWidget* window);
// A fixed client area, centred on the screen.
void fixAndCentre(QWidget* window, int widthTwips, int heightTwips);
// Sets the window's outer height (title bar and borders included), keeping it fixed and centred.
// Before the window is on screen its frame is unknown, so the style's title bar and border stand in.
void setOuterHeight(QWidget* window, int heightTwips);
// The same without moving the window. Called again once the window is framed, it makes the outer
// height true to the real frame.
void fitOuterHeight(QWidget* window, int heightTwips);
// Moves a window that runs off the bottom of its screen up until all of it shows.
void keepOnScreen(QWidget* window);

// The width a window needs for the window manager to show its whole title: the title in the
// desktop's font, bold as title bars draw it, beside the window's icon and three title-bar buttons.
int titleBarWidth(const QString& title);

// Keeps a window that the user must not move where the program put it: a move made by anyone else
// (a window manager's drag, another program) is undone at once.
void pin(QWidget* window);

}  // namespace placement
