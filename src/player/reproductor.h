#pragma once

#include <QString>

// The picked file's path, for the file picker.
namespace reproductor {

// The full path of the file list's current entry: the picker's folder and the entry joined by
// the path rule (a drive root is followed directly by the name, any other folder gets a "\").
QString rutareproducir(const QString& folder, const QString& entry);

}  // namespace reproductor
