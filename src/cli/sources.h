#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>

// One file to compress and where its MP3 is meant to go.
struct LoteFile {
    QString source;  // as named (given, found in a folder, or read from a list)
    QString output;  // the MP3's wanted path; empty when the name gives none (shorter than 4 characters)
};

struct Collected {
    QList<LoteFile> files;
    QStringList missing;  // names given that are neither a file nor a folder
};

namespace lote {

// The names of a list: one a line (a final line break optional, empty lines skipped, a carriage
// return before the break dropped), or NUL-ended when nulSeparated. Bytes are taken as the system's
// file-name encoding.
QStringList readList(QIODevice& device, bool nulSeparated);

// The MP3 wanted for a source: next to it when outputRoot is empty; otherwise under outputRoot, with
// the folders of the source as named (made relative: a leading "/" and "../" steps are dropped), so
// every copy of the program, wherever it runs, gives the same source the same MP3. The name is the
// program's: the last four characters become ".mp3".
QString outputFor(const QString& source, const QString& outputRoot);

// The files named: a file as it is (the encoder judges it); a folder's WAV files ("*.wav" in any
// letter case, hidden ones left out, by name), and those of its subfolders when recursive. A source
// named twice is taken once.
Collected collect(const QStringList& names, bool recursive, const QString& outputRoot);

}  // namespace lote
