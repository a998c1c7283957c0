// The real MP3 encoder on two cores: a long file given to two LAME instances comes out as one
// instance writes it, or is said not to, and sounds as good.

#include "encoder/mp3frames.h"
#include "encodertest.h"
#include "hardwav.h"
#include "wavwrite.h"

#include <QTemporaryDir>
#include <QTest>
#include <lame/lame.h>

#include <cmath>
#include <random>

class TestEncoderSplit : public QObject {
    Q_OBJECT

private slots:
    void twoCoresWriteWhatOneWould_data();
    void twoCoresWriteWhatOneWould();
    void hardInputsComeOutAsOneInstances_data();
    void hardInputsComeOutAsOneInstances();
    void musicLikeInputsJoinByteForByte_data();
    void musicLikeInputsJoinByteForByte();
    void fillerBitsReadAsLameWritesThem();
    void hiResSourcesOnTwoCores_data();
    void hiResSourcesOnTwoCores();
};

void TestEncoderSplit::twoCoresWriteWhatOneWould_data()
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
    QTest::newRow("800 frames, 44.1 kHz mono, 128 kbit/s") << 44100 << 1 << 128 << false << true << 920000.5 / 44100;
}

// A long file given to two instances must come out as the same file encoded by one, byte for byte:
// every frame the same (side information, reservoir pointer, main data and filler), and the same
// Info frame (counts, seek table, loudness, checksums), whether the streams were joined or not.
void TestEncoderSplit::twoCoresWriteWhatOneWould()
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
        enc.setCopyright(!original);
        const QString out = dir.filePath(QStringLiteral("%1.mp3").arg(instances));
        const Run run = encode(enc, wavPath, out);
        QCOMPARE(kindName(run.outcome.kind), "Compressed");
        QCOMPARE(run.outcome.reason, QString());
        QCOMPARE(enc.lastParts(), instances);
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
    QCOMPARE(id3v2Size(mp3[1]), id3v2Size(mp3[0]));
    QVERIFY(id3v2Size(mp3[0]) > 0);
    QCOMPARE(mp3[1].left(id3v2Size(mp3[1])), mp3[0].left(id3v2Size(mp3[0])));
    mp3::FrameStream a(true), b(true);
    const int start = id3v2Size(mp3[0]);
    QVERIFY(a.add(reinterpret_cast<const unsigned char*>(mp3[0].constData()) + start, size_t(mp3[0].size() - start)));
    QVERIFY(b.add(reinterpret_cast<const unsigned char*>(mp3[1].constData()) + start, size_t(mp3[1].size() - start)));
    QVERIFY(a.complete() && b.complete());
    QCOMPARE(b.frameCount(), a.frameCount());
    QCOMPARE(b.leadingBytes(), a.leadingBytes());
    for (size_t i = 0; i < a.frameCount(); ++i)
        QVERIFY2(a.frame(i).contentHash == b.frame(i).contentHash, qPrintable(QStringLiteral("frame %1").arg(i)));

    // The Info frame: every field as one instance writes it (the loudness measured over the whole
    // source, the seek table, the counts), the checksums right for the bytes after it. The files are
    // the same byte for byte unless the encoder says the filler bits differ.
    const QByteArray tagOne = mp3[0].mid(start, int(a.leadingBytes()));
    const QByteArray tagTwo = mp3[1].mid(start, int(b.leadingBytes()));
    const int lame = int(tagOne.indexOf("LAME"));
    QVERIFY(lame > 0);
    QVERIFY(tagOne.mid(lame + 15, 2) != QByteArray(2, '\0'));
    QCOMPARE(tagTwo.left(lame + 32).toHex(), tagOne.left(lame + 32).toHex());
    QCOMPARE(tagTwo.mid(lame + 36).toHex(), tagOne.mid(lame + 36).toHex());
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
    QCOMPARE(big16(tagTwo, lame + 34), crc(tagTwo.left(lame + 34)));
    QCOMPARE(big16(tagTwo, lame + 32), crc(mp3[1].mid(start + tagTwo.size())));
    QVERIFY(sameAsOne);
    QVERIFY(mp3[1] == mp3[0]);
}

void TestEncoderSplit::hardInputsComeOutAsOneInstances_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("kbps");
    QTest::newRow("onset right after the start, 44.1 kHz stereo, 160")
        << int(HardSound::OnsetAfterStart) << 44100 << 2 << 160;
    QTest::newRow("onset right after the start, 44.1 kHz mono, 128")
        << int(HardSound::OnsetAfterStart) << 44100 << 1 << 128;
    QTest::newRow("onset right after the start, 22.05 kHz stereo, 96")
        << int(HardSound::OnsetAfterStart) << 22050 << 2 << 96;
    QTest::newRow("silence then noise, 44.1 kHz stereo, 192") << int(HardSound::SilenceThenNoise) << 44100 << 2 << 192;
    QTest::newRow("silence then noise, 22.05 kHz stereo, 160") << int(HardSound::SilenceThenNoise) << 22050 << 2 << 160;
    QTest::newRow("full-scale square waves, 44.1 kHz stereo, 160") << int(HardSound::SquareWaves) << 44100 << 2 << 160;
    QTest::newRow("full-scale square waves, 22.05 kHz stereo, 128") << int(HardSound::SquareWaves) << 22050 << 2 << 128;
    QTest::newRow("64 kbit/s stereo from 44.1 kHz (resampled)") << int(HardSound::Music) << 44100 << 2 << 64;
    QTest::newRow("22.05 kHz stereo, 320 asked (160 given)") << int(HardSound::Music) << 22050 << 2 << 320;
}

// Whatever the source, a file given to two instances comes out as one instance writes it, byte for
// byte and Info frame included, or the encoder says it does not: encoded by one instance alone, or
// joined with filler bits (which decoders skip) in the other phase. Then it must sound as good as
// one instance's; a joined one must even decode to the same samples.
void TestEncoderSplit::hardInputsComeOutAsOneInstances()
{
    QFETCH(int, kind);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, kbps);
    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("hard.wav"));
    const double seconds = 24.0;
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
        parts = enc.lastParts();
        sameAsOne = enc.lastSameAsOneInstance();
        mp3[instances - 1] = readBytes(out);
    }
    QVERIFY(parts == 1 || parts == 2);
    const Mp3Facts facts = readMp3Frames(mp3[1]);
    QCOMPARE(facts.error, QString());
    QVERIFY(sameAsOne);
    if (parts == 2) {
        // No ID3 tag here: the Info frame is the first frame, and nothing may differ, in it or after it.
        const auto info = mp3::parseHeader(reinterpret_cast<const unsigned char*>(mp3[0].constData()));
        QVERIFY(info);
        mp3::FrameStream x(true), y(true);
        x.add(reinterpret_cast<const unsigned char*>(mp3[0].constData()), size_t(mp3[0].size()));
        y.add(reinterpret_cast<const unsigned char*>(mp3[1].constData()), size_t(mp3[1].size()));
        size_t differ = 0;
        while (differ < x.frameCount() && differ < y.frameCount()
               && x.frame(differ).contentHash == y.frame(differ).contentHash)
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
    if (parts == 2)
        QVERIFY2(b.samples == a.samples, "a joined file decodes differently");
    const std::vector<double> nsrOne = noiseToSignal(a, source);
    const std::vector<double> nsrTwo = noiseToSignal(b, source);
    QCOMPARE(int(nsrTwo.size()), channels);
    QCOMPARE(nsrTwo.size(), nsrOne.size());
    for (size_t c = 0; c < nsrOne.size(); ++c)
        QVERIFY2(std::abs(nsrTwo[c] - nsrOne[c]) <= 0.1,
                 qPrintable(QStringLiteral("channel %1: %2 dB against %3 dB").arg(c).arg(nsrTwo[c]).arg(nsrOne[c])));
}

namespace {

// Music-like material in stretches of a third of a second to two seconds: chords of a few tones
// that swell and fade, noise bursts, digital silence, clicks on silence or under a quiet tone.
// Each seed gives another order and mix, so the join lands on different material.
bool writeMixedWav(const QString& path, unsigned seed, int rate, int channels, double seconds)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    struct Stretch {
        sf_count_t end;
        int kind;  // 0 chord, 1 noise, 2 silence, 3 clicks, 4 chord with noise
        double pitch[3];
        double level;
    };
    std::vector<Stretch> stretches;
    const auto frames = sf_count_t(seconds * rate);
    for (sf_count_t at = 0; at < frames;) {
        Stretch s{};
        s.end = at + sf_count_t((0.33 + 1.7 * unit(rng)) * rate);
        s.kind = int(unit(rng) * 5);
        for (double& p : s.pitch)
            p = 80.0 * std::pow(2.0, unit(rng) * 6);
        s.level = 0.05 + 0.85 * unit(rng);
        stretches.push_back(s);
        at = s.end;
    }
    std::size_t current = 0;
    sf_count_t start = 0;
    const auto sample = [&](sf_count_t i, int c) {
        while (i >= stretches[current].end) {
            start = stretches[current].end;
            ++current;
        }
        const Stretch& s = stretches[current];
        const double t = double(i) / rate;
        const double into = double(i - start) / double(s.end - start);
        const double swell = std::sin(M_PI * into);
        double chord = 0;
        for (int k = 0; k < 3; ++k)
            chord += std::sin(2 * M_PI * s.pitch[k] * (1 + 0.003 * c) * t) / 3;
        switch (s.kind) {
        case 0:
            return float(s.level * swell * chord);
        case 1:
            return float(s.level * swell) * noise(rng);
        case 2:
            return 0.0f;
        case 3:
            return (i - start) % (rate / 7) < 3 ? float(s.level) : float(0.01 * chord);
        default:
            return float(0.7 * s.level * chord) + float(0.2 * s.level) * noise(rng);
        }
    };
    return writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, rate, frames, sample);
}

}  // namespace

void TestEncoderSplit::musicLikeInputsJoinByteForByte_data()
{
    QTest::addColumn<unsigned>("seed");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("kbps");
    const int settings[][3] = {{44100, 2, 160}, {44100, 2, 128}, {44100, 2, 192}, {48000, 2, 160}, {44100, 1, 96},
                               {44100, 2, 256}, {32000, 2, 128}, {22050, 2, 64},  {44100, 2, 160}, {44100, 2, 320}};
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const int* s = settings[(seed - 1) % 10];
        QTest::addRow("seed %u, %d Hz, %d channels, %d kbit/s", seed, s[0], s[1], s[2]) << seed << s[0] << s[1] << s[2];
    }
}

// Wherever the join falls, in a chord, a burst of noise, silence or clicks, the two instances' file
// is the one a single instance writes, byte for byte: the second stream's filler bits follow the
// first's phase, and the loudness in the Info frame is the single pass's.
void TestEncoderSplit::musicLikeInputsJoinByteForByte()
{
    QFETCH(unsigned, seed);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, kbps);
    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("mixed.wav"));
    QVERIFY(writeMixedWav(wavPath, seed, rate, channels, 14.0));
    QByteArray mp3[2];
    for (int instances : {1, 2}) {
        LameEncoder enc;
        enc.setInstances(unsigned(instances));
        enc.setBitRate(qint16(kbps));
        enc.setDownMixOff(channels == 2);
        const QString out = dir.filePath(QStringLiteral("%1.mp3").arg(instances));
        const Run run = encode(enc, wavPath, out);
        QCOMPARE(kindName(run.outcome.kind), "Compressed");
        QCOMPARE(enc.lastParts(), instances);
        QVERIFY(enc.lastSameAsOneInstance());
        mp3[instances - 1] = readBytes(out);
    }
    QCOMPARE(mp3[1].size(), mp3[0].size());
    qsizetype differ = 0;
    while (differ < mp3[0].size() && mp3[0][differ] == mp3[1][differ])
        ++differ;
    QVERIFY2(differ == mp3[0].size(),
             qPrintable(QStringLiteral("byte %1 of %2 differs").arg(differ).arg(mp3[0].size())));
}

// The filler of a whole stream LAME wrote reads as its name and version, then bits alternating in
// the phase the main data before it implies, and in that phase only. Flipping them changes no frame's
// audio, and flipping twice gives the stream back.
void TestEncoderSplit::fillerBitsReadAsLameWritesThem()
{
    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("mixed.wav"));
    QVERIFY(writeMixedWav(wavPath, 7, 44100, 2, 6.0));
    LameEncoder enc;
    enc.setInstances(1);
    enc.setBitRate(128);
    enc.setDownMixOff(true);
    const QString out = dir.filePath(QStringLiteral("one.mp3"));
    QCOMPARE(kindName(encode(enc, wavPath, out).outcome.kind), "Compressed");
    const QByteArray file = readBytes(out);
    const int start = id3v2Size(file);
    const auto info = mp3::parseHeader(reinterpret_cast<const unsigned char*>(file.constData()) + start);
    QVERIFY(info);
    const QByteArray stream = file.mid(start + info->bytes);  // from the first audio frame

    const auto walk = [&](const QByteArray& bytes, bool phase, bool flip, QByteArray* result) {
        mp3::FillerFlip filler(0, phase, flip, get_lame_short_version());
        std::vector<unsigned char> settled;
        // In pieces, as the file is read back.
        for (qsizetype at = 0; at < bytes.size(); at += 5000) {
            if (!filler.add(reinterpret_cast<const unsigned char*>(bytes.constData()) + at,
                            size_t(std::min<qsizetype>(5000, bytes.size() - at))))
                return std::uint64_t(0);
            filler.takeSettled(settled);
            result->append(reinterpret_cast<const char*>(settled.data()), qsizetype(settled.size()));
        }
        if (!filler.finish())
            return std::uint64_t(0);
        filler.takeSettled(settled);
        result->append(reinterpret_cast<const char*>(settled.data()), qsizetype(settled.size()));
        return filler.alternatingBits();
    };
    QByteArray same, flipped, back, wrongPhase;
    const std::uint64_t alternating = walk(stream, false, false, &same);
    QVERIFY(alternating > 1000);
    QCOMPARE(same, stream);
    QCOMPARE(walk(stream, true, false, &wrongPhase), std::uint64_t(0));
    QCOMPARE(walk(stream, false, true, &flipped), alternating);
    QCOMPARE(flipped.size(), stream.size());
    qsizetype changedBits = 0;
    for (qsizetype i = 0; i < stream.size(); ++i)
        changedBits += qPopulationCount(quint8(stream[i] ^ flipped[i]));
    QCOMPARE(quint64(changedBits), alternating);
    mp3::FrameStream a(false), b(false);
    QVERIFY(a.add(reinterpret_cast<const unsigned char*>(stream.constData()), size_t(stream.size())));
    QVERIFY(b.add(reinterpret_cast<const unsigned char*>(flipped.constData()), size_t(flipped.size())));
    QCOMPARE(b.frameCount(), a.frameCount());
    for (size_t i = 0; i < a.frameCount(); ++i)
        QVERIFY(a.frame(i).contentHash == b.frame(i).contentHash);
    QCOMPARE(walk(flipped, true, true, &back), alternating);
    QCOMPARE(back, stream);
}

void TestEncoderSplit::hiResSourcesOnTwoCores_data()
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
void TestEncoderSplit::hiResSourcesOnTwoCores()
{
    QFETCH(int, rate);
    QFETCH(double, seconds);
    QFETCH(bool, noise);
    QFETCH(bool, stereoOut);
    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("hires.wav"));
    QVERIFY(writeWav(wavPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, stereoOut ? 2 : 1, rate, seconds, {}, noise));
    LameEncoder enc;
    enc.setInstances(2);
    enc.setBitRate(160);
    enc.setDownMixOff(stereoOut);
    const QString out = dir.filePath(QStringLiteral("hires.mp3"));
    const Run run = encode(enc, wavPath, out);
    QCOMPARE(kindName(run.outcome.kind), "Compressed");
    QCOMPARE(enc.lastParts(), 1);
    const Mp3Facts facts = readMp3Frames(readBytes(out));
    QCOMPARE(facts.error, QString());
    QVERIFY(facts.frames > 0);
}

QTEST_GUILESS_MAIN(TestEncoderSplit)
#include "tst_encodersplit.moc"
