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

}  // namespace commandline
