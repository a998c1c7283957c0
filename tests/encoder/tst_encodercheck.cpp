// The check every MP3 passes before it replaces anything: real LAME output spoiled the ways a faulty
// join, a short write or a wrong Info frame would spoil it.

#include "batch/batchrules.h"
#include "encoder/lameblocks.h"
#include "encoder/mp3check.h"
#include "encoder/mp3frames.h"
#include "encoder/pendingfile.h"
#include "encodertest.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Where each audio frame of an MP3 starts, after its ID3 tag and its Info frame.
std::vector<qsizetype> audioFrameOffsets(const QByteArray& mp3)
{
    std::vector<qsizetype> at;
    qsizetype pos = id3v2Size(mp3);
    bool info = true;
    while (pos + 4 <= mp3.size()) {
        const std::optional<mp3::FrameInfo> f =
            mp3::parseHeader(reinterpret_cast<const unsigned char*>(mp3.constData()) + pos);
        if (!f)
            break;
        if (!info)
            at.push_back(pos);
        info = false;
        pos += f->bytes;
    }
    return at;
}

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

// The ways an MP3 can come out wrong that the check must catch, each done to a real stream. The last
// four keep every frame where it was and as long as it was, and every figure of the stream: only the
// sound tells them.
enum class Spoil {
    None,
    Header,
    Reservoir,
    CutFrames,
    CutMidFrame,
    InfoCount,
    Padding,
    RepeatFrame,
    SwapFrames,
    LoseFrame,
    FlipByte
};

// The first frame from the middle on that is as long as the one after it: two frames that can change
// places. -1 when there is none.
qsizetype equalPairFrom(const std::vector<qsizetype>& frames)
{
    for (std::size_t k = frames.size() / 2; k + 2 < frames.size(); ++k)
        if (frames[k + 1] - frames[k] == frames[k + 2] - frames[k + 1])
            return qsizetype(k);
    return -1;
}

QByteArray spoil(QByteArray mp3, Spoil how)
{
    const std::vector<qsizetype> frames = audioFrameOffsets(mp3);
    const qsizetype middle = frames.empty() ? 0 : frames[frames.size() / 2];
    const qsizetype info = mp3.indexOf("Info");
    const qsizetype pair = equalPairFrom(frames);
    const qsizetype a = pair < 0 ? 0 : frames[std::size_t(pair)];
    const qsizetype size = pair < 0 ? 0 : frames[std::size_t(pair) + 1] - a;
    switch (how) {
    case Spoil::None:
        break;
    case Spoil::RepeatFrame:  // a join that wrote one frame twice over the next
        mp3.replace(a + size, size, mp3.mid(a, size));
        break;
    case Spoil::SwapFrames: {
        const QByteArray first = mp3.mid(a, size);
        mp3.replace(a, size, mp3.mid(a + size, size));
        mp3.replace(a + size, size, first);
        break;
    }
    case Spoil::LoseFrame:  // a join that dropped a frame, and one more at the end that makes up the count
        mp3.append(mp3.mid(frames.back()));
        mp3.remove(middle, frames[frames.size() / 2 + 1] - middle);
        break;
    case Spoil::FlipByte: {
        // Two bits of an MPEG-1 frame's side information flipped on: the two highest of the first
        // granule's gain, which makes it far louder. A flip among the Huffman codes often changes the
        // sound too little to tell from LAME's own noise (bench_checkfloor counts them), and one that
        // turns a granule down to silence leaves a quarter of the pair judged: -6 dB.
        mp3[middle + 4 + 5] = char(quint8(mp3[middle + 4 + 5]) | 0x60);
        break;
    }
    case Spoil::Header:  // a frame lost its sync word, as a dropped or doubled block would leave it
        mp3[middle] = 0;
        mp3[middle + 1] = 0;
        break;
    case Spoil::Reservoir: {
        // The second frame points back as far as a pointer can, past the start of the stream, as a
        // bad join would point past the bytes it carried over. MPEG-1's pointer has 9 bits, MPEG-2's 8.
        const qsizetype at = frames.at(1);
        mp3[at + 4] = char(0xFF);
        if ((quint8(mp3[at + 1]) & 0x18) == 0x18)
            mp3[at + 5] = char(quint8(mp3[at + 5]) | 0x80);
        break;
    }
    case Spoil::CutFrames:  // the last frames never reached the disk
        mp3.truncate(frames[frames.size() - 3]);
        break;
    case Spoil::CutMidFrame:
        mp3.truncate(frames.back() + 10);
        break;
    case Spoil::InfoCount:
        putBig32(mp3, info + 8, big32(mp3, info + 8) + 2);
        break;
    case Spoil::Padding: {  // the padding the Info frame gives no longer fits the audio
        const qsizetype lame = mp3.indexOf("LAME", info);
        mp3[lame + 23] = char(quint8(mp3[lame + 23]) ^ 0x01);
        break;
    }
    }
    return mp3;
}

}  // namespace

class TestEncoderCheck : public QObject {
    Q_OBJECT

private slots:
    void decodeCheckCatchesSpoiledStreams_data();
    void decodeCheckCatchesSpoiledStreams();
    void spoiledOutputIsMadeAgainByOneInstance_data();
    void spoiledOutputIsMadeAgainByOneInstance();
};

void TestEncoderCheck::decodeCheckCatchesSpoiledStreams_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("kbps");
    QTest::addColumn<int>("how");
    QTest::addColumn<bool>("backwards");  // the second half of the file written before the first
    QTest::addColumn<QString>("reason");  // the start of the check's verdict; empty when it passes

    const auto row = [](const char* name, int rate, int channels, int kbps, Spoil how, bool backwards,
                        const char* reason) {
        QTest::newRow(name) << rate << channels << kbps << int(how) << backwards << QString::fromUtf8(reason);
    };
    row("intact, 44.1 kHz stereo", 44100, 2, 160, Spoil::None, false, "");
    row("intact, written back to front", 44100, 2, 160, Spoil::None, true, "");
    row("intact, 48 kHz mono", 48000, 1, 64, Spoil::None, false, "");
    row("intact, 44.1 kHz resampled for 24 kbit/s", 44100, 2, 24, Spoil::None, false, "");
    row("intact, 96 kHz resampled", 96000, 2, 192, Spoil::None, false, "");
    row("frames too small for an Info frame, no figures from LAME", 8000, 1, 8, Spoil::None, false,
        "el MP3 no tiene marco Info");
    row("lost sync word", 44100, 2, 160, Spoil::Header, false, "el marco");
    row("lost sync word, written back to front", 44100, 2, 160, Spoil::Header, true, "el marco");
    row("reservoir pointer past the stream", 44100, 2, 128, Spoil::Reservoir, false, "el marco 2 ");
    row("last frames missing", 44100, 2, 160, Spoil::CutFrames, false, "el MP3 tiene");
    row("cut in the middle of a frame", 22050, 1, 32, Spoil::CutMidFrame, false, "el MP3 termina a mitad");
    row("Info frame counts two frames more", 44100, 2, 160, Spoil::InfoCount, false, "el MP3 tiene");
    row("padding one sample off", 44100, 2, 160, Spoil::Padding, false, "el MP3 descodificado tiene");
    const char* sound = "el MP3 descodificado no suena como el WAV hacia el segundo 1,";
    row("a frame written again over the next", 44100, 2, 160, Spoil::RepeatFrame, false, sound);
    row("a frame written again, back to front", 44100, 2, 160, Spoil::RepeatFrame, true, sound);
    row("two frames swapped", 44100, 2, 160, Spoil::SwapFrames, false, sound);
    row("two frames swapped, 22.05 kHz mono at 64 kbit/s", 22050, 1, 64, Spoil::SwapFrames, false, sound);
    row("a frame lost, the last one written twice", 44100, 2, 160, Spoil::LoseFrame, false, sound);
    row("bits of a gain flipped", 44100, 2, 160, Spoil::FlipByte, false, sound);
}

// The check on its own, fed through a real pending file as the encoder feeds it, on real LAME output
// that is then spoiled the ways a faulty join, a short write or a wrong Info frame would spoil it.
void TestEncoderCheck::decodeCheckCatchesSpoiledStreams()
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
    Mp3Check check(file);
    LameSetup setup;
    setup.inRate = rate;
    setup.outChannels = channels;
    setup.bitRate = kbps;
    const LamePtr lame = newLame(setup);
    QVERIFY(lame);
    check.compareWith(soundMatchSetup(lame.get(), wavPath));
    file.setWriteObserver(
        [&check](qint64 offset, const char* data, qint64 size) { check.written(offset, data, size); });
    constexpr qsizetype kPiece = 1000;
    const qsizetype half = mp3.size() / 2;
    const auto put = [&](qsizetype from, qsizetype to) {
        for (qsizetype at = from; at < to; at += kPiece)
            QVERIFY(file.writeAt(at, mp3.constData() + at, std::min(kPiece, to - at)));
    };
    if (backwards) {
        put(half, mp3.size());
        put(0, half);
    } else {
        put(0, mp3.size());
    }
    Mp3Expectation expected;
    expected.sourceFrames = sf_count_t(seconds * rate);
    expected.sourceRate = rate;
    const QString verdict = check.finish(expected);
    if (reason.isEmpty())
        QCOMPARE(verdict, QString());
    else
        QVERIFY2(verdict.startsWith(reason), qPrintable(verdict));
}

void TestEncoderCheck::spoiledOutputIsMadeAgainByOneInstance_data()
{
    QTest::addColumn<unsigned>("instances");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("how");
    QTest::addColumn<unsigned>("spoiledAttempts");  // how many encodings in a row come out spoiled
    QTest::addColumn<bool>("made");

    QTest::newRow("two instances, join spoiled, one instance passes") << 2u << 32.0 << int(Spoil::Header) << 1u << true;
    QTest::newRow("two instances, frames swapped, one instance passes")
        << 2u << 32.0 << int(Spoil::SwapFrames) << 1u << true;
    QTest::newRow("two instances, both spoiled") << 2u << 32.0 << int(Spoil::InfoCount) << 2u << false;
    QTest::newRow("one instance, last frames lost once") << 1u << 4.0 << int(Spoil::CutFrames) << 1u << true;
    QTest::newRow("one instance, always too short") << 1u << 4.0 << int(Spoil::Padding) << 2u << false;
}

// What fails the check never replaces anything: it is encoded again by one instance, and the batch
// report names the file, with the check's reason, whether or not the second encoding passed.
void TestEncoderCheck::spoiledOutputIsMadeAgainByOneInstance()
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
    enc.setOutputTamper([&](PendingFile& file, unsigned attempt) {
        tampered.push_back(attempt);
        if (attempt >= spoiledAttempts)
            return;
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

    QCOMPARE(tampered, std::vector<unsigned>({0u, 1u}));
    QCOMPARE(kindName(run.outcome.kind), made ? "Compressed" : "Failed");
    const QString text = batch::problemReport({{wavPath, run.outcome, {}}});
    if (made) {
        QVERIFY2(run.outcome.reason.startsWith(QString::fromUtf8("el primer MP3 no pasó la comprobación (")),
                 qPrintable(run.outcome.reason));
        QCOMPARE(enc.lastParts(), 1);
        const Mp3Facts facts = readMp3Frames(readBytes(mp3Path));
        QCOMPARE(facts.error, QString());
        QCOMPARE(decode(mp3Path).frames(), sf_count_t(seconds * 44100));
    } else {
        QVERIFY2(run.outcome.reason.startsWith(QString::fromUtf8("El MP3 no pasó la comprobación")),
                 qPrintable(run.outcome.reason));
        QCOMPARE(readBytes(mp3Path), previous);
    }
    QVERIFY(batch::mustReport(run.outcome));
    QVERIFY2(text.contains(wavPath + QStringLiteral(": ") + run.outcome.reason), qPrintable(text));
    QCOMPARE(filesIn(dir.path()), QStringList({QStringLiteral("a.mp3"), QStringLiteral("a.wav")}));
}

QTEST_GUILESS_MAIN(TestEncoderCheck)
#include "tst_encodercheck.moc"
