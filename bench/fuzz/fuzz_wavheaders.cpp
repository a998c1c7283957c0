// Mutated WAV headers through the real encoder component. Each case runs in a child process, so an
// abort (a LAME assertion), a sanitizer report or a hang is counted instead of ending the run.
// Run by hand, best in a sanitizer build:
//   cmake -S . -B build-asan -DTRAVOLEN_SANITIZE=ON && cmake --build build-asan -j2 --target fuzz_wavheaders
//   build-asan/bench/fuzz/fuzz_wavheaders [cases=6000] [seed=1] [seconds per case=20]
// Half the base files are long: two that stereo splits over two instances, and two hi-res ones.
// Exits non-zero when any case aborted, reported or hung; the offending files are kept and named.

#include "encoder/lameencoder.h"
#include "musicwav.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace {

enum ChildCode { Made = 0, Refused = 3, Running = 4, MadeInTwo = 5 };

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFloatWav(const QString& path, int channels, int format, int rate = 44100, sf_count_t frames = 8820)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f)
        return false;
    std::vector<float> samples(size_t(frames * channels));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float((int(i * 7919) % 2001) - 1000) / 1200.0f;
    const bool ok = sf_writef_float(f, samples.data(), frames) == frames;
    return sf_close(f) == 0 && ok;
}

// What the batch driver does with one file: start, then poll the status until it turns negative.
int encodeInChild(const QString& input, const QString& output, bool stereo)
{
    LameEncoder encoder;
    encoder.setDownMixOff(stereo);
    QString out = output;
    encoder.setFiles(input, out);
    encoder.start();
    while (encoder.status() >= 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const EncodeOutcome::Kind kind = encoder.lastOutcome().kind;
    if (kind == EncodeOutcome::Kind::Compressed || kind == EncodeOutcome::Kind::Incomplete)
        return encoder.lastParts() > 1 ? MadeInTwo : Made;
    return kind == EncodeOutcome::Kind::Failed ? Refused : Running;
}

}  // namespace

int main(int argc, char* argv[])
{
    const int cases = argc > 1 ? std::max(1, atoi(argv[1])) : 6000;
    const unsigned seed = argc > 2 ? unsigned(atoi(argv[2])) : 1u;
    const int limitMs = (argc > 3 ? std::max(1, atoi(argv[3])) : 20) * 1000;

    QTemporaryDir dir;
    dir.setAutoRemove(false);
    const QString kept = dir.filePath(QStringLiteral("kept"));
    QDir().mkpath(kept);
    struct Base {
        const char* name;
        QByteArray bytes;
    };
    std::vector<Base> bases;
    const auto add = [&](const char* name, bool ok) {
        if (!ok)
            return false;
        bases.push_back({name, readAll(dir.filePath(QString::fromLatin1(name)))});
        return !bases.back().bytes.isEmpty();
    };
    if (!add("music16.wav", writeMusicWav(dir.filePath(QStringLiteral("music16.wav")), 8820, 3))
        || !add("mono_float.wav", writeFloatWav(dir.filePath(QStringLiteral("mono_float.wav")), 1, SF_FORMAT_FLOAT))
        || !add("stereo_float.wav", writeFloatWav(dir.filePath(QStringLiteral("stereo_float.wav")), 2, SF_FORMAT_FLOAT))
        || !add("mono_pcm16.wav", writeFloatWav(dir.filePath(QStringLiteral("mono_pcm16.wav")), 1, SF_FORMAT_PCM_16))
        // Long enough for the encoder to split them over two instances in stereo (the second instance needs
        // a hundred frames of its own after the middle: about seven seconds); the hi-res ones are resampled
        // so far down that a block of input can complete no MP3 frame.
        || !add("long_music16.wav", writeMusicWav(dir.filePath(QStringLiteral("long_music16.wav")), 44100 * 9, 5))
        || !add("long_stereo_float.wav", writeFloatWav(dir.filePath(QStringLiteral("long_stereo_float.wav")), 2,
                                                       SF_FORMAT_FLOAT, 48000, 48000 * 9))
        || !add("long_192k_pcm16.wav", writeFloatWav(dir.filePath(QStringLiteral("long_192k_pcm16.wav")), 1,
                                                     SF_FORMAT_PCM_16, 192000, 192000 * 17 / 2))
        || !add("long_384k_pcm16.wav", writeFloatWav(dir.filePath(QStringLiteral("long_384k_pcm16.wav")), 1,
                                                     SF_FORMAT_PCM_16, 384000, 384000 * 17 / 2))) {
        std::fprintf(stderr, "could not write the base files\n");
        return 2;
    }

    std::mt19937 rng(seed);
    int made = 0, madeInTwo = 0, refused = 0, aborts = 0, reports = 0, hangs = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < cases; ++i) {
        const Base& base = bases[size_t(i) % bases.size()];
        QByteArray bytes = base.bytes;
        // The header (RIFF, fmt and the start of data) is where a byte changes what the rest means.
        const int span = std::min<int>(int(bytes.size()), 80);
        const int mutations = 1 + int(rng() % 6);
        if (rng() % 8 == 0 && bytes.size() > 36 && bytes.mid(12, 4) == "fmt ") {
            // The same bytes read as 32-bit floats: the kind of file whose samples are NaN, infinite or huge.
            const int channels = std::max(1, int(quint8(bytes[22])));
            bytes[20] = 3;
            bytes[21] = 0;
            bytes[32] = char(channels * 4);
            bytes[33] = 0;
            bytes[34] = 32;
            bytes[35] = 0;
        }
        for (int m = 0; m < mutations; ++m) {
            const int at = int(rng() % unsigned(span));
            switch (rng() % 4) {
            case 0:
                bytes[at] = char(rng());
                break;
            case 1:
                bytes[at] = char(bytes[at] ^ char(1u << (rng() % 8)));
                break;
            case 2:
                bytes[at] = char((const char[]){0, 1, 3, char(0xFF), char(0x80), char(0xFE)}[rng() % 6]);
                break;
            default:
                bytes[at] = char(bytes[at] + char(int(rng() % 5) - 2));
                break;
            }
        }
        const QString input = dir.filePath(QStringLiteral("case.wav"));
        const QString output = dir.filePath(QStringLiteral("case.mp3"));
        QFile f(input);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return 2;
        f.close();
        const bool stereo = (i / int(bases.size())) % 2 == 1;

        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0)
            _exit(encodeInChild(input, output, stereo));
        int status = 0;
        QElapsedTimer one;
        one.start();
        bool done = false;
        while (!(done = waitpid(child, &status, WNOHANG) == child) && one.elapsed() < limitMs)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        QString verdict;
        if (!done) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ++hangs;
            verdict = QStringLiteral("hang");
        } else if (WIFSIGNALED(status)) {
            ++aborts;
            verdict = QStringLiteral("abort (signal %1)").arg(WTERMSIG(status));
        } else if (WEXITSTATUS(status) == Made) {
            ++made;
        } else if (WEXITSTATUS(status) == MadeInTwo) {
            ++made;
            ++madeInTwo;
        } else if (WEXITSTATUS(status) == Refused) {
            ++refused;
        } else {
            ++reports;
            verdict = QStringLiteral("exit %1 (sanitizer report?)").arg(WEXITSTATUS(status));
        }
        if (!verdict.isEmpty()) {
            const QString name = QStringLiteral("%1/case%2_%3").arg(kept).arg(i).arg(QString::fromLatin1(base.name));
            QFile::copy(input, name);
            std::printf("case %d (%s, %s): %s, kept as %s\n", i, base.name, stereo ? "stereo" : "mono",
                        qPrintable(verdict), qPrintable(name));
        }
        QFile::remove(output);
    }
    std::printf("%d mutated headers (seed %u) in %.1f s: %d compressed (%d of them by two instances), %d refused "
                "with a reason, %d aborts, %d sanitizer reports, %d hangs\n",
                cases, seed, double(clock.elapsed()) / 1000.0, made, madeInTwo, refused, aborts, reports, hangs);
    if (aborts + reports + hangs == 0)
        dir.setAutoRemove(true);
    return aborts + reports + hangs == 0 ? 0 : 1;
}
