// How a file encoded by two LAME instances at once (one per core) compares with the same file
// encoded by one instance: both through the encoder component, same settings (160 kbit/s CBR,
// LAME's default quality), then decoded by two decoders, ffmpeg and mpg123. Prints, per length and
// channel mode, the largest and the RMS difference of the decoded 16-bit samples, the decoders'
// warnings, the difference in decoded length, whether the files are byte for byte the same apart
// from the Info frame, the encode times (median of three, taken in turns) and how many instances the
// second encoder used. Run by hand: build/bench/seams/bench_seams [seconds...]

#include "compression/lameencoder.h"
#include "compression/mp3frames.h"
#include "musicwav.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

double encode(LameEncoder& enc, const QString& in, const QString& out)
{
    QString o = out;
    enc.setFiles(in, o);
    QElapsedTimer timer;
    timer.start();
    enc.start();
    while (enc.status() >= 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return double(timer.nsecsElapsed()) / 1e6;
}

struct Decoded {
    std::vector<qint16> samples;
    int warnings = 0;
    bool ok = false;
};

Decoded decode(const QString& tool, const QString& mp3, int channels)
{
    QProcess p;
    if (tool == QLatin1String("ffmpeg"))
        p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("warning"), QStringLiteral("-i"), mp3,
                                           QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-ac"),
                                           QString::number(channels), QStringLiteral("-")});
    else
        p.start(QStringLiteral("mpg123"), {QStringLiteral("-q"), QStringLiteral("-s"), mp3});
    p.waitForFinished(-1);
    Decoded d;
    const QByteArray raw = p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError().trimmed();
    d.warnings = err.isEmpty() ? 0 : int(err.count('\n') + 1);
    if (d.warnings)
        std::printf("    %s: %s\n", qPrintable(tool), err.left(300).constData());
    d.samples.resize(size_t(raw.size()) / 2);
    std::memcpy(d.samples.data(), raw.constData(), d.samples.size() * 2);
    d.ok = p.exitCode() == 0;
    return d;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QList<int> lengths = {10, 60, 300};
    if (argc > 1) {
        lengths.clear();
        for (int i = 1; i < argc; ++i)
            lengths << QString::fromLocal8Bit(argv[i]).toInt();
    }
    QTemporaryDir dir;
    if (qEnvironmentVariableIsSet("BENCH_SEAMS_KEEP")) {
        dir.setAutoRemove(false);
        std::printf("files in %s\n", qPrintable(dir.path()));
    }
    LameEncoder one;
    one.setInstances(1);
    LameEncoder two;
    two.setInstances(2);
    const int kbps = qEnvironmentVariableIsSet("BENCH_SEAMS_KBPS") ? qEnvironmentVariableIntValue("BENCH_SEAMS_KBPS") : 160;
    std::printf("%d kbit/s\n", kbps);
    for (LameEncoder* e : {&one, &two}) {
        e->setBitRate(qint16(kbps));
        e->setOriginal(true);
        e->setCopyright(false);
    }

    std::printf("%-8s %-7s %-7s %9s %9s %9s %8s %8s %10s %10s %6s\n", "length", "mode", "decoder", "max diff", "rms diff",
                "warnings", "len diff", "same", "one (ms)", "two (ms)", "parts");
    for (int seconds : lengths) {
        const QString wav = dir.filePath(QStringLiteral("m%1.wav").arg(seconds));
        writeMusicWav(wav, sf_count_t(seconds) * 44100, unsigned(seconds));
        for (bool stereo : {false, true}) {
            one.setDownMixOff(stereo);
            two.setDownMixOff(stereo);
            const QString tag = QStringLiteral("%1-%2").arg(seconds).arg(stereo ? QStringLiteral("stereo") : QStringLiteral("mono"));
            const QString a = dir.filePath(QStringLiteral("one-%1.mp3").arg(tag));
            const QString b = dir.filePath(QStringLiteral("two-%1.mp3").arg(tag));
            // Times: the median of three runs of each, taken in turns.
            std::vector<double> ra, rb;
            for (int r = 0; r < 3; ++r) {
                ra.push_back(encode(one, wav, a));
                rb.push_back(encode(two, wav, b));
            }
            std::sort(ra.begin(), ra.end());
            std::sort(rb.begin(), rb.end());
            const double ta = ra[1], tb = rb[1];
            const int parts = two.lastParts();
            QFile fa(a), fb(b);
            fa.open(QIODevice::ReadOnly);
            fb.open(QIODevice::ReadOnly);
            const QByteArray ba = fa.readAll(), bb = fb.readAll();
            // Byte for byte after the Info frame (the second frame of the file; there is no ID3 tag here).
            const auto infoEnd = [](const QByteArray& m) {
                const auto f = mp3::parseHeader(reinterpret_cast<const unsigned char*>(m.constData()));
                return f ? f->bytes : 0;
            };
            const bool same = ba.size() == bb.size() && ba.mid(infoEnd(ba)) == bb.mid(infoEnd(bb));
            for (const QString& tool : {QStringLiteral("ffmpeg"), QStringLiteral("mpg123")}) {
                const int ch = stereo ? 2 : 1;
                const Decoded da = decode(tool, a, ch);
                const Decoded db = decode(tool, b, ch);
                const size_t n = std::min(da.samples.size(), db.samples.size());
                int maxDiff = 0;
                double sum = 0;
                for (size_t i = 0; i < n; ++i) {
                    const int d = std::abs(int(da.samples[i]) - int(db.samples[i]));
                    maxDiff = std::max(maxDiff, d);
                    sum += double(d) * d;
                }
                std::printf("%-8d %-7s %-7s %9d %9.3f %9d %8lld %8s %10.0f %10.0f %6d\n", seconds,
                            stereo ? "stereo" : "mono", qPrintable(tool), maxDiff, n ? std::sqrt(sum / double(n)) : 0.0,
                            da.warnings + db.warnings, (long long)db.samples.size() - (long long)da.samples.size(),
                            same ? "yes" : "no", ta, tb, parts);
            }
            std::printf("    sizes %lld / %lld\n", (long long)ba.size(), (long long)bb.size());
        }
    }
    return 0;
}
