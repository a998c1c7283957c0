// Files encoded by two LAME instances at once (one per core) against the same files encoded by one
// instance, on the sources that are hard for the join: loud onsets right after the place where the
// second instance starts, silence then noise, full-scale square waves, 22.05 kHz stereo at 96 to 320
// kbit/s, 64 kbit/s stereo from 44.1 kHz (which LAME resamples), and music-like material. For each:
// how many instances made the file, whether it is the one-instance file byte for byte (Info frame
// included, so the loudness figure and the seek table too; "filler" when it differs only in the filler
// bits LAME alternates in a phase of each instance's own, as the encoder reports), and the wall times of the component with
// one instance, with two, and of `lame -b K` on the same file (which measures the loudness for the
// Info frame as the component does), taken in turns; medians and ratios.
// Run by hand: build/bench/seams/bench_seams [runs] [seconds]   (defaults: 5 runs, 60 s files)

#include "encoder/lameencoder.h"
#include "encodertest.h"
#include "hardwav.h"
#include "musicwav.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

double encodeWithComponent(LameEncoder& enc, const QString& in, const QString& out)
{
    QString o = out;
    enc.setFiles(in, o);
    QElapsedTimer timer;
    timer.start();
    enc.start();
    while (enc.status() >= 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (enc.lastOutcome().kind != EncodeOutcome::Kind::Compressed)
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
}

double encodeWithTool(const QString& lame, int kbps, const QString& in, const QString& out)
{
    QElapsedTimer timer;
    timer.start();
    QProcess p;
    p.start(lame, {QStringLiteral("--quiet"), QStringLiteral("-b"), QString::number(kbps), in, out});
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Case {
    const char* name;
    HardSound kind;
    int rate;
    int channels;
    int kbps;
    unsigned musicSeed;  // not 0: the music-like 44.1 kHz stereo file the other benchmarks use, varied
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const double seconds = argc > 2 ? std::max(10.0, atof(argv[2])) : 60.0;
    const QString lame = QStandardPaths::findExecutable(QStringLiteral("lame"));
    if (lame.isEmpty())
        std::printf("the lame tool is missing: no comparison with it\n");
    QTemporaryDir dir;
    if (qEnvironmentVariableIsSet("BENCH_SEAMS_KEEP")) {
        dir.setAutoRemove(false);
        std::printf("files in %s\n", qPrintable(dir.path()));
    }

    const Case cases[] = {
        {"music-like (seed 42), 44.1 kHz stereo, 160", HardSound::Music, 44100, 2, 160, 42},
        {"music-like (seed 7), 44.1 kHz stereo, 160", HardSound::Music, 44100, 2, 160, 7},
        {"music-like (seed 99), 44.1 kHz stereo, 160", HardSound::Music, 44100, 2, 160, 99},
        {"music-like (seed 3), 44.1 kHz stereo, 128", HardSound::Music, 44100, 2, 128, 3},
        {"onset after the start, 44.1 kHz stereo, 160", HardSound::OnsetAfterStart, 44100, 2, 160, 0},
        {"onset after the start, 44.1 kHz mono, 128", HardSound::OnsetAfterStart, 44100, 1, 128, 0},
        {"onset after the start, 44.1 kHz stereo, 320", HardSound::OnsetAfterStart, 44100, 2, 320, 0},
        {"silence then noise, 44.1 kHz stereo, 192", HardSound::SilenceThenNoise, 44100, 2, 192, 0},
        {"square waves, 44.1 kHz stereo, 160", HardSound::SquareWaves, 44100, 2, 160, 0},
        {"64 kbit/s stereo from 44.1 kHz", HardSound::Music, 44100, 2, 64, 0},
        {"22.05 kHz stereo, 96", HardSound::Music, 22050, 2, 96, 0},
        {"22.05 kHz stereo, 128", HardSound::Music, 22050, 2, 128, 0},
        {"22.05 kHz stereo, 160", HardSound::Music, 22050, 2, 160, 0},
        {"22.05 kHz stereo, 320 asked", HardSound::Music, 22050, 2, 320, 0},
        {"onset after the start, 22.05 kHz stereo, 96", HardSound::OnsetAfterStart, 22050, 2, 96, 0},
    };

    std::printf(
        "%d runs of %.0f s files, in turns: one instance, two instances, lame -b K (ReplayGain on every side)\n", runs,
        seconds);
    std::printf("%-46s %5s %6s %9s %9s %9s %9s %9s %9s\n", "source", "parts", "same", "one ms", "two ms", "lame ms",
                "two/one", "two/lame", "one/lame");
    std::vector<double> twoOverTool, twoOverOne;
    int index = 0;
    for (const Case& c : cases) {
        const QString wav = dir.filePath(QStringLiteral("s%1.wav").arg(index++));
        const auto frames = sf_count_t(seconds * c.rate);
        const bool written =
            c.musicSeed
                ? writeMusicWav(wav, frames, c.musicSeed)
                : writeHardWav(wav, c.kind, c.rate, c.channels, seconds,
                               secondStart(c.rate, c.channels, c.kbps, frames) + 18 * (c.rate >= 32000 ? 1152 : 576));
        if (!written) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(wav));
            return 1;
        }
        LameEncoder one, two;
        one.setInstances(1);
        two.setInstances(2);
        for (LameEncoder* e : {&one, &two}) {
            e->setBitRate(qint16(c.kbps));
            e->setOriginal(true);
            e->setDownMixOff(c.channels == 2);
        }
        const QString a = dir.filePath(QStringLiteral("one.mp3"));
        const QString b = dir.filePath(QStringLiteral("two.mp3"));
        const QString t = dir.filePath(QStringLiteral("tool.mp3"));
        std::vector<double> ta, tb, tt;
        for (int r = 0; r < runs; ++r) {
            ta.push_back(encodeWithComponent(one, wav, a));
            tb.push_back(encodeWithComponent(two, wav, b));
            if (!lame.isEmpty())
                tt.push_back(encodeWithTool(lame, c.kbps, wav, t));
        }
        // "yes": byte for byte; "filler": joined with the filler bits in the other phase (same audio).
        const bool same = readAll(a) == readAll(b);
        const double ma = median(ta), mb = median(tb), mt = median(tt);
        std::printf("%-46s %5d %6s %9.0f %9.0f %9.0f %9.3f %9.3f %9.3f\n", c.name, two.lastParts(),
                    same                          ? "yes"
                    : two.lastSameAsOneInstance() ? "NO"
                                                  : "filler",
                    ma, mb, mt, ma > 0 ? mb / ma : 0.0, mt > 0 ? mb / mt : 0.0, mt > 0 ? ma / mt : 0.0);
        std::fflush(stdout);
        if (ma > 0)
            twoOverOne.push_back(mb / ma);
        if (mt > 0)
            twoOverTool.push_back(mb / mt);
        QFile::remove(wav);
    }
    std::printf("median over the sources: two instances / one %.3f, two instances / lame %.3f\n", median(twoOverOne),
                median(twoOverTool));
    return 0;
}
