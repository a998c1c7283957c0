/*
 * Builds the picked file's path by handing folder and entry to mp3encoder::unirruta().
 */
#include "player/reproductor.h"

#include "paths/mp3encoder_paths.h"

namespace reproductor {

QString rutareproducir(const QString& folder, const QString& entry)
{
    return mp3encoder::unirruta(folder, entry);
}

}  // namespace reproductor
