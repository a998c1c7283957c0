#include "output/outputfolder.h"

#include "paths/mp3encoder_paths.h"
#include "platform/filesystem.h"

#include <algorithm>

namespace mp3encoder {

void crearmusica(FileSystem& files)
{
    files.makeFolder(QStringLiteral("C:\\TRAVOLEN MUSIC"));
}

bool caracterprohibido(QChar c)
{
    switch (c.unicode()) {
    case 34:
    case 42:
    case 47:
    case 58:
    case 60:
    case 62:
    case 63:
    case 92:
    case 124:
        return true;
    default:
        return false;
    }
}

bool nombrevalido(const QString& name)
{
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return false;
    // Control characters are refused too, as Windows refuses them.
    return std::none_of(name.cbegin(), name.cend(), [](QChar c) { return caracterprohibido(c) || c.unicode() < 32; });
}

bool crearcarpeta(FileSystem& files, const QString& folder, const QString& name)
{
    // The name comes from the user and is pasted into a path: where the file system takes '\', '/'
    // or ':' in names, anything but one plain level could land outside the chosen folder.
    if (!nombrevalido(name))
        return false;
    return files.makeFolder(unirruta(folder, name));
}

QStringList carpetasabrir(const QString& folder)
{
    QStringList candidates;
    QString current = folder;
    while (!current.isEmpty() && !candidates.contains(current)) {
        candidates << current;
        if (current.size() <= 3 && !FileSystem::driveOf(current).isNull())
            break;  // a drive's root ("C:\") or the bare drive ("C:")
        const qsizetype cut = current.lastIndexOf(u'\\');
        if (cut < 0)
            break;
        current = current.left(cut);
        if (current.size() == 2 && !FileSystem::driveOf(current).isNull())
            current += u'\\';
    }
    return candidates;
}

}  // namespace mp3encoder
