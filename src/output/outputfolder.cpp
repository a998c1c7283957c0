#include "output/outputfolder.h"

#include "platform/filesystem.h"

namespace mp3encoder {

void crearmusica(FileSystem& files)
{
    files.makeFolder(QStringLiteral("C:\\TRAVOLEN MUSIC"));
}

}  // namespace mp3encoder
