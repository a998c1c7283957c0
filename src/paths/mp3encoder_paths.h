#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Every file and folder path the program composes goes through these; each takes all its inputs.
// The forms that read the main window's controls are in app/mp3encoder_window.h.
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

}  // namespace mp3encoder
