#pragma once

#include <QString>
#include <QStringList>

class fmrencode;
class FileSystem;

// What the program was asked to do from the command line.
namespace commandline {

struct Request {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QStringList files;  // as given, to be played (the first one)
    QString error;      // a Spanish sentence, for Action::Error
};

// arguments: the whole command line, program name first.
Request parse(const QStringList& arguments);
QString helpText(const QString& program);
QString versionText();

// The program path of a file named on the command line (relative to the working folder); empty
// when it lies on none of the program's drives.
QString programPath(const FileSystem& files, const QString& argument);

// Once the main window is on screen, hands the file to its player and starts it.
void playWhenShown(fmrencode* main, const QString& argument);

// The files a later start of the program handed over (absolute paths): the main window comes forward
// and plays the first, as the player's own file picker would. While the splash is still up, the file
// waits for the main window like the program's own first file. While a batch runs, the player is
// locked: the window comes forward with the beep and nothing plays.
void handOver(fmrencode* main, const QStringList& files);

// Whether the player panel takes commands: not while a batch has locked it.
bool playerUsable(fmrencode* main);

// Brings the main window forward, restored if it was minimised; before it first shows, nothing.
void bringForward(fmrencode* main);

}  // namespace commandline
