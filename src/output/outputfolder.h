#pragma once

class FileSystem;

namespace mp3encoder {

// Creates the default output folder C:\TRAVOLEN MUSIC; every failure (it exists, C: cannot be written) is ignored.
void crearmusica(FileSystem& files);

}  // namespace mp3encoder
