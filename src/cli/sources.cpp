/*
 * Turns names from the command line or a list into pairs of source and wanted output. collect
 * expands folders through wavFiles, drops repeated paths and asks outputFor for each destination,
 * while readList only parses a list into names. Results follow the order of the names, with each
 * folder's files sorted in its place.
 */
#include "cli/sources.h"

#include "paths/mp3encoder_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace lote {

QStringList readList(QIODevice& device, bool nulSeparated)
{
    const QByteArray all = device.readAll();
    const char end = nulSeparated ? '\0' : '\n';
    QStringList names;
    for (QByteArray name : all.split(end)) {
        // A list with "a.wav\r\n" gives "a.wav"; in a NUL-separated list the carriage return
        // belongs to the name.
        if (!nulSeparated && name.endsWith('\r'))
            name.chop(1);
        if (!name.isEmpty())
            names << QFile::decodeName(name);
    }
    return names;
}

QString outputFor(const QString& source, const QString& outputRoot)
{
    const QFileInfo info(source);
    // The window's rule for the name: whatever the extension, its last four characters give way.
    const std::optional<QString> name = mp3encoder::archivosalida(true, info.fileName(), {}, {});
    // A name of just four characters, such as ".wav", would leave nothing before the new
    // extension, so it gets no output.
    if (!name || info.fileName().size() <= 4)
        return {};
    if (outputRoot.isEmpty())
        return QDir::cleanPath(info.path() + u'/' + *name);
    QString folder = QDir::cleanPath(info.path());
    while (folder.startsWith(u'/'))
        folder.remove(0, 1);
    // cleanPath has already folded inner "..", so only leading steps remain: "../../a" becomes
    // "a", and a lone ".." becomes empty.
    while (folder == u".." || folder.startsWith(u"../"))
        folder.remove(0, 3);
    if (folder == u".")
        folder.clear();
    return QDir::cleanPath(outputRoot + u'/' + folder + u'/' + *name);
}

namespace {

QStringList wavFiles(const QString& folder, bool recursive)
{
    QStringList found;
    QDirIterator it(folder, {QStringLiteral("*.wav")}, QDir::Files | QDir::Readable | QDir::NoDotAndDotDot,
                    recursive ? QDirIterator::Subdirectories | QDirIterator::FollowSymlinks
                              : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        // Only the part below the folder is tested, so a hidden folder named explicitly is still
        // searched.
        const QString path = it.next();
        // Hidden files, and files within hidden folders below the one named, stay out.
        const QString below = path.mid(folder.size());
        if (below.contains(QStringLiteral("/.")))
            continue;
        found << path;
    }
    // Names equal but for letter case are ordered by a case-sensitive comparison, so the result
    // never depends on the directory's own order.
    std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return found;
}

}  // namespace

Collected collect(const QStringList& names, bool recursive, const QString& outputRoot)
{
    Collected c;
    QSet<QString> seen;
    const auto take = [&](const QString& source) {
        // Relative and absolute spellings share one key, but links are not resolved: a link and
        // its target count as two sources.
        const QString key = QFileInfo(source).absoluteFilePath();
        if (seen.contains(key))
            return;
        seen.insert(key);
        c.files.append({source, outputFor(source, outputRoot)});
    };
    for (const QString& name : names) {
        const QFileInfo info(name);
        if (info.isDir()) {
            // A trailing slash must go, because wavFiles cuts off this prefix and needs the slash
            // before a hidden name to recognise it.
            QString folder = QDir::cleanPath(name);
            for (const QString& file : wavFiles(folder, recursive))
                take(file);
        } else if (info.exists() || info.isSymLink()) {
            // A link whose target is gone does not exist for QFileInfo, yet it is taken as a file
            // and not listed as missing.
            take(name);
        } else {
            c.missing << name;
        }
    }
    return c;
}

}  // namespace lote
