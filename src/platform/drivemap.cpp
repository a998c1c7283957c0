/*
 * Builds the default table of drive letters. Windows supplies its own drives; elsewhere the home
 * folder, the root and volumes mounted under certain folders get letters. Settings are read last,
 * so a non-empty entry replaces a default or adds a letter.
 */
#include "platform/drivemap.h"

#include "platform/settingsstore.h"

#include <QDir>
#include <QStorageInfo>

DriveMap DriveMap::systemDefault(SettingsStore* overrides)
{
    DriveMap map;
#ifdef Q_OS_WIN
    for (const QFileInfo& root : QDir::drives()) {
        const QString path = root.absolutePath();
        map.set(path.at(0), path);
    }
#else
    map.set(u'C', QDir::homePath());
    map.set(u'D', QStringLiteral("/"));
    // Removable volumes get the letters after D, in a stable (sorted) order.
    QStringList removable;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        const QString root = volume.rootPath();
        if (root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/run/media/"))
            || root.startsWith(QLatin1String("/mnt/")))
            removable << root;
    }
    removable.sort();
    char16_t letter = u'E';
    for (const QString& root : removable) {
        // E to Z gives 22 letters; volumes sorted after those get none.
        if (letter > u'Z')
            break;
        map.set(QChar(letter++), root);
    }
#endif
    // With no settings store the defaults stand.
    if (overrides) {
        for (char16_t l = u'A'; l <= u'Z'; ++l) {
            const QString folder =
                overrides->read(QStringLiteral("TRAVOLEN"), QStringLiteral("Unidades"), QString(QChar(l)));
            if (!folder.isEmpty())
                map.set(QChar(l), folder);
        }
    }
    return map;
}
