// Run by hand: bench_checkfloor [seconds] [spoils]
//             bench_checkfloor --cost [seconds]   what the comparison costs against the encode (CPU)
//             bench_checkfloor --align RATE KBPS  which lead fits a row best (a mono music-like source)
//
// Where the decode check's comparison with the source puts its floor. Every source below is encoded
// by the component at every bit rate it takes, down-mixed and (for two or more channels) kept stereo;
// each MP3 is decoded again here and held against its source as the check does. Printed: each row's
// worst stretch (noise against the signal it is judged by, dB) and where it lies; then the worst of
// all. Every row must pass the check in the encoder itself too ("FALLA" otherwise).
// Then real MP3s spoiled the four ways that keep their frame layout (a frame repeated, two swapped, one
// lost, a byte flipped) at many places: the lowest such figure of each spoil, and how many were caught.
#include "encoder/lameblocks.h"
#include "encoder/lameencoder.h"
#include "encoder/mp3frames.h"
#include "encoder/mpg123feed.h"
#include "encoder/soundmatch.h"
#include "hardwav.h"
#include "musicwav.h"
#include "wavwrite.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <vector>

namespace {

// Turns each source into a WAV on disk, has LameEncoder make an MP3 of it, then judge() decodes
// that MP3 and compares it with the WAV through SoundMatch. setupFor() builds the comparison's
// setup from the same rate, channels and bit rate as the encode, so the two calls have to be given
// matching values. main() keeps the highest noise figure of sound MP3s and the lowest of those
// that spoiled() has damaged; the gap between the two is the room a floor has. The sources are
// rebuilt from fixed seeds, and the spoil cases pick them by their position in the list.
constexpr int kRates[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320};

QByteArray readAll(const QString& path)
{
    // A file that can't be opened gives the same empty array as an empty file; audioFrames() then
    // finds nothing and judge() returns its defaults.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Offsets of the audio frames (past the ID3 tag and the Info frame), and where the first one starts.
std::vector<qsizetype> audioFrames(const QByteArray& mp3)
{
    // Goes from header to header by each frame's own length, and ends at the first four bytes that
    // are no frame header or when fewer than four are left. The offsets are into the array given,
    // so they no longer hold once bytes are inserted or removed before them.
    std::vector<qsizetype> at;
    const auto* p = reinterpret_cast<const unsigned char*>(mp3.constData());
    qsizetype pos = 0;
    // Without a tag the walk starts at byte 0.
    if (const std::optional<mp3::Id3v2Size> id3 = mp3::id3v2Size(p, std::size_t(mp3.size())))
        pos = qsizetype(id3->totalBytes());
    bool first = true;
    while (pos + 4 <= mp3.size()) {
        const std::optional<mp3::FrameInfo> f = mp3::parseHeader(p + pos);
        if (!f)
            break;
        // LAME's Info frame, where the frames are large enough to hold one.
        const QByteArray frame = mp3.mid(pos, f->bytes);
        // Only the first frame is searched for the marks: in a later frame the same letters could
        // turn up by chance in the audio data, and dropping it would lose a real frame.
        if (!first || !(frame.contains("Info") || frame.contains("Xing")))
            at.push_back(pos);
        first = false;
        pos += f->bytes;
    }
    return at;
}

// The defaults stand for nothing measured: -200 dB lies far below real figures, so it never wins a
// search for the worst. An empty verdict means no complaint.
struct Judged {
    double worstDb = -200;
    double at = 0;
    QString verdict;
};

// The MP3's audio frames decoded and held against the source as the check holds them.
Judged judge(const QByteArray& mp3, const SoundMatchSetup& setup)
{
    // Feeds everything from the first audio frame on in one call, so the tag and the Info frame
    // never reach the decoder. The decoder hands its samples to the match through the callback,
    // and the match gives its verdict once the feeding is over.
    const std::vector<qsizetype> frames = audioFrames(mp3);
    Judged j;
    if (frames.empty())
        return j;
    // Declared before the feed because the callback holds a reference to it; locals are destroyed
    // in reverse order, so the match outlives the decoder that calls it.
    SoundMatch match(setup);
    Mpg123Feed feed;
    feed.setSound([&](const float* s, std::size_t n) { match.addDecoded(s, n); });
    feed.feed(reinterpret_cast<const unsigned char*>(mp3.constData()) + frames.front(),
              std::size_t(mp3.size() - frames.front()));
    j.verdict = match.finish();
    // A decoder's complaint replaces the match's verdict, since it names the cause where the match
    // could only see the effect on the sound.
    if (!feed.problem().isEmpty())
        j.verdict = feed.problem();
    // worstNoise() is a ratio of powers, hence 10 times the logarithm: 0.01 becomes -20 dB. Zero
    // has no logarithm and is shown as -200.
    j.worstDb = match.worstNoise() > 0 ? 10 * std::log10(match.worstNoise()) : -200;
    j.at = match.worstAt();
    return j;
}

// One row of the table. write() takes the path and the length in seconds and returns false when
// the WAV could not be written.
struct Source {
    QString name;
    int rate;
    int channels;
    std::function<bool(const QString&, double)> write;
};

// The sample depends on the order of the calls and not on the frame asked for: each call draws one
// number and moves that channel's filter on. A new generator made with the same seed starts the
// same noise again.
SampleAt pinkNoise(double gain, unsigned seed)
{
    // Paul Kellet's economy pink filter over white noise, one state per channel.
    auto rng = std::make_shared<std::mt19937>(seed);
    // Eight states, so the channel number must stay below 8. They are held by shared pointer
    // because SampleAt may be copied, and the copies have to go on with one common state; the
    // pointer also lets a const lambda change what it points to.
    auto state = std::make_shared<std::vector<std::array<double, 3>>>(8, std::array<double, 3>{0, 0, 0});
    return [=](sf_count_t, int c) {
        std::uniform_real_distribution<double> u(-1, 1);
        const double w = u(*rng);
        auto& b = (*state)[std::size_t(c)];
        b[0] = 0.99765 * b[0] + w * 0.0990460;
        b[1] = 0.96300 * b[1] + w * 0.2965164;
        b[2] = 0.57000 * b[2] + w * 1.0526913;
        return float(gain * (b[0] + b[1] + b[2] + w * 0.1848) / 3.5);
    };
}

bool writeWith(const QString& path, int rate, int channels, double seconds, const SampleAt& sample)
{
    // The frame count is cut to a whole number: 1.5 s at 22050 Hz gives 33075 frames.
    return writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, rate, sf_count_t(seconds * rate), sample);
}

std::vector<Source> sources()
{
    // The order is part of the contract: the spoil cases in main() name their sources by index, so
    // a new source belongs at the end, or those indexes must be moved along.
    std::vector<Source> s;
    const auto hard = [&](const char* name, HardSound kind, int rate, int channels) {
        // Captured by value because name, kind, rate and channels are parameters that are gone
        // when this helper returns, while the writer is called much later. The last argument is a
        // third of the file in frames: 6 s at 44100 Hz gives 88200, which is 2 s in.
        s.push_back({QString::fromUtf8(name), rate, channels, [=](const QString& p, double sec) {
                         return writeHardWav(p, kind, rate, channels, sec, sf_count_t(sec * rate / 3));
                     }});
    };
    s.push_back({QStringLiteral("music 44.1k stereo"), 44100, 2,
                 [](const QString& p, double sec) { return writeMusicWav(p, sf_count_t(sec * 44100), 7); }});
    hard("hard onset 44.1k stereo", HardSound::OnsetAfterStart, 44100, 2);
    hard("hard silence-noise 44.1k stereo", HardSound::SilenceThenNoise, 44100, 2);
    hard("hard squares 44.1k stereo", HardSound::SquareWaves, 44100, 2);
    hard("hard music 44.1k stereo", HardSound::Music, 44100, 2);
    hard("hard music 22.05k mono", HardSound::Music, 22050, 1);
    hard("hard music 48k stereo", HardSound::Music, 48000, 2);
    hard("hard music 32k stereo", HardSound::Music, 32000, 2);
    hard("hard music 8k mono", HardSound::Music, 8000, 1);
    hard("hard music 96k stereo", HardSound::Music, 96000, 2);
    hard("hard onset 22.05k stereo", HardSound::OnsetAfterStart, 22050, 2);
    hard("hard music 6ch 48k", HardSound::Music, 48000, 6);
    const auto gen = [&](const char* name, int rate, int channels, std::function<SampleAt()> make) {
        // make() runs inside the writer, so every write begins with a fresh generator. Writing a
        // source a second time for the spoils therefore repeats the samples of the first time; a
        // generator made once out here would carry on where it stopped.
        s.push_back({QString::fromUtf8(name), rate, channels,
                     [=](const QString& p, double sec) { return writeWith(p, rate, channels, sec, make()); }});
    };
    gen("pink noise -10 dB 44.1k stereo", 44100, 2, [] { return pinkNoise(0.5, 3); });
    gen("white noise 44.1k stereo", 44100, 2, [] {
        auto rng = std::make_shared<std::mt19937>(5);
        return SampleAt([rng](sf_count_t, int) { return std::uniform_real_distribution<float>(-0.5f, 0.5f)(*rng); });
    });
    gen("silence 44.1k stereo", 44100, 2, [] { return SampleAt([](sf_count_t, int) { return 0.0f; }); });
    gen("near-silence pink -70 dB", 44100, 2, [] { return pinkNoise(0.0005, 4); });
    gen("quiet pink -50 dB", 44100, 2, [] { return pinkNoise(0.005, 6); });
    gen("dither LSB 44.1k", 44100, 2, [] {
        auto rng = std::make_shared<std::mt19937>(8);
        // The remainder 0, 1 or 2 less one gives -1, 0 or +1, and the division makes that one step
        // of a 16-bit sample.
        return SampleAt([rng](sf_count_t, int) { return float(int((*rng)() % 3) - 1) / 32768.0f; });
    });
    gen("sweep 20 Hz-20 kHz 44.1k mono", 44100, 1, [] {
        return SampleAt([](sf_count_t i, int) {
            const double t = double(i) / 44100;
            // The phase is the integral of the frequency 20 * 1000^(t/8), which is 20 Hz at 0 s,
            // about 632 Hz at 4 s and 20 kHz at 8 s. The 8 is a fixed time scale and does not
            // follow the length of the file.
            return float(0.5 * std::sin(2 * M_PI * 20 * (std::pow(1000.0, t / 8) - 1) * 8 / std::log(1000.0)));
        });
    });
    gen("clicks in silence 44.1k", 44100, 2, [] {
        return SampleAt([](sf_count_t i, int) {
            // A click starts every 11025 frames, four a second. It lasts 64 frames, changes sign
            // at each one and falls by a factor e every 12, from 0.9 to about 0.005, so that its
            // cut end is hardly a step.
            const sf_count_t k = i % 11025;
            return k < 64 ? float(0.9 * std::exp(-double(k) / 12) * ((k & 1) ? 1 : -1)) : 0.0f;
        });
    });
    gen("tone 1 kHz full scale 44.1k", 44100, 2, [] {
        return SampleAt([](sf_count_t i, int) { return float(0.99 * std::sin(2 * M_PI * 1000 * i / 44100.0)); });
    });
    gen("tone 15 kHz 44.1k", 44100, 2, [] {
        return SampleAt([](sf_count_t i, int) { return float(0.5 * std::sin(2 * M_PI * 15000 * i / 44100.0)); });
    });
    return s;
}

SoundMatchSetup setupFor(const QString& wav, int rate, int outChannels, int kbps)
{
    // Nothing is encoded with this handle; it is there for soundMatchSetup() to read the stream's
    // properties from. The setup is returned by value and is used after the handle is gone.
    LameSetup ls;
    ls.inRate = rate;
    ls.outChannels = outChannels;
    ls.bitRate = kbps;
    LamePtr lame = newLame(ls);
    return soundMatchSetup(lame.get(), wav);
}

EncodeOutcome encodeFile(const QString& wav, const QString& mp3, int kbps, bool stereo, unsigned instances)
{
    // A new encoder for each call, so no setting carries over from the row before. The encoder is
    // a local, and the wait below keeps it alive until the work has ended.
    LameEncoder enc;
    enc.setInstances(instances);
    enc.setBitRate(qint16(kbps));
    enc.setDownMixOff(stereo);
    QString out = mp3;
    enc.setFiles(wav, out);
    enc.start();
    // start() returns before the file is done; a negative status marks the end, and only then is
    // the outcome read.
    while (enc.status() >= 0)
        QThread::msleep(2);
    return enc.lastOutcome();
}

// A copy of `mp3` spoiled one of four ways around frame `k`, keeping every frame's place and size.
enum class Spoil { Repeat, Swap, Lose, Flip };
const char* spoilName(Spoil s)
{
    switch (s) {
    case Spoil::Repeat:
        return "frame repeated";
    case Spoil::Swap:
        return "frames swapped";
    case Spoil::Lose:
        return "frame lost";
    case Spoil::Flip:
        return "byte flipped";
    }
    return "";
}

std::optional<QByteArray> spoiled(QByteArray mp3, Spoil how, std::size_t k, std::mt19937& rng)
{
    // Works on its own copy, so the caller's bytes stay good for the next spoil. Returns nothing
    // when frame k can't be spoiled this way.
    const std::vector<qsizetype> f = audioFrames(mp3);
    // Two more frames must follow, because the start of the second is what marks the end of the
    // first. With 100 frames the highest k is 97.
    if (k + 2 >= f.size())
        return std::nullopt;
    const qsizetype a = f[k], b = f[k + 1], c = f[k + 2];
    switch (how) {
    case Spoil::Repeat:  // the next frame is a copy of this one
        // Frames of one bit rate can differ by a padding byte: at 160 kbit/s and 44.1 kHz they
        // take 522 or 523 bytes. A copy into a slot of another size would move all the frames
        // behind it, so such a pair is refused.
        if (b - a != c - b)
            return std::nullopt;
        mp3.replace(b, c - b, mp3.mid(a, b - a));
        break;
    case Spoil::Swap:
        if (b - a != c - b)
            return std::nullopt;
        {
            // Kept aside because the next line overwrites it. The sizes are equal, so b still
            // marks the second frame after the first replacement.
            const QByteArray first = mp3.mid(a, b - a);
            mp3.replace(a, b - a, mp3.mid(b, c - b));
            mp3.replace(b, c - b, first);
        }
        break;
    case Spoil::Lose: {  // gone, and the last frame written twice to keep the count
        // Taken before the removal, while the offsets in f still fit the bytes.
        const QByteArray last = mp3.mid(f.back());
        mp3.remove(a, b - a);
        mp3.append(last);
        break;
    }
    case Spoil::Flip: {
        // Skips the four header bytes, so the frame can still be found and measured. In a frame of
        // 522 bytes the hit falls on bytes 4 to 521.
        const qsizetype at = a + 4 + qsizetype(rng() % quint32(b - a - 4));
        // All eight bits are inverted, so the byte is sure to change: 0x0F becomes 0xF0.
        mp3[at] = char(~quint8(mp3[at]));
        break;
    }
    }
    return mp3;
}

}  // namespace

int main(int argc, char** argv)
{
    // Three separate runs share this function: --cost and --align return on their own, and
    // anything else is read as the length and the number of spoils.
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--cost") == 0) {
        // CPU time of the comparison against the encode's: a music-like file at 160 kbit/s stereo.
        QTemporaryDir d;
        const QString wav = d.filePath(QStringLiteral("a.wav"));
        const QString mp3 = d.filePath(QStringLiteral("a.mp3"));
        const double seconds = argc > 2 ? atof(argv[2]) : 60;
        writeMusicWav(wav, sf_count_t(seconds * 44100), 3);
        const auto cpu = [] {
            rusage u{};
            getrusage(RUSAGE_SELF, &u);
            // RUSAGE_SELF adds up all threads of the process, user and system time, so the work of
            // a second instance is counted in full even when it runs alongside the first.
            return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
                   + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
        };
        for (const unsigned instances : {1u, 2u}) {
            double c0 = cpu();
            encodeFile(wav, mp3, 160, true, instances);
            const double encode = cpu() - c0;
            const QByteArray bytes = readAll(mp3);
            const std::vector<qsizetype> fr = audioFrames(bytes);
            c0 = cpu();
            {
                // No sound callback is set, so this is the price of decoding alone. The inner
                // block ends the decoder before the clock is read, which puts its cleanup into the
                // figure too.
                Mpg123Feed feed;
                feed.feed(reinterpret_cast<const unsigned char*>(bytes.constData()) + fr.front(),
                          std::size_t(bytes.size() - fr.front()));
            }
            const double decode = cpu() - c0;
            c0 = cpu();
            // The verdict is dropped, only the time counts. It takes in finding the frames and
            // building the setup as well as decoding and comparing.
            judge(bytes, setupFor(wav, 44100, 2, 160));
            const double both = cpu() - c0;
            // The comparison is the difference of two measurements: with an encode of 2.00 s, 0.10
            // s for decoding and 0.16 s for both, it comes to 3 % of the encode.
            std::printf("%u instance(s): encode (check included) %.2f s CPU; decoding alone %.3f s (%.1f %%); "
                        "decoding and comparing %.3f s (%.1f %%); the comparison %.1f %% of the encode\n",
                        instances, encode, decode, 100 * decode / encode, both, 100 * both / encode,
                        100 * (both - decode) / encode);
        }
        return 0;
    }
    if (argc > 1 && qstrcmp(argv[1], "--align") == 0) {
        // For a resampled row: which lead (decoded samples before the source's first) fits best.
        QTemporaryDir d;
        const QString wav = d.filePath(QStringLiteral("a.wav"));
        const QString mp3 = d.filePath(QStringLiteral("a.mp3"));
        const int rate = argc > 2 ? atoi(argv[2]) : 44100;
        const int kbps = argc > 3 ? atoi(argv[3]) : 32;
        writeHardWav(wav, HardSound::Music, rate, 1, 4, 0);
        const EncodeOutcome o = encodeFile(wav, mp3, kbps, false, 1);
        std::printf("encoder: kind %d, %s\n", int(o.kind), qPrintable(o.reason));
        std::fflush(stdout);
        if (!QFile::exists(mp3))
            return 1;
        SoundMatchSetup setup = setupFor(wav, rate, 1, kbps);
        // The lead the encoder's own settings give; the tries at the end are offsets from it.
        const int base = setup.lead;
        std::printf("out rate %d, lead %d, band %.0f Hz\n", setup.outRate, base, setup.bandHz);
        {
            // Brute force: the decoded stream against every second source sample (2:1 only).
            std::vector<float> dec;
            const QByteArray bytes = readAll(mp3);
            const std::vector<qsizetype> fr = audioFrames(bytes);
            Mpg123Feed feed;
            feed.setSound([&](const float* p, std::size_t n) { dec.insert(dec.end(), p, p + n); });
            feed.feed(reinterpret_cast<const unsigned char*>(bytes.constData()) + fr.front(),
                      std::size_t(bytes.size() - fr.front()));
            SF_INFO info{};
            SNDFILE* f = sf_open(QFile::encodeName(wav).constData(), SFM_READ, &info);
            std::vector<float> src(std::size_t(info.frames));
            sf_readf_float(f, src.data(), info.frames);
            sf_close(f);
            // Source samples per decoded sample: from 44100 to 22050 Hz it is 2, so decoded
            // position 20000 belongs to source sample 40000.
            const double ratio = double(rate) / setup.outRate;
            double best = -1;
            int bestLag = 0;
            // At lag 1000 decoded sample 21000 is held against the source's position 20000. The
            // lag with the highest correlation is thus the number of decoded samples ahead of the
            // source's first.
            for (int lag = 0; lag < 3000; ++lag) {
                double xy = 0, xx = 0, yy = 0;
                for (int i = 20000; i < 40000; ++i) {
                    const double x = src[std::size_t(double(i) * ratio)];
                    const double y = dec[std::size_t(i + lag)];
                    xy += x * y;
                    xx += x * x;
                    yy += y * y;
                }
                // Dividing by both energies takes the level out, so a decoded signal that is
                // merely quieter still scores 1. The search starts from -1, the lowest value a
                // correlation can have.
                const double c = xy / std::sqrt(xx * yy);
                if (c > best) {
                    best = c;
                    bestLag = lag;
                }
            }
            std::printf("best lag %d correlation %.3f (decoded %zu samples)\n", bestLag, best, dec.size());
        }
        // The start is held at -base so that the lead never goes below zero. A base of 1500 gives
        // the nine steps from -1200 to +1200; a base of 1105 begins at -1105 and goes on with
        // -805, -505 and so forth.
        for (int extra = std::max(-1200, -base); extra <= 1200; extra += 300) {
            setup.lead = base + extra;
            const Judged j = judge(readAll(mp3), setup);
            std::printf("%+d: %.1f\n", extra, j.worstDb);
        }
        return 0;
    }
    const double seconds = argc > 1 ? std::max(1.0, atof(argv[1])) : 6.0;
    const int spoilsPerKind = argc > 2 ? std::max(0, atoi(argv[2])) : 40;
    QTemporaryDir dir;
    double worst = -200;
    QString worstRow;
    int failed = 0;
    int rows = 0;
    for (const Source& src : sources()) {
        const QString wav = dir.filePath(QStringLiteral("s.wav"));
        const QString mp3 = dir.filePath(QStringLiteral("s.mp3"));
        // A source that can't be written is named and passed over; it counts neither as a row nor
        // as a failure.
        if (!src.write(wav, seconds)) {
            std::printf("%s: could not write\n", qPrintable(src.name));
            continue;
        }
        std::printf("%-34s", qPrintable(src.name));
        double srcWorst = -200;
        // Pass 0 mixes down to mono and pass 1 keeps stereo; a mono source has only the first. The
        // six-channel source is judged as two channels in the second pass, like the others.
        for (int stereo = 0; stereo < (src.channels >= 2 ? 2 : 1); ++stereo) {
            // In the first pass the format is empty and printf ignores the extra argument, so the
            // label appears only before the stereo figures.
            std::printf(stereo ? "\n%-34s" : "", "  (stereo)");
            for (const int kbps : kRates) {
                const EncodeOutcome outcome = encodeFile(wav, mp3, kbps, stereo, 1);
                const Judged j = judge(readAll(mp3), setupFor(wav, src.rate, stereo ? 2 : 1, kbps));
                ++rows;
                // Three things have to agree: the encoder finished with an MP3, gave no reason for
                // complaint, and the decode here found none either.
                const bool ok =
                    outcome.kind == EncodeOutcome::Kind::Compressed && outcome.reason.isEmpty() && j.verdict.isEmpty();
                std::printf(" %d:%.1f%s", kbps, j.worstDb, ok ? "" : "(FALLA)");
                std::fflush(stdout);
                if (!ok) {
                    ++failed;
                    std::printf("\n    %s / %s\n", qPrintable(outcome.reason), qPrintable(j.verdict));
                }
                srcWorst = std::max(srcWorst, j.worstDb);
                // Kept across all sources, with the row and the time, so that the summary says
                // where the floor is under the most pressure.
                if (j.worstDb > worst) {
                    worst = j.worstDb;
                    worstRow = QStringLiteral("%1, %2 kbit/s %3, at %4 s")
                                   .arg(src.name)
                                   .arg(kbps)
                                   .arg(stereo ? QStringLiteral("stereo") : QStringLiteral("mono"))
                                   .arg(j.at, 0, 'f', 2);
                }
            }
        }
        std::printf("\n    worst %.1f dB\n", srcWorst);
    }
    std::printf("\nreal LAME output: %d rows, worst stretch %.2f dB (%s); %d failed the check\n", rows, worst,
                qPrintable(worstRow), failed);

    if (spoilsPerKind == 0)
        return failed ? 1 : 0;
    // Spoils, on music and noise at a few rates, each at many places through the file.
    struct Case {
        // The source is an index into sources(): 0 is the plain music, 4 the hard music at 44.1
        // kHz, 5 the hard music at 22.05 kHz mono and 12 the pink noise.
        int source;
        int kbps;
        bool stereo;
    };
    const std::vector<Source> all = sources();
    const Case cases[] = {{0, 160, true}, {0, 48, false}, {12, 128, true},
                          {4, 320, true}, {5, 64, false}, {0, 8, false}};
    // One generator with a fixed seed serves all kinds and cases in turn, so runs with the same
    // arguments pick the same places. Adding a case or a kind shifts the places of those after it.
    std::mt19937 rng(1);
    for (const Spoil how : {Spoil::Repeat, Spoil::Swap, Spoil::Lose, Spoil::Flip}) {
        int tried = 0, caught = 0;
        double lowest = 200;
        QString lowestRow;
        for (const Case& c : cases) {
            const Source& src = all[std::size_t(c.source)];
            const QString wav = dir.filePath(QStringLiteral("p.wav"));
            const QString mp3 = dir.filePath(QStringLiteral("p.mp3"));
            src.write(wav, seconds);
            encodeFile(wav, mp3, c.kbps, c.stereo, 1);
            const QByteArray bytes = readAll(mp3);
            // Made from the undamaged encode's settings and source, and used for all its spoils.
            const SoundMatchSetup setup = setupFor(wav, src.rate, c.stereo ? 2 : 1, c.kbps);
            const std::size_t frames = audioFrames(bytes).size();
            // The 6 is the number of cases. The default of 40 gives 40 / 6 + 1 = 7 places in each,
            // up to 42 for each kind of spoil.
            for (int n = 0; n < spoilsPerKind / 6 + 1; ++n) {
                // Stays clear of both ends of the file: with 230 frames k runs from 10 to 219.
                const std::size_t k = 10 + rng() % std::max<std::size_t>(1, frames - 20);
                const std::optional<QByteArray> bad = spoiled(bytes, how, k, rng);
                // A refused place is not replaced by another, which is why the number tried is
                // counted and printed.
                if (!bad)
                    continue;
                const Judged j = judge(*bad, setup);
                ++tried;
                if (!j.verdict.isEmpty())
                    ++caught;
                // The lowest figure belongs to the spoil that is hardest to hear in the numbers; a
                // floor above it would let that one through.
                if (j.worstDb < lowest) {
                    lowest = j.worstDb;
                    lowestRow = QStringLiteral("%1 %2 kbit/s frame %3").arg(src.name).arg(c.kbps).arg(k);
                }
            }
        }
        std::printf("%s: %d of %d caught; lowest worst stretch %.2f dB (%s)\n", spoilName(how), caught, tried, lowest,
                    qPrintable(lowestRow));
    }
    // The exit code speaks for the real encodes alone. Spoils that were not caught are printed but
    // do not change it.
    return failed ? 1 : 0;
}
