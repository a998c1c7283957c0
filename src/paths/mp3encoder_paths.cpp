/*
 * Composes paths as plain text with backslashes, without asking the disk whether anything exists.
 * esraiz decides if a separator has to be added, and both unirruta and dirsalida rest on it.
 * archivosalida picks the folder part and leaves the change of extension to withMp3Extension.
 */
#include "paths/mp3encoder_paths.h"

namespace mp3encoder {

namespace {

const QString Separator = QStringLiteral("\\");
const QString Mp3Extension = QStringLiteral(".mp3");
constexpr int SourceExtensionLength = 4;

// Cuts by count, without looking for a dot: "song.wav" gives front + "song.mp3". A text of exactly
// four characters leaves front + ".mp3".
std::optional<QString> withMp3Extension(const QString& front, const QString& text)
{
    if (text.size() < SourceExtensionLength)
        return std::nullopt;
    return front + text.first(text.size() - SourceExtensionLength) + Mp3Extension;
}

}  // namespace

bool esraiz(const QString& folder)
{
    // Only drives A to J count, in either case; the third character must be a backslash.
    if (folder.size() != 3 || folder.at(1) != u':' || folder.at(2) != u'\\')
        return false;
    const char16_t letter = folder.at(0).unicode();
    return (letter >= u'a' && letter <= u'j') || (letter >= u'A' && letter <= u'J');
}

QString unirruta(const QString& folder, const QString& name)
{
    // "C:\" and "A" give "C:\A"; "C:\M" and "A" give "C:\M\A".
    return esraiz(folder) ? folder + name : folder + Separator + name;
}

QString rutacompleta(const QString& folder, const QString& fileName)
{
    return unirruta(folder, fileName);
}

void agregarruta(QStringList& fullPaths, const QString& folder, const QString& fileName)
{
    fullPaths.append(rutacompleta(folder, fileName));
}

QString dirsalida(const QString& outputFolder)
{
    return esraiz(outputFolder) ? outputFolder : outputFolder + Separator;
}

std::optional<QString> archivosalida(bool nextToSource, const QString& fullPath, const QString& name,
                                     const QString& outputFolder)
{
    // The full path already holds its folder, so the front is empty, and name and outputFolder
    // play no part.
    if (nextToSource)
        return withMp3Extension(QString(), fullPath);
    // dirsalida ends in a separator, so the name can follow directly: "C:\M" and "a.wav" give
    // "C:\M\a.mp3".
    return withMp3Extension(dirsalida(outputFolder), name);
}

}  // namespace mp3encoder
