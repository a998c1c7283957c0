#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class fmrencode;

// Every file and folder path the program composes goes through these. The pure forms take all
// their inputs; the forms taking the main window read its controls and call the pure ones.
namespace mp3encoder {

// True only for the twenty texts "a:\".."j:\" and "A:\".."J:\", compared exactly.
bool esraiz(const QString& folder);

// A root is followed directly by the name; any other folder text gets one backslash between.
// The name is never looked at, and a folder already ending in a backslash gets a second one.
QString unirruta(const QString& folder, const QString& name);

// The full path of a file of the file list: unirruta(folder, file name).
QString rutacompleta(const QString& folder, const QString& fileName);
// Appends rutacompleta(folder, fileName) to a list of full paths.
void agregarruta(QStringList& fullPaths, const QString& folder, const QString& fileName);

// The output folder with a trailing separator (a root keeps its own).
QString dirsalida(const QString& outputFolder);

// The MP3 path of a queue entry: the source's full path, or the output folder and the entry's
// name, with its last 4 characters replaced by ".mp3". nullopt when the text to cut is shorter
// than 4 characters.
std::optional<QString> archivosalida(bool nextToSource, const QString& fullPath, const QString& name,
                                     const QString& outputFolder);

// Window forms. position is an entry of File1 (rutacompleta) or of the queue (archivosalida);
// a position outside the list gives an empty text / nullopt.
QString rutacompleta(const fmrencode& window, const QString& folder, qint16 position);
QString dirsalida(const fmrencode& window);
std::optional<QString> archivosalida(const fmrencode& window, qint16 position);

}  // namespace mp3encoder
