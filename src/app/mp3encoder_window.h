#pragma once

#include "paths/mp3encoder_paths.h"

class fmrencode;

// The path rules in the forms that read the main window's controls and call the pure ones.
namespace mp3encoder {

// Window forms. position is an entry of File1 (rutacompleta) or of the queue (archivosalida);
// a position outside the list gives an empty text / nullopt.
QString rutacompleta(const fmrencode& window, const QString& folder, qint16 position);
QString dirsalida(const fmrencode& window);
std::optional<QString> archivosalida(const fmrencode& window, qint16 position);

}  // namespace mp3encoder
