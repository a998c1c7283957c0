// Writes COUNT music-like stereo 44.1 kHz WAVs of SECONDS each into FOLDER, each with its own seed:
//   bench_lote_wavs FOLDER COUNT SECONDS [BROKEN]
// BROKEN more files are not WAVs at all (a RIFF header with nothing behind it), for the refusals.
#include "musicwav.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FOLDER COUNT SECONDS [BROKEN]\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int count = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    const int broken = argc > 4 ? std::atoi(argv[4]) : 0;
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("%1/%2.wav").arg(folder).arg(i, 4, 10, QLatin1Char('0'));
        if (!writeMusicWav(path, sf_count_t(seconds * 44100), unsigned(1000 + i))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    for (int i = 0; i < broken; ++i) {
        QFile f(QStringLiteral("%1/roto%2.wav").arg(folder).arg(i, 3, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray("RIFF\x24\0\0\0WAVEdata", 16)) != 16)
            return 1;
    }
    return 0;
}
