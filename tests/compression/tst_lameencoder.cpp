// The real MP3 encoder: WAV files made here with libsndfile go through LAME, and each MP3 is
// checked twice, by reading its frame headers and by decoding it with libsndfile.
#include "compression/batchrules.h"
#include "compression/lameencoder.h"
#include "compression/mp3check.h"
#include "compression/mp3frames.h"
#include "fakes/fakes.h"
#include "hardwav.h"
#include "compression/lameblocks.h"
#include "compression/pendingfile.h"
#include "compression/splitencode.h"
#include "compression/wavsource.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

// Texts for the WAV's own tags, held as raw bytes and passed on unchanged. An empty one is not
// written at all.
struct Tags {
    QByteArray title, artist, album, date, comment, genre, track;
};

// Channel 0 gets 220 Hz, channel 1 gets 440 Hz and so on, at a peak of 0.3. As the value depends
// only on the frame number, a test can work out what any decoded sample should be without keeping
// the source.
double toneAt(int channel, sf_count_t frame, int rate)
{
    return 0.3 * std::sin(2 * M_PI * 220.0 * (channel + 1) * double(frame) / rate);
}

// A WAV of `seconds` with a different tone on every channel (or noise, which keeps LAME busy).
bool writeWav(const QString& path, int format, int channels, int rate, double seconds, const Tags& tags = {},
              bool noise = false)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f)
        return false;
    // Pairs each libsndfile string id with its field, so that the loop can skip the empty ones and
    // a source without tags stays without tags.
    const std::pair<int, const QByteArray*> strings[] = {
        {SF_STR_TITLE, &tags.title},     {SF_STR_ARTIST, &tags.artist}, {SF_STR_ALBUM, &tags.album},
        {SF_STR_DATE, &tags.date},       {SF_STR_COMMENT, &tags.comment}, {SF_STR_GENRE, &tags.genre},
        {SF_STR_TRACKNUMBER, &tags.track},
    };
    // Set before the first sample is written, which lets libsndfile place the texts ahead of the
    // audio.
    for (const auto& [id, text] : strings)
        if (!text->isEmpty())
            sf_set_string(f, id, text->constData());
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    // Cuts off the fraction. A caller that needs an exact count adds half a frame: 920000.5 /
    // 44100 seconds comes to 920000 frames even if the division and the product round a little.
    const sf_count_t total = sf_count_t(seconds * rate);
    std::vector<float> block(size_t(4096 * channels));
    for (sf_count_t done = 0; done < total;) {
        // The last block is shorter: 1.5 s at 44100 Hz is 66150 frames, that is 16 blocks of 4096
        // and one of 614.
        const sf_count_t n = std::min<sf_count_t>(4096, total - done);
        for (sf_count_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                block[size_t(i * channels + c)] = noise ? dist(rng) : float(toneAt(c, done + i, rate));
        if (sf_writef_float(f, block.data(), n) != n) {
            sf_close(f);
            return false;
        }
        done += n;
    }
    // Closing completes the header, so its result counts as part of the writing.
    return sf_close(f) == 0;
}

// Replaces whatever the file held. Comparing with the size turns a short write into a failure, and
// an empty array succeeds with an empty file.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// An unreadable file and an empty one both give an empty array, so a caller that must tell them
// apart has to check for existence itself.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Built byte by byte, low byte first, so the result does not depend on the byte order of the
// machine.
QByteArray le16(quint16 v)
{
    const char bytes[2] = {char(v & 0xFF), char(v >> 8)};
    return QByteArray(bytes, 2);
}
// Low half first, then the high one: 44100 is 0x0000AC44 and comes out as 44 AC 00 00.
QByteArray le32(quint32 v) { return le16(quint16(v & 0xFFFF)) + le16(quint16(v >> 16)); }

// A hand-made PCM WAV, for headers libsndfile would refuse to write.
QByteArray rawWav(quint16 channels, quint32 rate, const QByteArray& data, const QByteArray& extraChunks = {},
                  quint32 claimedDataSize = 0)
{
    const quint16 bits = 16;
    // Bytes per frame: two channels give 4. With zero channels it is 0, as is the byte rate
    // computed from it, which is the impossible header one test wants.
    const quint16 align = quint16(channels * bits / 8);
    QByteArray fmt = "fmt " + le32(16) + le16(1) + le16(channels) + le32(rate) + le32(rate * align) + le16(align)
        + le16(bits);
    // Zero stands for "use the real size", so this parameter can promise samples that are not
    // there, but cannot claim an empty data chunk when there is data.
    const quint32 dataSize = claimedDataSize ? claimedDataSize : quint32(data.size());
    QByteArray body = "WAVE" + fmt + extraChunks + "data" + le32(dataSize) + data;
    return "RIFF" + le32(quint32(body.size())) + body;
}

// Everything the frame headers of an MP3 say, when all its frames agree.
struct Mp3Facts {
    QString error;  // empty when the stream is well formed
    bool hasId3 = false;
    int frames = 0;
    int bitRate = 0;
    int sampleRate = 0;
    int mode = -1;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    bool copyright = false;
    bool original = false;
    bool infoFrame = false;  // the first frame is LAME's Info frame
};

// Walks from header to header by computed frame length and does not search for the next sync word.
// A single stray, missing or trailing byte therefore ends in an error that gives its position. On
// an error the facts gathered up to there are returned with it.
Mp3Facts readMp3Frames(const QByteArray& mp3)
{
    // Indexed by the header's four rate bits. Entry 0 is only a filler, because index 0 is refused
    // before the lookup.
    static const int kRatesV1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kRatesV2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int kFreqV1[] = {44100, 48000, 32000};
    Mp3Facts facts;
    qsizetype pos = 0;
    if (mp3.startsWith("ID3") && mp3.size() >= 10) {
        // An ID3 size keeps seven bits in each of its four bytes: 00 00 02 01 means 2 * 128 + 1 =
        // 257, and with the tag's own ten-byte header the audio starts at 267.
        const auto b = [&](int i) { return int(quint8(mp3[i])) & 0x7F; };
        pos = 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9));
        facts.hasId3 = true;
    }
    while (pos < mp3.size()) {
        if (pos + 4 > mp3.size())
            return facts.error = QStringLiteral("cut frame header at %1").arg(pos), facts;
        const quint32 h = quint32(quint8(mp3[pos])) << 24 | quint32(quint8(mp3[pos + 1])) << 16
            | quint32(quint8(mp3[pos + 2])) << 8 | quint32(quint8(mp3[pos + 3]));
        const int version = (h >> 19) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
        const int rateIndex = (h >> 12) & 15;
        const int freqIndex = (h >> 10) & 3;
        // Must come before the table reads: the rate tables end at index 14 and the frequency
        // table at 2, so 15 and 3 would read past them. Layer bits of 1 mean layer III, and
        // version 1 is reserved.
        if ((h >> 21) != 0x7FF || version == 1 || ((h >> 17) & 3) != 1 || rateIndex == 0 || rateIndex == 15
            || freqIndex == 3)
            return facts.error = QStringLiteral("no layer III frame at %1").arg(pos), facts;
        const int kbps = version == 3 ? kRatesV1[rateIndex] : kRatesV2[rateIndex];
        // The table holds the MPEG-1 rates; MPEG-2 halves them and MPEG-2.5 quarters them, so
        // 44100 stands for 22050 or 11025 there.
        const int hz = kFreqV1[freqIndex] / (version == 3 ? 1 : version == 2 ? 2 : 4);
        const int mode = (h >> 6) & 3;
        const bool copyright = (h >> 3) & 1;
        const bool original = (h >> 2) & 1;
        // The integer division drops the fraction and the padding bit adds one byte: 160 kbit/s at
        // 44100 Hz gives 144000 * 160 / 44100 = 522 bytes, or 523 when padded.
        const int length = (version == 3 ? 144000 : 72000) * kbps / hz + int((h >> 9) & 1);
        // The first frame sets the values that the later ones must repeat. If it is the Info
        // frame, it counts as a frame here too and its header has to agree with the audio frames.
        if (facts.frames == 0) {
            facts.bitRate = kbps;
            facts.sampleRate = hz;
            facts.mode = mode;
            facts.copyright = copyright;
            facts.original = original;
            facts.infoFrame = mp3.mid(pos, length).contains("Info");
        } else if (kbps != facts.bitRate || hz != facts.sampleRate || mode != facts.mode
                   || copyright != facts.copyright || original != facts.original) {
            return facts.error = QStringLiteral("frame %1 differs from the first").arg(facts.frames), facts;
        }
        if (pos + length > mp3.size())
            return facts.error = QStringLiteral("last frame cut short"), facts;
        pos += length;
        ++facts.frames;
    }
    // Reached with empty input or with a tag and nothing behind it; without this, a missing MP3
    // would look well formed.
    if (facts.frames == 0)
        facts.error = QStringLiteral("no frames");
    return facts;
}

// The whole file in memory. When ok is false the file could not be opened and the other fields
// keep their defaults; frames() then gives 0 instead of dividing by zero channels.
struct Decoded {
    bool ok = false;
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved
    QString title, artist, album, date, comment, genre, track;
    sf_count_t frames() const { return channels ? sf_count_t(samples.size()) / channels : 0; }
};

Decoded decode(const QString& path)
{
    Decoded d;
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!f)
        return d;
    d.rate = info.samplerate;
    d.channels = info.channels;
    std::vector<float> block(size_t(4096 * info.channels));
    sf_count_t got;
    // The read counts frames, not samples. Only got * channels values are copied, as the rest of
    // the block still holds samples from the read before.
    while ((got = sf_readf_float(f, block.data(), 4096)) > 0)
        d.samples.insert(d.samples.end(), block.begin(), block.begin() + got * info.channels);
    // A tag that is absent comes back as a null pointer, which turns into an empty string. The
    // texts belong to the open file, so they are copied out before sf_close.
    const auto str = [f](int id) { return QString::fromUtf8(sf_get_string(f, id)); };
    d.title = str(SF_STR_TITLE);
    d.artist = str(SF_STR_ARTIST);
    d.album = str(SF_STR_ALBUM);
    d.date = str(SF_STR_DATE);
    d.comment = str(SF_STR_COMMENT);
    d.genre = str(SF_STR_GENRE);
    d.track = str(SF_STR_TRACKNUMBER);
    sf_close(f);
    d.ok = true;
    return d;
}

// The length as libsndfile sees it, which can exceed what was written when a format fills whole
// blocks. A file that does not open gives -1, a value no decoded length can equal.
sf_count_t sourceFrames(const QString& path)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!f)
        return -1;
    sf_close(f);
    return info.frames;
}

// How closely the decoded channel follows the tone expected there (1 = same shape).
double correlation(const Decoded& d, int channel, const std::function<double(sf_count_t)>& expected)
{
    // Sums for a normalised product. The level cancels out, so a quieter copy still scores 1, an
    // inverted one scores -1 and an unrelated tone scores near 0.
    double xy = 0, xx = 0, yy = 0;
    for (sf_count_t i = 0; i < d.frames(); ++i) {
        const double x = d.samples[size_t(i * d.channels + channel)];
        const double y = expected(i);
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    // Silence on either side would mean a division by zero. It scores 0, which fails the callers'
    // threshold.
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
}

// The first status after a start is turned into the tick interval, the second is the number of
// steps of the bar, and the third has to repeat the second. They are kept apart from the outcome
// so that tests can check them.
struct Run {
    bool started = false;
    qint32 first = 0, second = 0, third = 0;
    EncodeOutcome outcome;
};

// What the batch driver does with one file: the file pair, start, three status reads, then
// polling until the status turns negative.
Run encode(LameEncoder& enc, const QString& input, const QString& output)
{
    Run r;
    // The path handed over is a local copy, so the caller's string stays as it was whatever
    // setFiles does with its argument.
    QString out = output;
    enc.setFiles(input, out);
    r.started = enc.start();
    // These three reads have to come straight after start() and before the polling, because their
    // meaning depends on their position.
    r.first = enc.status();
    r.second = enc.status();
    r.third = enc.status();
    QElapsedTimer timer;
    timer.start();
    // The two-minute limit keeps a stuck encoder from hanging the test run. Running into it is not
    // an error here; it shows when the caller compares the outcome.
    while (enc.status() >= 0 && timer.elapsed() < 120000)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    r.outcome = enc.lastOutcome();
    return r;
}

// Hidden and system files are included so that a temporary file left behind shows up in the
// comparison. Subfolders are not listed, and the order is by name.
QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Outcomes are compared as text so that a failing test prints the kind by name instead of a
// number.
const char* kindName(EncodeOutcome::Kind k)
{
    switch (k) {
    case EncodeOutcome::Kind::None: return "None";
    case EncodeOutcome::Kind::Running: return "Running";
    case EncodeOutcome::Kind::Compressed: return "Compressed";
    case EncodeOutcome::Kind::Incomplete: return "Incomplete";
    case EncodeOutcome::Kind::Stopped: return "Stopped";
    case EncodeOutcome::Kind::Failed: return "Failed";
    }
    return "?";
}

// The source frame the second instance starts at for these settings (half way when not split).
sf_count_t secondStart(int rate, int outChannels, int kbps, sf_count_t frames)
{
    LameSetup setup;
    setup.inRate = rate;
    setup.outChannels = outChannels;
    setup.bitRate = kbps;
    LamePtr lame = newLame(setup);
    // Asks the encoder's own planner, so the tests aim at the real split point even if its rules
    // change. Failing to get a LAME instance is treated like a file that is not split.
    const std::optional<SplitPlan> plan = lame ? planSplit(lame.get(), frames, 2) : std::nullopt;
    return plan ? plan->secondInputFrom : frames / 2;
}

// Noise against the source, per channel, in dB below the source's own level. A source at another
// rate than the MP3's is brought to it by linear interpolation, the same for every MP3 compared.
std::vector<double> noiseToSignal(const Decoded& mp3, const Decoded& source)
{
    std::vector<double> result;
    // An empty result means that the two cannot be compared. Callers notice it by checking the
    // number of entries against the number of channels.
    if (mp3.channels != source.channels || mp3.rate <= 0)
        return result;
    // Source frames per MP3 frame: a 44100 Hz source against a 22050 Hz MP3 gives 2, and equal
    // rates give 1.
    const double step = double(source.rate) / mp3.rate;
    for (int c = 0; c < mp3.channels; ++c) {
        double noise = 0, signal = 0;
        for (sf_count_t i = 0; i < mp3.frames(); ++i) {
            const double at = double(i) * step;
            const auto j = sf_count_t(at);
            // The interpolation reads frame j and the one after it, so the sum ends before the
            // source's last frame.
            if (j + 1 >= source.frames())
                break;
            const double frac = at - double(j);
            // A weighted mean of the two neighbours: position 4.5 takes half of frame 4 and half
            // of frame 5. At equal rates frac is 0 and frame j is used as it is.
            const double s = source.samples[size_t(j * source.channels + c)] * (1 - frac)
                + source.samples[size_t((j + 1) * source.channels + c)] * frac;
            const double d = mp3.samples[size_t(i * mp3.channels + c)] - s;
            noise += d * d;
            signal += s * s;
        }
        // Noise with a hundredth of the signal's power gives -20, and lower is better. If either
        // sum is 0 the logarithm has no usable value and 0 is stored.
        result.push_back(signal > 0 && noise > 0 ? 10 * std::log10(noise / signal) : 0);
    }
    return result;
}

} // namespace

// The end-to-end tests share one scheme: make a WAV in a temporary folder, run it through
// encode(), then check the outcome, the folder's listing and the MP3's frames or decoded samples.
// The listing matters as much as the audio, since it shows whether temporary files were left and
// whether an older MP3 survived.
class TestLameEncoder : public QObject {
    Q_OBJECT

private slots:
    void formats_data();
    void formats();
    void brokenInput_data();
    void brokenInput();
    void incompleteSource_data();
    void incompleteSource();
    void tags_data();
    void tags();
    void refusedBitRateKeepsTheOldOne();
    void writeFailureLeavesNothing_data();
    void writeFailureLeavesNothing();
    void startStatusFollowsTheFilesDoneSoFar_data();
    void startStatusFollowsTheFilesDoneSoFar();
    void startStatusFollowsTheHintedLength_data();
    void startStatusFollowsTheHintedLength();
    void nonFiniteSamplesAreCleaned_data();
    void nonFiniteSamplesAreCleaned();
    void cleanSamples_data();
    void cleanSamples();
    void pendingFileOnFat_data();
    void pendingFileOnFat();
    void programPathsAreMapped();
    void stopInTheMiddle_data();
    void stopInTheMiddle();
    void twoCoresWriteWhatOneWould_data();
    void twoCoresWriteWhatOneWould();
    void hardInputsComeOutAsOneInstances_data();
    void hardInputsComeOutAsOneInstances();
    void hiResSourcesOnTwoCores_data();
    void hiResSourcesOnTwoCores();
    void decodeCheckCatchesSpoiledStreams_data();
    void decodeCheckCatchesSpoiledStreams();
    void spoiledOutputIsMadeAgainByOneInstance_data();
    void spoiledOutputIsMadeAgainByOneInstance();
    void fatVolumeTakesLongFiles();
    void streamingWriterSizes_data();
    void streamingWriterSizes();
};

// The expected mode follows from two other columns: a source with two or more channels and the
// down-mix off gives joint stereo (1), anything else gives mono (3).
void TestLameEncoder::formats_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("kbps");
    QTest::addColumn<bool>("downMixOff");
    QTest::addColumn<bool>("copyright");
    QTest::addColumn<bool>("original");
    QTest::addColumn<int>("mode");      // expected channel mode: 1 joint stereo, 3 mono
    QTest::addColumn<int>("mp3Rate");   // expected sample rate; 0: LAME picks one below the source's

    const int wav = SF_FORMAT_WAV;
    QTest::newRow("16-bit stereo 44.1 kHz kept stereo")
        << "a.wav" << (wav | SF_FORMAT_PCM_16) << 2 << 44100 << 160 << true << true << false << 1 << 44100;
    QTest::newRow("16-bit stereo 44.1 kHz down-mixed")
        << "a.wav" << (wav | SF_FORMAT_PCM_16) << 2 << 44100 << 128 << false << false << true << 3 << 44100;
    QTest::newRow("8-bit mono 8 kHz") << "a.wav" << (wav | SF_FORMAT_PCM_U8) << 1 << 8000 << 48 << true << false
                                      << false << 3 << 8000;
    QTest::newRow("24-bit stereo 48 kHz")
        << "a.wav" << (wav | SF_FORMAT_PCM_24) << 2 << 48000 << 192 << true << true << true << 1 << 48000;
    QTest::newRow("32-bit mono 32 kHz") << "a.wav" << (wav | SF_FORMAT_PCM_32) << 1 << 32000 << 64 << true << false
                                        << true << 3 << 32000;
    QTest::newRow("float stereo 44.1 kHz")
        << "a.wav" << (wav | SF_FORMAT_FLOAT) << 2 << 44100 << 320 << true << false << false << 1 << 44100;
    // An MPEG audio header can name nothing above 48000 Hz, so this source has to be resampled,
    // and the row only asks for a rate below its own.
    QTest::newRow("96 kHz stereo") << "a.wav" << (wav | SF_FORMAT_PCM_24) << 2 << 96000 << 160 << true << false
                                   << false << 1 << 0;
    QTest::newRow("6 channels, plain WAV, to mono")
        << "a.wav" << (wav | SF_FORMAT_PCM_16) << 6 << 48000 << 96 << false << false << false << 3 << 48000;
    QTest::newRow("6 channels, extensible, to stereo")
        << "a.wav" << (SF_FORMAT_WAVEX | SF_FORMAT_PCM_16) << 6 << 48000 << 160 << true << false << false << 1
        << 48000;
    QTest::newRow("IMA ADPCM stereo") << "a.wav" << (wav | SF_FORMAT_IMA_ADPCM) << 2 << 22050 << 80 << true << false
                                      << false << 1 << 22050;
    QTest::newRow("MS ADPCM mono") << "a.wav" << (wav | SF_FORMAT_MS_ADPCM) << 1 << 22050 << 56 << false << false
                                   << false << 3 << 22050;
    QTest::newRow("A-law mono") << "a.wav" << (wav | SF_FORMAT_ALAW) << 1 << 8000 << 32 << true << false << false << 3
                                << 8000;
    QTest::newRow("u-law stereo") << "a.wav" << (wav | SF_FORMAT_ULAW) << 2 << 16000 << 64 << true << false << false
                                  << 1 << 16000;
    QTest::newRow("RF64") << "a.wav" << (SF_FORMAT_RF64 | SF_FORMAT_PCM_16) << 2 << 44100 << 112 << true << false
                          << false << 1 << 44100;
    // Takes a name with letters outside ASCII and blanks through the whole path, from the WAV to
    // the MP3 and the folder listing.
    QTest::newRow("accented name with blanks")
        << QString::fromUtf8("Canción de la montaña ñ.wav") << (wav | SF_FORMAT_PCM_16) << 2 << 44100 << 160 << false
        << false << false << 3 << 44100;
}

// Checks one row from three sides: the frame headers against the settings, the decoded length
// against the source's, and the decoded sound against the tones that went in.
void TestLameEncoder::formats()
{
    QFETCH(QString, fileName);
    QFETCH(int, format);
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(int, kbps);
    QFETCH(bool, downMixOff);
    QFETCH(bool, copyright);
    QFETCH(bool, original);
    QFETCH(int, mode);
    QFETCH(int, mp3Rate);

    QTemporaryDir dir;
    const double seconds = 1.5;
    const QString wavPath = dir.filePath(fileName);
    // Takes off the four characters of ".wav", so the rows' file names must end in exactly that.
    const QString mp3Name = fileName.chopped(4) + QStringLiteral(".mp3");
    const QString mp3Path = dir.filePath(mp3Name);
    QVERIFY(writeWav(wavPath, format, channels, rate, seconds));

    LameEncoder enc;
    QVERIFY(enc.setBitRate(qint16(kbps)));
    enc.setCopyright(copyright);
    enc.setOriginal(original);
    enc.setDownMixOff(downMixOff);
    const Run run = encode(enc, wavPath, mp3Path);
    QVERIFY(run.started);
    QCOMPARE(kindName(run.outcome.kind), "Compressed");
    QCOMPARE(run.outcome.reason, QString());  // decoded back, it passed the check at the first try
    // With nothing else in the listing, the temporary file is gone too. The MP3 comes first
    // because the two names differ only in the extension and the list is sorted.
    QCOMPARE(filesIn(dir.path()), QStringList({mp3Name, fileName}));

    const QByteArray mp3 = readBytes(mp3Path);
    const Mp3Facts facts = readMp3Frames(mp3);
    QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
    QVERIFY(!facts.hasId3);  // the source has no tags
    QVERIFY(facts.infoFrame);
    QCOMPARE(facts.bitRate, kbps);
    QCOMPARE(facts.mode, mode);
    QCOMPARE(facts.copyright, copyright);
    QCOMPARE(facts.original, original);
    if (mp3Rate)
        QCOMPARE(facts.sampleRate, mp3Rate);
    else
        QVERIFY(facts.sampleRate < rate);

    const Decoded d = decode(mp3Path);
    QVERIFY(d.ok);
    QCOMPARE(d.channels, mode == 3 ? 1 : 2);
    QCOMPARE(d.rate, facts.sampleRate);
    // ADPCM fills its last block, so the source may hold a little more than was written.
    const sf_count_t expectedFrames = sf_count_t(double(sourceFrames(wavPath)) * d.rate / rate);
    if (d.rate == rate) {
        // The Info frame's delay and padding let the decoder give back exactly the source's length,
        // aligned sample for sample, so the tones must line up with what went in.
        QCOMPARE(d.frames(), expectedFrames);
        // For six channels only the length and the level are checked, as the weights used to mix
        // them are not modelled here.
        if (channels <= 2) {
            for (int c = 0; c < d.channels; ++c) {
                const auto want = [&](sf_count_t i) {
                    // The sound is unmixed if the MP3 has two channels or the source has one. What
                    // remains is stereo mixed down to mono, expected as the plain average of both
                    // tones.
                    if (d.channels == 2 || channels == 1)
                        return toneAt(c, i, rate);
                    return 0.5 * (toneAt(0, i, rate) + toneAt(1, i, rate));
                };
                // Lossy coding changes the shape slightly, hence 0.95 and not 1. Swapped channels
                // would set 220 Hz against 440 Hz and score close to 0.
                const double r = correlation(d, c, want);
                QVERIFY2(r > 0.95, qPrintable(QStringLiteral("channel %1 correlation %2").arg(c).arg(r)));
            }
        }
    } else {
        // A resampled stream keeps its length to within a couple of frames.
        QVERIFY2(std::abs(d.frames() - expectedFrames) <= 2 * 1152,
                 qPrintable(QStringLiteral("%1 frames for %2").arg(d.frames()).arg(expectedFrames)));
    }
    double energy = 0;
    for (const float s : d.samples)
        energy += double(s) * s;
    // A check of the level, which the correlation ignores. A sine of peak 0.3 has an RMS of about
    // 0.21, and the average of two such tones 0.15, so both fit well inside the limits, while
    // silence does not.
    const double rms = std::sqrt(energy / double(d.samples.size()));
    QVERIFY2(rms > 0.05 && rms < 0.5, qPrintable(QStringLiteral("level %1").arg(rms)));
}

// The setup word picks a branch in the test below, and the reason must match to the letter. Four
// rows have no older file at the destination, because there the destination itself is what is
// wrong.
void TestLameEncoder::brokenInput_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("destinationExists");  // a file already at the destination must survive

    const QString unreadable = QString::fromUtf8("No es un archivo WAV que se pueda leer");
    QTest::newRow("missing file") << "missing" << QString::fromUtf8("El archivo no existe") << true;
    QTest::newRow("input is a folder") << "folder" << QString::fromUtf8("El archivo no existe") << true;
    QTest::newRow("input is a FIFO") << "fifo"
                                     << QString::fromUtf8("No es un archivo normal (es un dispositivo o una tubería)")
                                     << true;
    QTest::newRow("empty file") << "empty" << unreadable << true;
    QTest::newRow("text renamed to .wav") << "text" << unreadable << true;
    QTest::newRow("header cut short") << "cutHeader" << unreadable << true;
    QTest::newRow("zero channels") << "zeroChannels" << unreadable << true;
    QTest::newRow("AIFF renamed to .wav") << "aiff" << unreadable << true;
    QTest::newRow("header without samples") << "noData" << QString::fromUtf8("El archivo no contiene audio") << true;
    QTest::newRow("samples cut before the first frame")
        << "dataCutToNothing" << QString::fromUtf8("El archivo no contiene audio") << true;
    QTest::newRow("destination folder missing")
        << "noFolder" << QString::fromUtf8("No se puede escribir el archivo de destino") << false;
    QTest::newRow("destination is a folder")
        << "destFolder" << QString::fromUtf8("No se puede escribir el archivo de destino") << false;
    QTest::newRow("destination is the source")
        << "same" << QString::fromUtf8("El archivo de destino es el mismo archivo de origen") << false;
    QTest::newRow("destination empty") << "noOutput" << QString::fromUtf8("No se indicó el archivo de destino")
                                       << false;
}

// Takes a snapshot of the folder, the source and the older MP3 once everything is prepared, then
// requires all three to be unchanged after the failed run.
void TestLameEncoder::brokenInput()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    QFETCH(bool, destinationExists);

    QTemporaryDir dir;
    QString wavPath = dir.filePath(QStringLiteral("in.wav"));
    QString mp3Path = dir.filePath(QStringLiteral("out.mp3"));
    QByteArray good;
    {
        // The sound WAV is made under another name and removed again, so that only what the row
        // asks for is in the folder.
        const QString tmp = dir.filePath(QStringLiteral("good.tmp"));
        QVERIFY(writeWav(tmp, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 0.5));
        good = readBytes(tmp);
        QFile::remove(tmp);
    }
    // Nothing to do for the missing file: the path was chosen, but no file was made there.
    if (setup == "missing") {
    } else if (setup == "folder") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("in.wav")));
    } else if (setup == "fifo") {
        QCOMPARE(mkfifo(QFile::encodeName(wavPath).constData(), 0600), 0);
    } else if (setup == "empty") {
        QVERIFY(writeBytes(wavPath, {}));
    } else if (setup == "text") {
        QVERIFY(writeBytes(wavPath, "Lista de la compra:\nleche\npan\n"));
    } else if (setup == "cutHeader") {
        // Thirty bytes are the 12 of the RIFF header, the 8 that open the format chunk and 10 of
        // its contents, so the file ends in the middle of the format.
        QVERIFY(writeBytes(wavPath, good.left(30)));
    } else if (setup == "zeroChannels") {
        QVERIFY(writeBytes(wavPath, rawWav(0, 44100, QByteArray(4000, '\x10'))));
    } else if (setup == "aiff") {
        // libsndfile reads AIFF without trouble whatever the file is called, so this refusal has
        // to come from the encoder looking at the format it got.
        QVERIFY(writeWav(wavPath, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 44100, 0.5));
    } else if (setup == "noData") {
        QVERIFY(writeBytes(wavPath, rawWav(2, 44100, {})));
    } else if (setup == "dataCutToNothing") {
        // The header promises 400000 bytes and none follow.
        QVERIFY(writeBytes(wavPath, rawWav(2, 44100, {}, {}, 400000)));
    } else {
        QVERIFY(writeBytes(wavPath, good));
        // From here on the source is good and the destination is at fault. The "same" case spells
        // the path with "/./", so comparing the two strings would not reveal that they are one
        // file.
        if (setup == "noFolder")
            mp3Path = dir.filePath(QStringLiteral("no/such/folder/out.mp3"));
        else if (setup == "destFolder")
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out.mp3")));
        else if (setup == "same")
            mp3Path = dir.path() + QStringLiteral("/./in.wav");
        else if (setup == "noOutput")
            mp3Path.clear();
    }
    const QByteArray previous("an older file that must survive");
    if (destinationExists)
        QVERIFY(writeBytes(mp3Path, previous));
    const QStringList before = filesIn(dir.path());
    const bool plainSource = setup != "fifo";  // reading a FIFO would wait for a writer
    const QByteArray sourceBefore = plainSource ? readBytes(wavPath) : QByteArray();

    LameEncoder enc;
    const Run run = encode(enc, wavPath, mp3Path);
    QCOMPARE(kindName(run.outcome.kind), "Failed");
    QCOMPARE(run.outcome.reason, reason);
    // The driver takes its tick interval from the first read, so even a failure starts with ticks
    // of 20 ms or more and a bar of at least one step.
    QVERIFY(batch::tickInterval(run.first) >= 20);
    QVERIFY(run.second >= 1);
    // Even a failed start has to give the same bar length twice, and the status read after it must
    // still be negative.
    QCOMPARE(run.third, run.second);
    QVERIFY(enc.status() < 0);
    QCOMPARE(filesIn(dir.path()), before);
    if (plainSource)
        QCOMPARE(readBytes(wavPath), sourceBefore);
    if (destinationExists)
        QCOMPARE(readBytes(mp3Path), previous);
}

void TestLameEncoder::incompleteSource_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("chunksBefore");  // empty chunks between the format and the samples
    QTest::newRow("WAV") << int(SF_FORMAT_WAV | SF_FORMAT_PCM_16) << 2 << 0;
    QTest::newRow("RF64, length in ds64") << int(SF_FORMAT_RF64 | SF_FORMAT_PCM_16) << 2 << 0;
    QTest::newRow("WAV long enough for two cores") << int(SF_FORMAT_WAV | SF_FORMAT_PCM_16) << 20 << 0;
    QTest::newRow("WAV behind 5,000 chunks") << int(SF_FORMAT_WAV | SF_FORMAT_PCM_16) << 2 << 5000;
}

// Cuts a WAV to half its samples and expects an MP3 of the part that is there, marked Incomplete
// instead of Failed.
void TestLameEncoder::incompleteSource()
{
    QFETCH(int, format);
    QFETCH(int, seconds);
    QFETCH(int, chunksBefore);
    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("cut.wav"));
    const QString mp3Path = dir.filePath(QStringLiteral("cut.mp3"));
    QVERIFY(writeWav(wavPath, format, 2, 44100, seconds));
    if (chunksBefore > 0) {
        QByteArray wav = readBytes(wavPath);
        // The search starts after the 12 bytes of the RIFF header and finds the id of the sample
        // chunk, in front of which the empty chunks go.
        const qsizetype data = wav.indexOf("data", 12);
        QVERIFY(data > 0);
        // The length 8 is given because the chunk has zero bytes in it, which would otherwise end
        // the text after "JUNK". 5,000 of them push the samples 40,000 bytes further in.
        wav.insert(data, QByteArray("JUNK\0\0\0\0", 8).repeated(chunksBefore));
        // The size in the header does not count the first 8 bytes. It is rewritten low byte first,
        // so that the cut made further down is the only thing wrong with the file.
        const quint32 riff = quint32(wav.size() - 8);
        for (int i = 0; i < 4; ++i)
            wav[4 + i] = char((riff >> (8 * i)) & 0xff);
        QFile f(wavPath);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(wav), wav.size());
    }
    // Lose the second half of the samples: the header still promises the whole length.
    const qint64 size = QFileInfo(wavPath).size();
    // Frames have two channels of two bytes: for 2 s this takes off 44100 * 4 = 176400 bytes, for
    // 20 s ten times that.
    QVERIFY(QFile::resize(wavPath, size - qint64(seconds / 2) * 44100 * 2 * 2));

    LameEncoder enc;
    enc.setInstances(2);
    enc.setDownMixOff(true);
    const Run run = encode(enc, wavPath, mp3Path);
    QCOMPARE(kindName(run.outcome.kind), "Incomplete");
    // Makes sure that the 20 s row really took the path with two instances and the short ones did
    // not.
    QCOMPARE(enc.lastParts(), seconds >= 20 ? 2 : 1);
    const Mp3Facts facts = readMp3Frames(readBytes(mp3Path));
    QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
    const Decoded d = decode(mp3Path);
    // The length must be that of the samples present, 44100 frames for the 2 s rows, and not the
    // one the header promises.
    QCOMPARE(d.frames(), sf_count_t(seconds / 2) * 44100);
    QCOMPARE(filesIn(dir.path()), QStringList({QStringLiteral("cut.mp3"), QStringLiteral("cut.wav")}));
}

void TestLameEncoder::tags_data()
{
    QTest::addColumn<QByteArray>("wav");  // empty: made with libsndfile from the expected texts
    QTest::addColumn<QStringList>("expected");  // title, artist, album, year, comment, genre, track

    QTest::newRow("UTF-8 texts, every field")
        << QByteArray()
        << QStringList{QString::fromUtf8("Canción de cuna"), QString::fromUtf8("Ñandú Pérez"),
                       QString::fromUtf8("Éxitos del año"), QStringLiteral("2021"), QStringLiteral("grabado en casa"),
                       QStringLiteral("Bolero"), QStringLiteral("7")};
    // Old Windows tools wrote their own code page; 0xF3 is ó there, 0x92 a right quote.
    QByteArray info("INFO");
    // Each text ends in a zero byte that counts in its size: seven letters and the zero make 8.
    // The sizes used here are all even, so no filler byte is needed between the entries.
    info += "INAM" + le32(8) + QByteArray("Canci\xf3n\0", 8);
    info += "IART" + le32(12) + QByteArray("Rock\x92n Roll\0", 12);
    info += "IPRT" + le32(2) + QByteArray("3\0", 2);
    QTest::newRow("Windows code page, track from IPRT")
        << rawWav(1, 8000, QByteArray(16000, '\x20'), "LIST" + le32(quint32(info.size())) + info)
        << QStringList{QString::fromUtf8("Canción"), QString::fromUtf8("Rock’n Roll"), {}, {}, {}, {},
                       QStringLiteral("3")};
}

// With an empty wav column the source is built from the expected texts themselves; otherwise the
// hand-made bytes are used as they are.
void TestLameEncoder::tags()
{
    QFETCH(QByteArray, wav);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("tagged.wav"));
    const QString mp3Path = dir.filePath(QStringLiteral("tagged.mp3"));
    if (wav.isEmpty()) {
        // The date goes in as 2021-05-03 while the row expects 2021, so the encoder has to reduce
        // it to the year.
        const Tags t{expected[0].toUtf8(), expected[1].toUtf8(), expected[2].toUtf8(), "2021-05-03",
                     expected[4].toUtf8(), expected[5].toUtf8(), expected[6].toUtf8()};
        QVERIFY(writeWav(wavPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 0.5, t));
    } else {
        QVERIFY(writeBytes(wavPath, wav));
    }
    // A successful file replaces what was at the destination.
    QVERIFY(writeBytes(mp3Path, "an older file"));

    LameEncoder enc;
    const Run run = encode(enc, wavPath, mp3Path);
    QVERIFY2(run.outcome.kind == EncodeOutcome::Kind::Compressed, qPrintable(run.outcome.reason));
    const Mp3Facts facts = readMp3Frames(readBytes(mp3Path));
    QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
    QVERIFY(facts.hasId3);
    QVERIFY(facts.infoFrame);  // the Info frame went where the audio starts, after the tag

    const Decoded d = decode(mp3Path);
    QVERIFY(d.ok);
    QCOMPARE(d.frames(), sourceFrames(wavPath));  // the decoder found the Info frame behind the tag
    // The same order as the expected column: title, artist, album, year, comment, genre, track.
    const QStringList got{d.title, d.artist, d.album, d.date, d.comment, d.genre, d.track};
    QCOMPARE(got, expected);
}

void TestLameEncoder::refusedBitRateKeepsTheOldOne()
{
    LameEncoder enc;
    QVERIFY(enc.setBitRate(224));
    // Covers zero, a negative number, a value between two valid rates (100), one just past the
    // highest (321) and one far past it.
    for (const qint16 bad : {qint16(0), qint16(-1), qint16(100), qint16(321), qint16(1000)})
        QVERIFY2(!enc.setBitRate(bad), qPrintable(QString::number(bad)));

    QTemporaryDir dir;
    QVERIFY(writeWav(dir.filePath(QStringLiteral("a.wav")), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 0.3));
    const Run run = encode(enc, dir.filePath(QStringLiteral("a.wav")), dir.filePath(QStringLiteral("a.mp3")));
    QCOMPARE(kindName(run.outcome.kind), "Compressed");
    // The rate is read from a finished MP3, which shows that the refused calls left 224 in force
    // where it matters.
    QCOMPARE(readMp3Frames(readBytes(dir.filePath(QStringLiteral("a.mp3")))).bitRate, 224);
}

void TestLameEncoder::writeFailureLeavesNothing_data()
{
    QTest::addColumn<double>("seconds");
    QTest::newRow("one instance") << 10.0;
    QTest::newRow("long file on two cores") << 45.0;
}

void TestLameEncoder::writeFailureLeavesNothing()
{
    QFETCH(double, seconds);
    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("a.wav"));
    const QString mp3Path = dir.filePath(QStringLiteral("a.mp3"));
    // Written before the limit is set, because the WAV itself is far larger than 64 KiB: 10 s
    // alone take 1,764,000 bytes of samples.
    QVERIFY(writeWav(wavPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, seconds, {}, true));
    const QByteArray previous("the MP3 that was here before");
    QVERIFY(writeBytes(mp3Path, previous));

    // A file-size limit makes the writes fail part way, as a full disk or a pulled stick would.
    rlimit old{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
    rlimit small = old;
    // Only the soft limit is lowered. The hard one stays, so the old value can be put back without
    // special rights.
    small.rlim_cur = 64 * 1024;
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error that the encoder can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    LameEncoder enc;
    enc.setInstances(2);
    enc.setDownMixOff(true);
    const Run run = encode(enc, wavPath, mp3Path);
    // Limit and handler are restored before the first check, since a failing check returns at once
    // and would leave the later tests under the limit.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(kindName(run.outcome.kind), "Failed");
    QCOMPARE(run.outcome.reason, QString::fromUtf8("No se puede escribir el archivo de destino"));
    QCOMPARE(filesIn(dir.path()), QStringList({QStringLiteral("a.mp3"), QStringLiteral("a.wav")}));
    QCOMPARE(readBytes(mp3Path), previous);
}

void TestLameEncoder::startStatusFollowsTheFilesDoneSoFar_data()
{
    QTest::addColumn<bool>("withHints");
    QTest::newRow("no hints at all") << false;
    QTest::newRow("hints that do not know the file") << true;
}

void TestLameEncoder::startStatusFollowsTheFilesDoneSoFar()
{
    // Without the file's length the bar is sized on what the files before it took.
    QFETCH(bool, withHints);
    QTemporaryDir dir;
    const QString shortWav = dir.filePath(QStringLiteral("short.wav"));
    const QString longWav = dir.filePath(QStringLiteral("long.wav"));
    QVERIFY(writeWav(shortWav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 0.2));
    QVERIFY(writeWav(longWav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 20.0, {}, true));

    // Holds no lengths, so asking it about these files gives no answer and must lead to the same
    // behaviour as having no hints.
    FakeLengthHints hints;
    // Two separate encoders, because each remembers only its own files: one will have done 0.2 s
    // of sound, the other 20 s of noise.
    LameEncoder afterShort({}, withHints ? &hints : nullptr);
    LameEncoder afterLong({}, withHints ? &hints : nullptr);
    afterShort.setDownMixOff(true);
    afterLong.setDownMixOff(true);
    const Run first = encode(afterShort, shortWav, dir.filePath(QStringLiteral("a.mp3")));
    encode(afterLong, longWav, dir.filePath(QStringLiteral("b.mp3")));
    // Both now get the same short file, so a difference between their bars can only come from the
    // file each did before.
    const Run a = encode(afterShort, shortWav, dir.filePath(QStringLiteral("c.mp3")));
    const Run b = encode(afterLong, shortWav, dir.filePath(QStringLiteral("d.mp3")));
    // The time the bar is planned to last: its number of steps times the milliseconds per step.
    const auto barMs = [](const Run& r) { return double(r.second) * batch::tickInterval(r.first); };
    for (const Run& r : {first, a, b}) {
        QCOMPARE(kindName(r.outcome.kind), "Compressed");
        QVERIFY2(batch::tickInterval(r.first) >= 20, qPrintable(QString::number(r.first)));
        // The upper bound is the largest signed 16-bit value, the width the driver uses for a
        // status.
        QVERIFY(r.second >= 1 && r.second <= 32767);
        QCOMPARE(r.third, r.second);
    }
    QVERIFY2(barMs(b) > 2 * barMs(a), qPrintable(QStringLiteral("%1 vs %2").arg(barMs(b)).arg(barMs(a))));
}

void TestLameEncoder::startStatusFollowsTheHintedLength_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<bool>("downMixOff");
    // Length times the channels that reach LAME: 90 s kept in stereo make 180, mixed down 90, and
    // 30 s of six channels kept as stereo make 60.
    QTest::addColumn<double>("channelSeconds");  // what LAME will have to encode
    QTest::addColumn<int>("instances");
    QTest::addColumn<double>("share");  // of one instance's time the file takes

    QTest::newRow("stereo kept") << 2 << 44100 << 90.0 << true << 180.0 << 1 << 1.0;
    QTest::newRow("stereo down-mixed") << 2 << 44100 << 90.0 << false << 90.0 << 1 << 1.0;
    QTest::newRow("mono, down-mix off") << 1 << 22050 << 90.0 << true << 90.0 << 1 << 1.0;
    QTest::newRow("six channels kept as stereo") << 6 << 48000 << 30.0 << true << 60.0 << 1 << 1.0;
    QTest::newRow("a second") << 2 << 44100 << 1.0 << true << 2.0 << 1 << 1.0;
    // Ten days of stereo: ticks slow down so that the bar's steps still fit in 16 bits.
    QTest::newRow("ten days") << 2 << 44100 << 864000.0 << true << 1728000.0 << 1 << 1.0;
    // On two cores a long file takes about half the time; a short one is not split.
    QTest::newRow("stereo kept, two cores") << 2 << 44100 << 90.0 << true << 180.0 << 2 << 0.68;
    QTest::newRow("a second, two cores") << 2 << 44100 << 1.0 << true << 2.0 << 2 << 1.0;
}

void TestLameEncoder::startStatusFollowsTheHintedLength()
{
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(double, seconds);
    QFETCH(bool, downMixOff);
    QFETCH(double, channelSeconds);
    QFETCH(int, instances);
    QFETCH(double, share);
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("a.wav"));
    // The file really holds half a second. Only the hint speaks of 90 s or ten days, so the bar's
    // length shows which of the two was used.
    QVERIFY(writeWav(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, rate, 0.5));
    FakeLengthHints hints;
    hints.lengths[wav] = AudioLength{qint64(seconds * rate), rate, channels};
    LameEncoder enc({}, &hints);
    enc.setInstances(unsigned(instances));
    enc.setDownMixOff(downMixOff);
    // The speed is measured in the background from construction on; nothing is assumed before that.
    QTRY_VERIFY_WITH_TIMEOUT(enc.throughput() > 0, 20000);
    // The throughput counts channel-seconds encoded per second. At 60, for example, 180
    // channel-seconds take 3000 ms, and a share of 0.68 brings that down to 2040 ms.
    const double expectedMs = channelSeconds / enc.throughput() * 1000 * share;

    QString out = dir.filePath(QStringLiteral("a.mp3"));
    // Started by hand instead of through encode(), because this test looks at the value of each
    // later status too, and encode() drops them.
    enc.setFiles(wav, out);
    QVERIFY(enc.start());
    const qint32 first = enc.status();
    const qint32 second = enc.status();
    const qint32 third = enc.status();
    const int interval = batch::tickInterval(first);
    QVERIFY2(interval >= 20, qPrintable(QString::number(first)));
    QCOMPARE(third, second);
    QVERIFY(second >= 1 && second <= 32767);
    // The bar ends with the file, to within one tick.
    QVERIFY2(std::abs(double(second) * interval - expectedMs) <= std::max(interval, 1),
             qPrintable(QStringLiteral("%1 steps of %2 ms for %3 ms").arg(second).arg(interval).arg(expectedMs)));
    // Every later status fits the 16 bits the driver narrows it to.
    QElapsedTimer timer;
    timer.start();
    for (qint32 s; (s = enc.status()) >= 0 && timer.elapsed() < 60000;) {
        QVERIFY(s <= 32767);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    QCOMPARE(kindName(enc.lastOutcome().kind), "Compressed");
}

void TestLameEncoder::nonFiniteSamplesAreCleaned_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("downMixOff");
    QTest::addColumn<float>("bad");
    const float inf = std::numeric_limits<float>::infinity();
    QTest::newRow("mono NaN") << 1 << false << std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("mono +Inf") << 1 << false << inf;
    QTest::newRow("stereo -Inf kept stereo") << 2 << true << -inf;
    // Finite, but close to the largest value a float can hold, so a test for NaN and infinity
    // alone would let it through.
    QTest::newRow("stereo huge value") << 2 << true << 3.0e38f;
    QTest::newRow("stereo NaN down-mixed") << 2 << false << std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("6 channels huge value") << 6 << true << -1.0e30f;
}

void TestLameEncoder::nonFiniteSamplesAreCleaned()
{
    QFETCH(int, channels);
    QFETCH(bool, downMixOff);
    QFETCH(float, bad);

    // Before, LAME's own assertions aborted the whole program on these samples.
    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("raro.wav"));
    const QString mp3Path = dir.filePath(QStringLiteral("raro.mp3"));
    {
        // Written directly, as writeWav() makes only tones and noise. A float format is needed to
        // hold NaN and infinity at all.
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* f = sf_open(QFile::encodeName(wavPath).constData(), SFM_WRITE, &info);
        QVERIFY(f);
        sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);  // write the values as they are
        std::vector<float> samples(size_t(44100 * channels));
        // Switches every 250 frames between the bad value and a sine, across all channels at once.
        // Of the 44100 frames, 88 * 250 + 100 = 22100 are bad.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (i / size_t(channels)) % 500 < 250 ? bad : float(0.3 * std::sin(double(i) * 0.05));
        QCOMPARE(sf_writef_float(f, samples.data(), 44100), sf_count_t(44100));
        sf_close(f);
    }

    LameEncoder enc;
    enc.setDownMixOff(downMixOff);
    const Run run = encode(enc, wavPath, mp3Path);
    QCOMPARE(kindName(run.outcome.kind), "Compressed");
    // The file counts as compressed, but its reason may not stay empty, as the remark is how the
    // user learns that samples were changed.
    QVERIFY2(run.outcome.reason.contains(QString::fromUtf8("muestras no válidas")), qPrintable(run.outcome.reason));
    const Mp3Facts facts = readMp3Frames(readBytes(mp3Path));
    QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
    const Decoded d = decode(mp3Path);
    // Bad samples are replaced in place, not dropped, so the length must stay as it was.
    QCOMPARE(d.frames(), sf_count_t(44100));
    QVERIFY(std::all_of(d.samples.begin(), d.samples.end(), [](float s) { return std::isfinite(s); }));
}

// Infinity of either sign becomes 0, like NaN, while finite values out of range are clipped to the
// nearer limit. The limits themselves are left alone.
void TestLameEncoder::cleanSamples_data()
{
    QTest::addColumn<float>("in");
    QTest::addColumn<float>("out");
    const float inf = std::numeric_limits<float>::infinity();
    QTest::newRow("in range") << 0.25f << 0.25f;
    QTest::newRow("edges") << -1.0f << -1.0f;
    QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 0.0f;
    QTest::newRow("+Inf") << inf << 0.0f;
    QTest::newRow("-Inf") << -inf << 0.0f;
    QTest::newRow("above") << 1.5f << 1.0f;
    QTest::newRow("far below") << -3.0e38f << -1.0f;
}

void TestLameEncoder::cleanSamples()
{
    QFETCH(float, in);
    QFETCH(float, out);
    float sample = in;
    // Written as a negated range test so that NaN counts as changed: comparisons with NaN are
    // false, and the negation turns that into true.
    const bool changed = !(in >= -1.0f && in <= 1.0f);
    // The leading :: is needed, as this test has the same name as the function it calls and would
    // hide it.
    QCOMPARE(::cleanSamples(&sample, 1), std::size_t(changed ? 1 : 0));
    QCOMPARE(sample, out);
}

void TestLameEncoder::pendingFileOnFat_data()
{
    QTest::addColumn<bool>("unnamed");
    QTest::newRow("named temporary (FAT)") << false;
    QTest::newRow("unnamed temporary") << true;
}

void TestLameEncoder::pendingFileOnFat()
{
    QFETCH(bool, unnamed);
    PendingFile::setUnnamedAllowed(unnamed);
    // The switch is static and outlives this test. The guard resets it even when a failing check
    // returns early.
    const auto restore = qScopeGuard([] { PendingFile::setUnnamedAllowed(true); });

    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("a.wav"));
    QVERIFY(writeWav(wavPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 0.5));
    // A crash left one of ours behind; another run is still writing a second one; a user file
    // merely looks alike.
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("~TRV00AB.TMP")), "stale"));
    // Stays open until the end of the test, so the encoder's tidying has to tell a file still in
    // use from the stale one beside it.
    PendingFile live;
    QVERIFY(live.open(dir.filePath(QStringLiteral("other.mp3"))));
    // An unnamed temporary does not appear in the folder, so there is no name to expect in that
    // row.
    const QString liveName = unnamed ? QString() : QFileInfo(live.temporaryPath()).fileName();
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("~TRV.TMP")), "not ours"));

    // The longest name a folder takes: the old "name.mp3.XXXXXX" temporary could not be made.
    const QString longName = QString(251, u'n') + QStringLiteral(".mp3");
    LameEncoder enc;
    const Run run = encode(enc, wavPath, dir.filePath(longName));
    QCOMPARE(kindName(run.outcome.kind), "Compressed");
    // The stale ~TRV00AB.TMP is missing from this list on purpose: it has to be gone after the
    // run, while ~TRV.TMP, which has no digits, must stay.
    QStringList expected{longName, QStringLiteral("a.wav"), QStringLiteral("~TRV.TMP")};
    if (!liveName.isEmpty())
        expected << liveName;
    expected.sort();
    QStringList got = filesIn(dir.path());
    // Both lists are sorted by the same function, because the order that QDir gives need not be
    // the one QStringList::sort() gives.
    got.sort();
    QCOMPARE(got, expected);
    QVERIFY(readMp3Frames(readBytes(dir.filePath(longName))).error.isEmpty());
}

void TestLameEncoder::programPathsAreMapped()
{
    QTemporaryDir dir;
    QVERIFY(writeWav(dir.filePath(QStringLiteral("x.wav")), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 0.3));
    const QString root = dir.path();
    // Stands in for the program's drive mapping: "C:\x.wav" loses its first three characters and
    // becomes x.wav in the temporary folder. A path outside C: maps to an empty string.
    LameEncoder enc([root](const QString& p) {
        if (!p.startsWith(QLatin1String("C:\\")))
            return QString();
        return root + QLatin1Char('/') + p.mid(3).replace(QLatin1Char('\\'), QLatin1Char('/'));
    });
    const Run run = encode(enc, QStringLiteral("C:\\x.wav"), QStringLiteral("C:\\x.mp3"));
    QCOMPARE(kindName(run.outcome.kind), "Compressed");
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("x.mp3"))));
}

void TestLameEncoder::stopInTheMiddle_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::newRow("stop") << false;
    QTest::newRow("component destroyed (program ends)") << true;
}

void TestLameEncoder::stopInTheMiddle()
{
    QFETCH(bool, destroy);

    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("long.wav"));
    const QString mp3Path = dir.filePath(QStringLiteral("long.mp3"));
    // Three minutes of noise keep both instances busy well past the 300 ms wait, so the stop
    // really comes in the middle.
    QVERIFY(writeWav(wavPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 180.0, {}, true));
    const QByteArray previous("the MP3 that was here before");
    QVERIFY(writeBytes(mp3Path, previous));

    auto enc = std::make_unique<LameEncoder>();
    enc->setInstances(2);  // a long file: both instances are stopped
    enc->setDownMixOff(true);
    QString out = mp3Path;
    enc->setFiles(wavPath, out);
    QVERIFY(enc->start());
    // The first status carries the tick interval, so it is read and dropped before the two that
    // must agree.
    enc->status();
    const qint32 s = enc->status();
    QCOMPARE(enc->status(), s);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QVERIFY(enc->status() >= 0);
    QVERIFY(!enc->start());  // one file at a time

    QElapsedTimer timer;
    timer.start();
    // Destroying the component has to end the work by itself within the time limit. The other
    // branch asks for the stop and then polls, for up to 5 s, until the worker reports the end.
    if (destroy) {
        enc.reset();
        // Well under a second even on a busy machine; the bench measures the real figure.
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    } else {
        // Stop only asks: it returns at once, and the worker reports the end once the MP3 is gone.
        QVERIFY(enc->stop());
        QVERIFY2(timer.elapsed() < 50, qPrintable(QString::number(timer.elapsed())));
        while (enc->status() >= 0 && timer.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QVERIFY(enc->status() < 0);
        QCOMPARE(kindName(enc->lastOutcome().kind), "Stopped");
        QCOMPARE(enc->lastOutcome().reason, QString::fromUtf8("detenido por el usuario"));
    }
    // Holds for both ways of ending: no temporary is left over and the older MP3 has not changed.
    QCOMPARE(filesIn(dir.path()), QStringList({QStringLiteral("long.mp3"), QStringLiteral("long.wav")}));
    QCOMPARE(readBytes(mp3Path), previous);
}

void TestLameEncoder::twoCoresWriteWhatOneWould_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("kbps");
    QTest::addColumn<bool>("stereoOut");
    QTest::addColumn<bool>("original");
    QTest::addColumn<double>("seconds");
    QTest::newRow("44.1 kHz stereo, 160 kbit/s") << 44100 << 2 << 160 << true << true << 32.0;
    QTest::newRow("44.1 kHz down-mixed, 128 kbit/s") << 44100 << 2 << 128 << false << false << 32.0;
    QTest::newRow("48 kHz mono, 96 kbit/s") << 48000 << 1 << 96 << false << true << 32.0;
    QTest::newRow("32 kHz stereo, 320 kbit/s") << 32000 << 2 << 320 << true << true << 32.0;
    QTest::newRow("22.05 kHz stereo, 64 kbit/s (MPEG-2)") << 22050 << 2 << 64 << true << false << 32.0;
    QTest::newRow("6 channels mixed to stereo, 192 kbit/s") << 44100 << 6 << 192 << true << true << 32.0;
    // 800 frames: a length where reading the seek table's points with integer steps picks wrong ones.
    QTest::newRow("800 frames, 44.1 kHz mono, 128 kbit/s") << 44100 << 1 << 128 << false << true
                                                           << 920000.5 / 44100;
}

// A long file given to two instances must come out as the same file encoded by one, byte for byte:
// every frame the same (side information, reservoir pointer, main data and filler), and the same
// Info frame (counts, seek table, loudness, checksums), whether the streams were joined or not.
void TestLameEncoder::twoCoresWriteWhatOneWould()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, kbps);
    QFETCH(bool, stereoOut);
    QFETCH(bool, original);
    QFETCH(double, seconds);

    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("long.wav"));
    Tags tags;
    tags.title = "Canción larga";
    tags.artist = "Autor";
    QVERIFY(writeWav(wavPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, rate, seconds, tags, true));
    QByteArray mp3[2];
    bool sameAsOne = true;
    for (int instances : {1, 2}) {
        LameEncoder enc;
        enc.setInstances(unsigned(instances));
        enc.setBitRate(qint16(kbps));
        enc.setDownMixOff(stereoOut);
        enc.setOriginal(original);
        // The opposite of the other flag, so that each row has one bit set and one clear, and
        // mixing them up would show.
        enc.setCopyright(!original);
        const QString out = dir.filePath(QStringLiteral("%1.mp3").arg(instances));
        const Run run = encode(enc, wavPath, out);
        QCOMPARE(kindName(run.outcome.kind), "Compressed");
        QCOMPARE(run.outcome.reason, QString());
        // Without this check, a second run that was not split would make the comparison below
        // prove nothing.
        QCOMPARE(enc.lastParts(), instances);
        // Overwritten on each pass. As the loop runs 1, then 2, what remains is the answer of the
        // run with two instances.
        sameAsOne = enc.lastSameAsOneInstance();
        mp3[instances - 1] = readBytes(out);
    }
    const Mp3Facts one = readMp3Frames(mp3[0]);
    const Mp3Facts two = readMp3Frames(mp3[1]);
    QCOMPARE(two.error, QString());
    QCOMPARE(two.frames, one.frames);
    QCOMPARE(two.bitRate, one.bitRate);
    QCOMPARE(two.mode, one.mode);
    QCOMPARE(two.copyright, one.copyright);
    QCOMPARE(two.original, one.original);
    QCOMPARE(mp3[1].size(), mp3[0].size());

    // The ID3 tag and the Info frame lead both files; the frames after them must match one for one.
    const auto id3Size = [](const QByteArray& m) {
        const auto b = [&](int i) { return int(quint8(m[i])) & 0x7F; };
        return m.startsWith("ID3") ? 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9)) : 0;
    };
    QCOMPARE(id3Size(mp3[1]), id3Size(mp3[0]));
    QVERIFY(id3Size(mp3[0]) > 0);
    QCOMPARE(mp3[1].left(id3Size(mp3[1])), mp3[0].left(id3Size(mp3[0])));
    mp3::FrameStream a(true), b(true);
    const int start = id3Size(mp3[0]);
    // The tag is left out and the rest goes in as one piece, so the streams start at the Info
    // frame.
    QVERIFY(a.add(reinterpret_cast<const unsigned char*>(mp3[0].constData()) + start, size_t(mp3[0].size() - start)));
    QVERIFY(b.add(reinterpret_cast<const unsigned char*>(mp3[1].constData()) + start, size_t(mp3[1].size() - start)));
    QVERIFY(a.complete() && b.complete());
    QCOMPARE(b.frameCount(), a.frameCount());
    QCOMPARE(b.leadingBytes(), a.leadingBytes());
    // Goes frame by frame so that a failure names the first one that differs, which shows how far
    // from the join it lies.
    for (size_t i = 0; i < a.frameCount(); ++i)
        QVERIFY2(a.frame(i).contentHash == b.frame(i).contentHash, qPrintable(QStringLiteral("frame %1").arg(i)));

    // The Info frame: every field as one instance writes it (the loudness measured over the whole
    // source, the seek table, the counts), the checksums right for the bytes after it. The files are
    // the same byte for byte unless the encoder says the filler bits differ.
    const QByteArray tagOne = mp3[0].mid(start, int(a.leadingBytes()));
    const QByteArray tagTwo = mp3[1].mid(start, int(b.leadingBytes()));
    const int lame = int(tagOne.indexOf("LAME"));
    QVERIFY(lame > 0);
    // The loudness field must not be zero, or comparing it between the two files would say nothing
    // about how it was measured.
    QVERIFY(tagOne.mid(lame + 15, 2) != QByteArray(2, '\0'));
    // The four bytes from 32 to 35 after "LAME" are the two checksums. They are left out here and
    // checked below, because the one over the audio changes with the filler bits.
    QCOMPARE(tagTwo.left(lame + 32).toHex(), tagOne.left(lame + 32).toHex());
    QCOMPARE(tagTwo.mid(lame + 36).toHex(), tagOne.mid(lame + 36).toHex());
    // The CRC-16 of the LAME tag: low bit first, with the polynomial 0xA001 and a start value of
    // 0.
    const auto crc = [](const QByteArray& bytes) {
        quint16 c = 0;
        for (const char ch : bytes) {
            c ^= quint8(ch);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? quint16((c >> 1) ^ 0xA001) : quint16(c >> 1);
        }
        return c;
    };
    const auto big16 = [](const QByteArray& m, int at) { return quint16(quint8(m[at]) << 8 | quint8(m[at + 1])); };
    // The tag's checksum covers the frame from its first byte up to the checksum itself, and so
    // includes the audio checksum stored just before it.
    QCOMPARE(big16(tagTwo, lame + 34), crc(tagTwo.left(lame + 34)));
    // This one covers everything after the Info frame up to the end of the file.
    QCOMPARE(big16(tagTwo, lame + 32), crc(mp3[1].mid(start + tagTwo.size())));
    // Checks the encoder's claim in both directions: it may not report a difference where there is
    // none, nor keep quiet about one.
    QCOMPARE(mp3[1] == mp3[0], sameAsOne);
}

void TestLameEncoder::hardInputsComeOutAsOneInstances_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("kbps");
    QTest::newRow("onset right after the start, 44.1 kHz stereo, 160") << int(HardSound::OnsetAfterStart) << 44100 << 2 << 160;
    QTest::newRow("onset right after the start, 44.1 kHz mono, 128") << int(HardSound::OnsetAfterStart) << 44100 << 1 << 128;
    QTest::newRow("onset right after the start, 22.05 kHz stereo, 96") << int(HardSound::OnsetAfterStart) << 22050 << 2 << 96;
    QTest::newRow("silence then noise, 44.1 kHz stereo, 192") << int(HardSound::SilenceThenNoise) << 44100 << 2 << 192;
    QTest::newRow("silence then noise, 22.05 kHz stereo, 160") << int(HardSound::SilenceThenNoise) << 22050 << 2 << 160;
    QTest::newRow("full-scale square waves, 44.1 kHz stereo, 160") << int(HardSound::SquareWaves) << 44100 << 2 << 160;
    QTest::newRow("full-scale square waves, 22.05 kHz stereo, 128") << int(HardSound::SquareWaves) << 22050 << 2 << 128;
    QTest::newRow("64 kbit/s stereo from 44.1 kHz (resampled)") << int(HardSound::Music) << 44100 << 2 << 64;
    // At 22.05 kHz the stream is MPEG-2, whose rates end at 160 kbit/s, so the 320 asked for
    // cannot be given.
    QTest::newRow("22.05 kHz stereo, 320 asked (160 given)") << int(HardSound::Music) << 22050 << 2 << 320;
}

// Whatever the source, a file given to two instances comes out as one instance writes it, byte for
// byte and Info frame included, or the encoder says it does not: encoded by one instance alone, or
// joined with filler bits (which decoders skip) in the other phase. Then it must sound as good as
// one instance's; a joined one must even decode to the same samples.
void TestLameEncoder::hardInputsComeOutAsOneInstances()
{
    QFETCH(int, kind);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, kbps);
    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("hard.wav"));
    const double seconds = 24.0;
    // Samples per channel in one frame: 1152 for MPEG-1 and 576 for the lower rates. 18 frames are
    // therefore 20736 samples at 44.1 kHz and 10368 at 22.05 kHz.
    const int frameSamples = rate >= 32000 ? 1152 : 576;
    // Joins used to be declared 8 to 12 frames past the second instance's start and parted again
    // when a loud onset followed within 12 frames: here the sound changes 18 frames in.
    const sf_count_t change = secondStart(rate, channels, kbps, sf_count_t(seconds * rate)) + 18 * frameSamples;
    QVERIFY(writeHardWav(wavPath, HardSound(kind), rate, channels, seconds, change));

    QByteArray mp3[2];
    int parts = 0;
    bool sameAsOne = true;
    for (int instances : {1, 2}) {
        LameEncoder enc;
        enc.setInstances(unsigned(instances));
        enc.setBitRate(qint16(kbps));
        enc.setDownMixOff(channels == 2);
        const QString out = dir.filePath(QStringLiteral("%1.mp3").arg(instances));
        const Run run = encode(enc, wavPath, out);
        QCOMPARE(kindName(run.outcome.kind), "Compressed");
        // As with the flag and the loop order 1, 2, the value that survives belongs to the run
        // with two instances.
        parts = enc.lastParts();
        sameAsOne = enc.lastSameAsOneInstance();
        mp3[instances - 1] = readBytes(out);
    }
    QVERIFY(parts == 1 || parts == 2);
    const Mp3Facts facts = readMp3Frames(mp3[1]);
    QCOMPARE(facts.error, QString());
    // The strict case, which ends the test with the byte comparison. What follows it is for files
    // that the encoder says were made by one instance or differ in filler.
    if (parts == 2 && sameAsOne) {
        // No ID3 tag here: the Info frame is the first frame, and nothing may differ, in it or after it.
        const auto info = mp3::parseHeader(reinterpret_cast<const unsigned char*>(mp3[0].constData()));
        QVERIFY(info);
        mp3::FrameStream x(true), y(true);
        x.add(reinterpret_cast<const unsigned char*>(mp3[0].constData()), size_t(mp3[0].size()));
        y.add(reinterpret_cast<const unsigned char*>(mp3[1].constData()), size_t(mp3[1].size()));
        // Only counts the matching frames for the message; the verdict comes from comparing the
        // bytes.
        size_t differ = 0;
        while (differ < x.frameCount() && differ < y.frameCount() && x.frame(differ).contentHash == y.frame(differ).contentHash)
            ++differ;
        QVERIFY2(mp3[1].mid(info->bytes) == mp3[0].mid(info->bytes),
                 qPrintable(QStringLiteral("the frames after the Info frame differ from frame %1 of %2 on")
                                .arg(differ)
                                .arg(x.frameCount())));
        QCOMPARE(mp3[1].left(info->bytes).toHex(), mp3[0].left(info->bytes).toHex());
        return;
    }
    const QString one = dir.filePath(QStringLiteral("1.mp3"));
    const QString two = dir.filePath(QStringLiteral("2.mp3"));
    const Decoded source = decode(wavPath);
    const Decoded a = decode(one);
    const Decoded b = decode(two);
    QVERIFY(source.ok && a.ok && b.ok);
    QCOMPARE(b.frames(), a.frames());
    // Filler bits are skipped by a decoder, so a joined file has to give exactly equal samples
    // even though its bytes differ.
    if (parts == 2)
        QVERIFY2(b.samples == a.samples, "a joined file decodes differently");
    const std::vector<double> nsrOne = noiseToSignal(a, source);
    const std::vector<double> nsrTwo = noiseToSignal(b, source);
    // Also catches the empty result that noiseToSignal() gives when the channel counts do not
    // match.
    QCOMPARE(int(nsrTwo.size()), channels);
    QCOMPARE(nsrTwo.size(), nsrOne.size());
    // Allows a difference of 0.1 dB either way between the two encodings, measured separately on
    // each channel.
    for (size_t c = 0; c < nsrOne.size(); ++c)
        QVERIFY2(std::abs(nsrTwo[c] - nsrOne[c]) <= 0.1,
                 qPrintable(QStringLiteral("channel %1: %2 dB against %3 dB").arg(c).arg(nsrTwo[c]).arg(nsrOne[c])));
}

// A FAT volume (through the FUSE driver users of memory cards get) refuses a write far past the end of
// the file, which is where the second instance starts: the file is made whole all the same, and an
// empty volume is never called full.
void TestLameEncoder::fatVolumeTakesLongFiles()
{
    // The tools and the device are not present on every machine, so their absence skips the test
    // instead of failing it.
    if (QStandardPaths::findExecutable(QStringLiteral("fusefat")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat")).isEmpty() || !QFile::exists("/dev/fuse"))
        QSKIP("needs fusefat, mkfs.vfat and /dev/fuse");
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("tarjeta.img"));
    const QString mount = dir.filePath(QStringLiteral("tarjeta"));
    QVERIFY(QDir().mkpath(mount));
    QFile blank(image);
    // A 64 MiB image, far more than the MP3 needs, so a report of a full volume would be wrong.
    QVERIFY(blank.open(QIODevice::WriteOnly) && blank.resize(64 * 1024 * 1024));
    blank.close();
    QCOMPARE(QProcess::execute(QStringLiteral("mkfs.vfat"), {QStringLiteral("-n"), QStringLiteral("TARJETA"), image}), 0);
    if (QProcess::execute(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), image, mount}) != 0)
        QSKIP("this machine cannot mount a FUSE volume");
    // Created after the temporary folder and so run before that folder is deleted: the volume has
    // to be unmounted while its mount point and image still exist.
    const auto unmount = qScopeGuard([&mount] {
        QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), mount});
    });

    const QString wavPath = dir.filePath(QStringLiteral("largo.wav"));
    QVERIFY(writeWav(wavPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 120.0, {}, true));
    LameEncoder enc;
    enc.setInstances(2);
    enc.setDownMixOff(true);
    // Only the MP3 goes to the FAT volume; the WAV stays in the ordinary folder.
    const QString out = mount + QStringLiteral("/largo.mp3");
    const Run run = encode(enc, wavPath, out);
    QVERIFY2(run.outcome.kind == EncodeOutcome::Kind::Compressed, qPrintable(run.outcome.reason));
    const Mp3Facts facts = readMp3Frames(readBytes(out));
    QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
    const Decoded d = decode(out);
    // Two minutes are 5,292,000 frames, all of which must come back, including those around the
    // point where the second instance started.
    QCOMPARE(d.frames(), sf_count_t(120 * 44100));
}

void TestLameEncoder::streamingWriterSizes_data()
{
    QTest::addColumn<quint32>("size");
    QTest::addColumn<int>("seconds");
    QTest::newRow("data size 0") << 0u << 2;
    // The largest value 32 bits can hold, which is far more than the file contains. Here it must
    // not be taken for a recording that was cut short.
    QTest::newRow("data size 0xFFFFFFFF") << 0xFFFFFFFFu << 2;
    QTest::newRow("data size 0, long enough for two cores") << 0u << 20;
}

// Programs that write a WAV as it is recorded leave the sizes at 0 or at their largest value: the
// samples run to the end of the file, and all of them are compressed.
void TestLameEncoder::streamingWriterSizes()
{
    QFETCH(quint32, size);
    QFETCH(int, seconds);
    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("directo.wav"));
    QVERIFY(writeWav(wavPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, seconds));
    QByteArray wav = readBytes(wavPath);
    const qsizetype data = wav.indexOf("data", 12);
    QVERIFY(data > 0);
    // Overwrites two sizes with the same value, low byte first: the one of the whole file at 4 and
    // the one of the sample chunk, which follows its four-letter id.
    for (const qsizetype at : {qsizetype(4), data + 4})
        for (int i = 0; i < 4; ++i)
            wav[at + i] = char((size >> (8 * i)) & 0xff);
    QFile f(wavPath);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(wav), wav.size());
    // Closed here so that the buffered bytes are in the file before the encoder opens it.
    f.close();

    LameEncoder enc;
    enc.setInstances(2);
    enc.setDownMixOff(true);
    const QString out = dir.filePath(QStringLiteral("directo.mp3"));
    const Run run = encode(enc, wavPath, out);
    QVERIFY2(run.outcome.kind == EncodeOutcome::Kind::Compressed, qPrintable(run.outcome.reason));
    QCOMPARE(decode(out).frames(), sf_count_t(seconds) * 44100);
}

// No windows are opened here, so a core application without a display is enough. The tests defined
// further down run too, as the list of slots comes from the class declaration.
QTEST_GUILESS_MAIN(TestLameEncoder)
#include "tst_lameencoder.moc"

void TestLameEncoder::hiResSourcesOnTwoCores_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<bool>("noise");
    QTest::addColumn<bool>("stereoOut");
    // Resampled so far down that one block of input can end without a single new MP3 frame.
    QTest::newRow("384 kHz tone, mono") << 384000 << 10.0 << false << false;
    QTest::newRow("352.8 kHz tone, stereo") << 352800 << 10.0 << false << true;
    QTest::newRow("192 kHz noise, mono") << 192000 << 9.0 << true << false;
}

// Hi-res sources long enough to be split: LAME resamples them, so one instance encodes them (the
// loudness in the Info frame is measured on the resampled sound); the file is whole and decodes.
void TestLameEncoder::hiResSourcesOnTwoCores()
{
    QFETCH(int, rate);
    QFETCH(double, seconds);
    QFETCH(bool, noise);
    QFETCH(bool, stereoOut);
    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("hires.wav"));
    // The source gets the channel count that the output is to have, so no down-mix takes part in
    // this test.
    QVERIFY(writeWav(wavPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, stereoOut ? 2 : 1, rate, seconds, {}, noise));
    LameEncoder enc;
    enc.setInstances(2);
    enc.setBitRate(160);
    enc.setDownMixOff(stereoOut);
    const QString out = dir.filePath(QStringLiteral("hires.mp3"));
    const Run run = encode(enc, wavPath, out);
    QCOMPARE(kindName(run.outcome.kind), "Compressed");
    // Two instances are offered and the length would allow a split, yet one must be used because
    // of the resampling.
    QCOMPARE(enc.lastParts(), 1);
    const Mp3Facts facts = readMp3Frames(readBytes(out));
    QCOMPARE(facts.error, QString());
    QVERIFY(facts.frames > 0);
}

namespace {

// Where each audio frame of an MP3 starts, after its ID3 tag and its Info frame.
std::vector<qsizetype> audioFrameOffsets(const QByteArray& mp3)
{
    std::vector<qsizetype> at;
    qsizetype pos = 0;
    if (mp3.startsWith("ID3")) {
        const auto b = [&](int i) { return int(quint8(mp3[i])) & 0x7F; };
        pos = 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9));
    }
    // The first frame is left out of the list without looking inside it, so this fits only streams
    // that begin with an Info frame.
    bool info = true;
    while (pos + 4 <= mp3.size()) {
        const std::optional<mp3::FrameInfo> f = mp3::parseHeader(reinterpret_cast<const unsigned char*>(mp3.constData()) + pos);
        // Stops at the first bytes that are not a header, so the offsets found up to there are
        // still returned.
        if (!f)
            break;
        if (!info)
            at.push_back(pos);
        info = false;
        pos += f->bytes;
    }
    return at;
}

// The Info frame stores its numbers with the high byte first, unlike the sizes in a WAV.
void putBig32(QByteArray& bytes, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
}

quint32 big32(const QByteArray& bytes, qsizetype at)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v = v << 8 | quint8(bytes[at + i]);
    return v;
}

// The ways an MP3 can come out wrong that the check must catch, each done to a real stream.
enum class Spoil { None, Header, Reservoir, CutFrames, CutMidFrame, InfoCount, Padding };

// Takes the stream by value and returns the damaged copy. It must be given a well-formed MP3, as
// the positions come from its frames and from the Info frame.
QByteArray spoil(QByteArray mp3, Spoil how)
{
    const std::vector<qsizetype> frames = audioFrameOffsets(mp3);
    const qsizetype middle = frames.empty() ? 0 : frames[frames.size() / 2];
    const qsizetype info = mp3.indexOf("Info");
    switch (how) {
    case Spoil::None:
        break;
    case Spoil::Header:  // a frame lost its sync word, as a dropped or doubled block would leave it
        mp3[middle] = 0;
        mp3[middle + 1] = 0;
        break;
    case Spoil::Reservoir: {
        // The second frame points back as far as a pointer can, past the start of the stream, as a
        // bad join would point past the bytes it carried over. MPEG-1's pointer has 9 bits, MPEG-2's 8.
        const qsizetype at = frames.at(1);
        // Without a checksum, the pointer starts right behind the four header bytes. Filling this
        // byte gives 255 in MPEG-2; MPEG-1 has a ninth bit at the top of the next byte, which
        // makes 511.
        mp3[at + 4] = char(0xFF);
        if ((quint8(mp3[at + 1]) & 0x18) == 0x18)
            mp3[at + 5] = char(quint8(mp3[at + 5]) | 0x80);
        break;
    }
    case Spoil::CutFrames:  // the last frames never reached the disk
        // Cuts exactly where the third frame from the end begins. The remaining frames are whole,
        // so only the count can give the loss away.
        mp3.truncate(frames[frames.size() - 3]);
        break;
    case Spoil::CutMidFrame:
        // Leaves ten bytes of the last frame: its header is intact, but the frame is not complete.
        mp3.truncate(frames.back() + 10);
        break;
    case Spoil::InfoCount:
        // The frame count follows the four letters "Info" and four bytes of flags, hence the 8.
        putBig32(mp3, info + 8, big32(mp3, info + 8) + 2);
        break;
    case Spoil::Padding: {  // the padding the Info frame gives no longer fits the audio
        const qsizetype lame = mp3.indexOf("LAME", info);
        // Delay and padding share three bytes, 12 bits each, from 21 to 23 after "LAME". Flipping
        // the lowest bit of the last one changes the padding by a single sample.
        mp3[lame + 23] = char(quint8(mp3[lame + 23]) ^ 0x01);
        break;
    }
    }
    return mp3;
}

}  // namespace

void TestLameEncoder::decodeCheckCatchesSpoiledStreams_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("kbps");
    QTest::addColumn<int>("how");
    QTest::addColumn<bool>("backwards");  // the second half of the file written before the first
    QTest::addColumn<QString>("reason");  // the start of the check's verdict; empty when it passes

    // Puts the arguments in column order and turns the enum into an int, which the table can hold
    // without further registration.
    const auto row = [](const char* name, int rate, int channels, int kbps, Spoil how, bool backwards,
                        const char* reason) {
        QTest::newRow(name) << rate << channels << kbps << int(how) << backwards << QString::fromUtf8(reason);
    };
    row("intact, 44.1 kHz stereo", 44100, 2, 160, Spoil::None, false, "");
    row("intact, written back to front", 44100, 2, 160, Spoil::None, true, "");
    row("intact, 48 kHz mono", 48000, 1, 64, Spoil::None, false, "");
    row("intact, 44.1 kHz resampled for 24 kbit/s", 44100, 2, 24, Spoil::None, false, "");
    row("intact, 96 kHz resampled", 96000, 2, 192, Spoil::None, false, "");
    // At 8 kbit/s and 8000 Hz a frame has 72000 * 8 / 8000 = 72 bytes. The stream is intact, but
    // with neither an Info frame nor figures from LAME there is nothing to measure it against.
    row("frames too small for an Info frame, no figures from LAME", 8000, 1, 8, Spoil::None, false,
        "el MP3 no tiene marco Info");
    row("lost sync word", 44100, 2, 160, Spoil::Header, false, "el marco");
    row("lost sync word, written back to front", 44100, 2, 160, Spoil::Header, true, "el marco");
    row("reservoir pointer past the stream", 44100, 2, 128, Spoil::Reservoir, false, "el marco 2 ");
    row("last frames missing", 44100, 2, 160, Spoil::CutFrames, false, "el MP3 tiene");
    row("cut in the middle of a frame", 22050, 1, 32, Spoil::CutMidFrame, false, "el MP3 termina a mitad");
    row("Info frame counts two frames more", 44100, 2, 160, Spoil::InfoCount, false, "el MP3 tiene");
    row("padding one sample off", 44100, 2, 160, Spoil::Padding, false, "el MP3 descodificado tiene");
}

// The check on its own, fed through a real pending file as the encoder feeds it, on real LAME output
// that is then spoiled the ways a faulty join, a short write or a wrong Info frame would spoil it.
void TestLameEncoder::decodeCheckCatchesSpoiledStreams()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, kbps);
    QFETCH(int, how);
    QFETCH(bool, backwards);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("a.wav"));
    const QString mp3Path = dir.filePath(QStringLiteral("a.mp3"));
    const double seconds = 3.0;
    QVERIFY(writeWav(wavPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, rate, seconds, {}, true));
    LameEncoder enc;
    enc.setInstances(1);
    QVERIFY(enc.setBitRate(qint16(kbps)));
    enc.setDownMixOff(channels == 2);
    const Run run = encode(enc, wavPath, mp3Path);
    QCOMPARE(kindName(run.outcome.kind), "Compressed");
    QCOMPARE(run.outcome.reason, QString());  // in the encoder, with LAME's own figures, it passed
    const QByteArray mp3 = spoil(readBytes(mp3Path), Spoil(how));
    QVERIFY(!mp3.isEmpty());

    PendingFile file;
    QVERIFY(file.open(dir.filePath(QStringLiteral("b.mp3"))));
    // The check and its observer have to be in place before the first write, because it learns the
    // contents only from the writes it is told about.
    Mp3Check check(file);
    file.setWriteObserver(
        [&check](qint64 offset, const char* data, qint64 size) { check.written(offset, data, size); });
    // A piece size that does not line up with the frames, so headers and frames get split between
    // two writes.
    constexpr qsizetype kPiece = 1000;
    const qsizetype half = mp3.size() / 2;
    const auto put = [&](qsizetype from, qsizetype to) {
        for (qsizetype at = from; at < to; at += kPiece)
            QVERIFY(file.writeAt(at, mp3.constData() + at, std::min(kPiece, to - at)));
    };
    // Two instances write their halves in parallel, so bytes may arrive for the end of the file
    // first. The offsets must be enough for the check to put them in order.
    if (backwards) {
        put(half, mp3.size());
        put(0, half);
    } else {
        put(0, mp3.size());
    }
    // Only the length and rate of the source are filled in, for example 132300 frames at 44100 Hz.
    // The figures LAME itself would supply keep their defaults.
    Mp3Expectation expected;
    expected.sourceFrames = sf_count_t(seconds * rate);
    expected.sourceRate = rate;
    const QString verdict = check.finish(expected);
    if (reason.isEmpty())
        QCOMPARE(verdict, QString());
    else
        QVERIFY2(verdict.startsWith(reason), qPrintable(verdict));
}

void TestLameEncoder::spoiledOutputIsMadeAgainByOneInstance_data()
{
    QTest::addColumn<unsigned>("instances");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("how");
    // Attempts are counted from 0, so 1 spoils only the first encoding and 2 spoils the repeat as
    // well.
    QTest::addColumn<unsigned>("spoiledAttempts");  // how many encodings in a row come out spoiled
    QTest::addColumn<bool>("made");

    QTest::newRow("two instances, join spoiled, one instance passes") << 2u << 32.0 << int(Spoil::Header) << 1u << true;
    QTest::newRow("two instances, both spoiled") << 2u << 32.0 << int(Spoil::InfoCount) << 2u << false;
    QTest::newRow("one instance, last frames lost once") << 1u << 4.0 << int(Spoil::CutFrames) << 1u << true;
    QTest::newRow("one instance, always too short") << 1u << 4.0 << int(Spoil::Padding) << 2u << false;
}

// What fails the check never replaces anything: it is encoded again by one instance, and the batch
// report names the file, with the check's reason, whether or not the second encoding passed.
void TestLameEncoder::spoiledOutputIsMadeAgainByOneInstance()
{
    QFETCH(unsigned, instances);
    QFETCH(double, seconds);
    QFETCH(int, how);
    QFETCH(unsigned, spoiledAttempts);
    QFETCH(bool, made);

    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("a.wav"));
    const QString mp3Path = dir.filePath(QStringLiteral("a.mp3"));
    QVERIFY(writeWav(wavPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, seconds, {}, true));
    const QByteArray previous("the MP3 that was here before");
    QVERIFY(writeBytes(mp3Path, previous));

    LameEncoder enc;
    enc.setInstances(instances);
    enc.setDownMixOff(true);
    std::vector<unsigned> tampered;
    // Called with the pending file and the number of the attempt. It notes the number first, so
    // attempts that it leaves alone are recorded too.
    enc.setOutputTamper([&](PendingFile& file, unsigned attempt) {
        tampered.push_back(attempt);
        if (attempt >= spoiledAttempts)
            return;
        // Reads the whole output back, damages it in memory and writes it over the original in the
        // same file.
        QByteArray bytes(file.size(), '\0');
        if (!file.readAt(0, bytes.data(), bytes.size()))
            return;
        const QByteArray spoiled = spoil(bytes, Spoil(how));
        // The file cannot shrink: past the shorter stream are zeros, which no decoder takes for a frame.
        if (spoiled.size() < bytes.size()) {
            QByteArray filled = spoiled + QByteArray(bytes.size() - spoiled.size(), '\0');
            file.writeAt(0, filled.constData(), filled.size());
        } else {
            file.writeAt(0, spoiled.constData(), spoiled.size());
        }
    });
    const Run run = encode(enc, wavPath, mp3Path);

    // Exactly two encodings in each row: the spoiled first one and a single repeat, with no third
    // try when that fails as well.
    QCOMPARE(tampered, std::vector<unsigned>({0u, 1u}));
    QCOMPARE(kindName(run.outcome.kind), made ? "Compressed" : "Failed");
    // Builds the batch report from this one outcome, to follow the reason all the way to the text
    // the user sees.
    const QString text = batch::problemReport({{wavPath, run.outcome, {}}});
    if (made) {
        QVERIFY2(run.outcome.reason.startsWith(QString::fromUtf8("el primer MP3 no pasó la comprobación (")),
                 qPrintable(run.outcome.reason));
        // The MP3 that was kept comes from one instance, also in the row that began with two.
        QCOMPARE(enc.lastParts(), 1);
        const Mp3Facts facts = readMp3Frames(readBytes(mp3Path));
        QCOMPARE(facts.error, QString());
        QCOMPARE(decode(mp3Path).frames(), sf_count_t(seconds * 44100));
    } else {
        QVERIFY2(run.outcome.reason.startsWith(QString::fromUtf8("El MP3 no pasó la comprobación")),
                 qPrintable(run.outcome.reason));
        // After two failed checks the destination must still hold the older file, byte for byte.
        QCOMPARE(readBytes(mp3Path), previous);
    }
    // Applies to success as well: a file that needed a second encoding is compressed and still has
    // to be reported.
    QVERIFY(batch::mustReport(run.outcome));
    QVERIFY2(text.contains(wavPath + QStringLiteral(": ") + run.outcome.reason), qPrintable(text));
    QCOMPARE(filesIn(dir.path()), QStringList({QStringLiteral("a.mp3"), QStringLiteral("a.wav")}));
}
