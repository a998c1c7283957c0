#pragma once

#include <QString>
#include <QStringList>

class FileSystem;

// The window that holds the output folder (the main window). The chooser, given it as its owner,
// reads the folder when it opens and writes it when the user accepts.
class OutputFolderOwner {
public:
    virtual ~OutputFolderOwner() = default;
    virtual QString outputFolder() const = 0;
    virtual void setOutputFolder(const QString& folder) = 0;
};

namespace mp3encoder {

// Creates the default output folder C:\TRAVOLEN MUSIC; every failure (it exists, C: cannot be written) is ignored.
void crearmusica(FileSystem& files);

// The nine characters that folder names cannot hold: " * / : < > ? \ |
bool caracterprohibido(QChar c);

// Whether a typed-in name makes exactly one new folder level inside the folder it is joined to:
// not empty, none of the nine characters, no control character, and not "." or "..".
bool nombrevalido(const QString& name);

// Creates the folder unirruta(folder, name), one level; false when the name is not valid or the
// file system refuses (it exists, the parent is missing, the drive is not ready or read-only).
bool crearcarpeta(FileSystem& files, const QString& folder, const QString& name);

// The folder and then each of its ancestors up to its drive's root, nearest first:
// "C:\A\B" gives "C:\A\B", "C:\A", "C:\". The chooser opens the first one that exists.
QStringList carpetasabrir(const QString& folder);

}  // namespace mp3encoder
