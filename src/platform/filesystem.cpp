/*
 * Translates between drive-letter program paths and native paths through the drive map, and
 * answers folder and file queries on the native side. Queries that take a program path convert it
 * with toNative first and treat an empty result as failure. The two listing methods then drop
 * names that hold a backslash and sort the rest through the same helper.
 */
#include "platform/filesystem.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace {

// Names sort as a Spanish reader looks for them: Á with A, ñ after n, capitals with small letters.
// Names the collator finds equal keep a fixed order, so a list never reshuffles between two reads.
QStringList sortedNames(const QStringList& names)
{
    QCollator collator(QLocale(QLocale::Spanish, QLocale::Spain));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    struct Keyed {
        QCollatorSortKey key;
        qsizetype index;
    };
    // A folder can hold tens of thousands of names: each key is made once, not in every comparison.
    std::vector<Keyed> keyed;
    keyed.reserve(names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        keyed.push_back({collator.sortKey(names.at(i)), i});
    // std::sort is not stable, so names with equal keys need the second comparison: if "a.txt" and
    // "A.TXT" tie, plain string order puts "A.TXT" first.
    std::sort(keyed.begin(), keyed.end(), [&names](const Keyed& a, const Keyed& b) {
        const int c = a.key.compare(b.key);
        return c != 0 ? c < 0 : names.at(a.index) < names.at(b.index);
    });
    QStringList sorted;
    sorted.reserve(names.size());
    for (const Keyed& k : keyed)
        sorted.append(names.at(k.index));
    return sorted;
}

// A name with a backslash cannot be spoken of in a program path, so it is never listed.
bool listable(const QString& name)
{
    return !name.contains(u'\\');
}

}  // namespace

QChar FileSystem::driveOf(const QString& programPath)
{
    // isLetter also accepts letters such as Á, so the limit of 128 narrows it to A to Z: "c:\x"
    // gives C, "Á:\x" gives null.
    if (programPath.size() >= 2 && programPath.at(1) == u':' && programPath.at(0).isLetter()
        && programPath.at(0).unicode() < 128)
        return programPath.at(0).toUpper();
    return QChar();
}

QString FileSystem::rootOf(QChar drive)
{
    return QString(drive.toUpper()) + QStringLiteral(":\\");
}

bool FileSystem::isReady(QChar drive) const
{
    if (!m_map.has(drive))
        return false;
    const QFileInfo info(m_map.folder(drive));
    // On Unix, read permission on a folder only lists its names; execute permission is needed to
    // reach what is inside.
    return info.isDir() && info.isReadable() && info.isExecutable();
}

QChar FileSystem::currentDrive() const
{
    const QString cwd = QDir::currentPath();
    const QString program = toProgram(cwd);
    const QChar drive = driveOf(program);
    // C is returned even when the map has no such drive, so callers still have to check that it is
    // ready.
    return drive.isNull() ? QChar(u'C') : drive;
}

QString FileSystem::toNative(const QString& programPath) const
{
    const QChar drive = driveOf(programPath);
    if (drive.isNull() || !m_map.has(drive))
        return QString();
    // With C mapped to /srv/c, "C:\MUSICA\a.wav" leaves "\MUSICA\a.wav" here, splits into two
    // parts and becomes "/srv/c/MUSICA/a.wav".
    QString rest = programPath.mid(2);
    rest.replace(u'\\', u'/');
    QString native = m_map.folder(drive);
    const QStringList parts = rest.split(u'/', Qt::SkipEmptyParts);  // repeated separators are tolerated
    for (const QString& part : parts) {
        // A drive mapped to "/" already ends in a separator, and a second one must not be added.
        if (!native.endsWith(u'/'))
            native += u'/';
        native += part;
    }
    return native;
}

QString FileSystem::toProgram(const QString& nativePath) const
{
    // Both sides are cleaned so that ".." and doubled separators cannot upset the text comparison
    // below. A relative path is taken from the working directory.
    const QString clean = QDir::cleanPath(QFileInfo(nativePath).absoluteFilePath());
    QChar best;
    QString bestFolder;
    for (QChar letter : m_map.letters()) {
        const QString folder = QDir::cleanPath(m_map.folder(letter));
        // The added slash keeps "/srv/music2" from counting as inside "/srv/music".
        const bool inside = clean == folder || clean.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
        // When drive folders nest, the longest wins: with C on /srv and D on /srv/music,
        // "/srv/music/a.wav" becomes "D:\a.wav". For two drives on the same folder, the first
        // letter in the map's order stays.
        if (inside && folder.size() > bestFolder.size()) {
            best = letter;
            bestFolder = folder;
        }
    }
    if (best.isNull())
        return QString();
    QString rest = clean.mid(bestFolder.size());
    if (rest.startsWith(u'/'))
        rest.remove(0, 1);
    // Has to be tested before the slashes are converted; afterwards a backslash within a name
    // would look like a separator.
    if (rest.contains(u'\\'))
        return QString();
    rest.replace(u'/', u'\\');
    return rootOf(best) + rest;
}

std::optional<QStringList> FileSystem::subfolders(const QString& programFolder) const
{
    const QString native = toNative(programFolder);
    const QFileInfo info(native);
    if (native.isEmpty() || !info.isDir() || !info.isReadable())
        return std::nullopt;
    QStringList names = QDir(native).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    names.removeIf([](const QString& n) { return !listable(n); });
    return sortedNames(names);
}

std::optional<QStringList> FileSystem::files(const QString& programFolder, const QString& patterns) const
{
    const QString native = toNative(programFolder);
    const QFileInfo info(native);
    if (native.isEmpty() || !info.isDir() || !info.isReadable())
        return std::nullopt;
    QDir dir(native);
    // An empty pattern text gives no filters, and QDir then lists every file.
    dir.setNameFilters(patterns.split(u';', Qt::SkipEmptyParts));
    dir.setFilter(QDir::Files);  // no QDir::Hidden: hidden files stay out of the list
    dir.setSorting(QDir::NoSort);
    QStringList names = dir.entryList();  // QDir matches name filters without regard to case
    names.removeIf([](const QString& n) { return !listable(n); });
    return sortedNames(names);
}

bool FileSystem::folderExists(const QString& programPath) const
{
    const QString native = toNative(programPath);
    return !native.isEmpty() && QFileInfo(native).isDir();
}

bool FileSystem::fileExists(const QString& programPath) const
{
    const QString native = toNative(programPath);
    return !native.isEmpty() && QFileInfo(native).isFile();
}

bool FileSystem::makeFolder(const QString& programPath)
{
    const QString native = toNative(programPath);
    if (native.isEmpty())
        return false;
    const QFileInfo info(native);
    // mkdir makes a single level, so the parent must already be a folder.
    if (info.exists() || !QFileInfo(info.absolutePath()).isDir())
        return false;
    return QDir().mkdir(native);
}
