// The real MP3 encoder on what it is given: every WAV format, broken and cut sources, tags, odd
// samples and streaming writers' sizes. Each MP3 is checked by its frame headers and by decoding it.

#include "batch/batchrules.h"
#include "encoder/wavsource.h"
#include "encodertest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace Qt::StringLiterals;

// Writes small WAV sources into a temporary folder, puts them through LameEncoder and compares the
// outcome, the folder's contents and the MP3 with what is expected. Qt Test calls a slot's _data
// partner first, then the slot once per row, where QFETCH takes the columns by name and type.
// Options go on the encoder before encode() is called, which gives back a Run with the outcome and
// the early status reads. The class has no fields, so the tests share no state and may run in any
// order or alone; cleanSamples needs no file and calls the cleaning function directly.
class TestEncoderInput : public QObject {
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
    void bitRateTheSampleRateLacksIsNamed_data();
    void bitRateTheSampleRateLacksIsNamed();
    void nonFiniteSamplesAreCleaned_data();
    void nonFiniteSamplesAreCleaned();
    void cleanSamples_data();
    void cleanSamples();
    void streamingWriterSizes_data();
    void streamingWriterSizes();
    void fewFramesAtHighRates_data();
    void fewFramesAtHighRates();
};

// Rows are filled by position, so the values after newRow must follow the order and the exact
// types of the columns. The expected mode follows from two inputs: a mono source, or a wider one
// with down-mixing left on, gives 3; two or more channels with down-mixing off give 1.
void TestEncoderInput::formats_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("kbps");
    QTest::addColumn<bool>("downMixOff");
    QTest::addColumn<bool>("copyright");
    QTest::addColumn<bool>("original");
    QTest::addColumn<int>("mode");     // expected channel mode: 1 joint stereo, 3 mono
    QTest::addColumn<int>("mp3Rate");  // expected sample rate; 0: LAME picks one below the source's

    // The container part of the format, shared by the plain WAV rows. The extensible and RF64 rows
    // use their own container value in its place, because a libsndfile format holds one container
    // and cannot combine two.
    const int wav = SF_FORMAT_WAV;
    QTest::newRow("16-bit stereo 44.1 kHz kept stereo")
        << "a.wav" << (wav | SF_FORMAT_PCM_16) << 2 << 44100 << 160 << true << true << false << 1 << 44100;
    QTest::newRow("16-bit stereo 44.1 kHz down-mixed")
        << "a.wav" << (wav | SF_FORMAT_PCM_16) << 2 << 44100 << 128 << false << false << true << 3 << 44100;
    // Down-mixing is off here, yet the expected mode is 3: the option keeps stereo as it is and
    // does not make two channels out of one.
    QTest::newRow("8-bit mono 8 kHz") << "a.wav" << (wav | SF_FORMAT_PCM_U8) << 1 << 8000 << 48 << true << false
                                      << false << 3 << 8000;
    QTest::newRow("24-bit stereo 48 kHz")
        << "a.wav" << (wav | SF_FORMAT_PCM_24) << 2 << 48000 << 192 << true << true << true << 1 << 48000;
    QTest::newRow("32-bit mono 32 kHz") << "a.wav" << (wav | SF_FORMAT_PCM_32) << 1 << 32000 << 64 << true << false
                                        << true << 3 << 32000;
    QTest::newRow("float stereo 44.1 kHz")
        << "a.wav" << (wav | SF_FORMAT_FLOAT) << 2 << 44100 << 320 << true << false << false << 1 << 44100;
    // MP3 has no sample rate above 48 kHz, so this source must be resampled. The last value, 0,
    // makes the test ask only for a rate below 96,000 instead of one exact figure.
    QTest::newRow("96 kHz stereo") << "a.wav" << (wav | SF_FORMAT_PCM_24) << 2 << 96000 << 160 << true << false << false
                                   << 1 << 0;
    // With six channels the tones are not compared, since the test has no model of how they are
    // folded; the frame count, the channel mode and the level still are.
    QTest::newRow("6 channels, plain WAV, to mono")
        << "a.wav" << (wav | SF_FORMAT_PCM_16) << 6 << 48000 << 96 << false << false << false << 3 << 48000;
    QTest::newRow("6 channels, extensible, to stereo")
        << "a.wav" << (SF_FORMAT_WAVEX | SF_FORMAT_PCM_16) << 6 << 48000 << 160 << true << false << false << 1 << 48000;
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
    // The accents check that the name survives the way through libsndfile, the encoder and the
    // folder listing; fromUtf8 keeps the literal from being read in another encoding.
    QTest::newRow("accented name with blanks")
        << QString::fromUtf8("Canción de la montaña ñ.wav") << (wav | SF_FORMAT_PCM_16) << 2 << 44100 << 160 << false
        << false << false << 3 << 44100;
}

// Goes from the outside in: the outcome and the folder first, then the frame headers, then the
// decoded sound. A failed check leaves the function, so the later ones can rely on a readable MP3.
void TestEncoderInput::formats()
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
    // Drops the four characters of ".wav", so "a.wav" becomes "a.mp3". A row's file name must
    // therefore end in a three-letter extension.
    const QString mp3Name = fileName.chopped(4) + QStringLiteral(".mp3");
    const QString mp3Path = dir.filePath(mp3Name);
    QVERIFY(writeWav(wavPath, format, channels, rate, seconds));
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_IMA_ADPCM) {
        // libsndfile writes an IMA ADPCM fact chunk of its own (the count divided by the channels);
        // Windows and sox write the frames, as for MS ADPCM. The file gets theirs.
        QByteArray bytes = readBytes(wavPath);
        // The position found is that of the chunk's id. Four bytes of id and four of size come
        // before the frame count, hence the 8 added below. The new count is 1.5 * 22050 = 33075,
        // and four bytes replace four, so nothing after them moves.
        const qsizetype fact = bytes.indexOf("fact");
        QVERIFY(fact > 0);
        bytes.replace(fact + 8, 4, le32(quint32(seconds * rate)));
        QVERIFY(writeBytes(wavPath, bytes));
    }

    LameEncoder enc;
    QVERIFY(enc.setBitRate(qint16(kbps)));
    enc.setCopyright(copyright);
    enc.setOriginal(original);
    enc.setDownMixOff(downMixOff);
    const Run run = encode(enc, wavPath, mp3Path);
    QVERIFY(run.started);
    QCOMPARE(kindName(run.outcome.kind), "Compressed");
    QCOMPARE(run.outcome.reason, QString());  // decoded back, it passed the check at the first try
    // The exact listing also proves that no temporary file stayed behind. The order matters in
    // this comparison: the MP3 comes before the WAV.
    QCOMPARE(filesIn(dir.path()), QStringList({mp3Name, fileName}));

    const QByteArray mp3 = readBytes(mp3Path);
    const Mp3Facts facts = readMp3Frames(mp3);
    QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
    QVERIFY(!facts.hasId3);  // the source has no tags
    QVERIFY(facts.infoFrame);
    // From here on the options set above are looked for in the frame headers, which shows that
    // they reached LAME and were not just stored.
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
    // Exactly what was written: ADPCM fills its last block whole, and its fact chunk says how much of
    // that is sound (libsndfile counts the whole block).
    const sf_count_t written = sf_count_t(seconds * rate);
    // A check on the test itself: if the samples happened to fill the last block exactly, the
    // length comparison below would pass without the fact count having mattered.
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_IMA_ADPCM || (format & SF_FORMAT_SUBMASK) == SF_FORMAT_MS_ADPCM)
        QVERIFY2(sourceFrames(wavPath) > written, "the last block is no longer filled: pick another length");
    // The source length in the MP3's own rate. For 96 kHz, 1.5 s is 144000 frames, and an MP3 at
    // 48 kHz would be expected to hold 72000; with equal rates the number stays as it was.
    const sf_count_t expectedFrames = sf_count_t(double(written) * d.rate / rate);
    if (d.rate == rate) {
        // The Info frame's delay and padding let the decoder give back exactly the source's length,
        // aligned sample for sample, so the tones must line up with what went in.
        QCOMPARE(d.frames(), expectedFrames);
        if (channels <= 2) {
            for (int c = 0; c < d.channels; ++c) {
                // What a decoded channel should sound like. A channel that was kept, or a mono
                // source, is compared with its own tone; a stereo source mixed to mono is compared
                // with the mean of its two tones, hence the factor 0.5.
                const auto want = [&](sf_count_t i) {
                    if (d.channels == 2 || channels == 1)
                        return toneAt(c, i, rate);
                    return 0.5 * (toneAt(0, i, rate) + toneAt(1, i, rate));
                };
                // Lossy coding changes the sample values, so likeness is measured instead of
                // equality. A start shifted by the encoder's delay would pull the correlation down
                // even if the length were right.
                const double r = correlation(d, c, want);
                QVERIFY2(r > 0.95, qPrintable(QStringLiteral("channel %1 correlation %2").arg(c).arg(r)));
            }
        }
    } else {
        // A resampled stream keeps its length to within a couple of frames.
        QVERIFY2(std::abs(d.frames() - expectedFrames) <= 2 * 1152,
                 qPrintable(QStringLiteral("%1 frames for %2").arg(d.frames()).arg(expectedFrames)));
    }
    // The level check also covers the rows that skip the correlation: resampled output and six
    // channels. It is wide on purpose and catches near silence or a badly scaled signal. With no
    // samples at all the division gives NaN, which fails the comparison too.
    double energy = 0;
    for (const float s : d.samples)
        energy += double(s) * s;
    const double rms = std::sqrt(energy / double(d.samples.size()));
    QVERIFY2(rms > 0.05 && rms < 0.5, qPrintable(QStringLiteral("level %1").arg(rms)));
}

// The setup word selects a branch in brokenInput(), and a word without a branch of its own ends in
// the last one, with a good source. The reasons are compared whole, so a change of wording in the
// encoder has to be made here as well.
void TestEncoderInput::brokenInput_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("destinationExists");  // a file already at the destination must survive

    const QString unreadable = QString::fromUtf8("No es un archivo WAV que se pueda leer");
    QTest::newRow("missing file") << "missing" << QString::fromUtf8("El archivo no existe") << true;
    QTest::newRow("input is a folder") << "folder" << QString::fromUtf8("El archivo no existe") << true;
    // A FIFO has to be refused by its file type, before it is opened for reading: a plain open
    // would wait until some writer came along and the test would hang.
    QTest::newRow("input is a FIFO") << "fifo"
                                     << QString::fromUtf8("No es un archivo normal (es un dispositivo o una tubería)")
                                     << true;
    QTest::newRow("empty file") << "empty" << unreadable << true;
    QTest::newRow("text renamed to .wav") << "text" << unreadable << true;
    QTest::newRow("header cut short") << "cutHeader" << unreadable << true;
    QTest::newRow("zero channels") << "zeroChannels" << unreadable << true;
    // libsndfile can read AIFF, so a successful open is not enough to accept a source: the encoder
    // has to look at the container too.
    QTest::newRow("AIFF renamed to .wav") << "aiff" << unreadable << true;
    QTest::newRow("header without samples") << "noData" << QString::fromUtf8("El archivo no contiene audio") << true;
    QTest::newRow("samples cut before the first frame")
        << "dataCutToNothing" << QString::fromUtf8("El archivo no contiene audio") << true;
    QTest::newRow("sample rate beyond any recorder")
        << "absurdRate" << QString::fromUtf8("El archivo declara una frecuencia de muestreo imposible (1526770756 Hz)")
        << true;
    // From this row on the source is good and the destination is at fault. No older file is put
    // there, because the path lies in a missing folder, is a folder itself, is the source or is
    // empty.
    QTest::newRow("destination folder missing")
        << "noFolder" << QString::fromUtf8("No se puede escribir el archivo de destino") << false;
    QTest::newRow("destination is a folder")
        << "destFolder" << QString::fromUtf8("No se puede escribir el archivo de destino") << false;
    QTest::newRow("destination is the source")
        << "same" << QString::fromUtf8("El archivo de destino es el mismo archivo de origen") << false;
    QTest::newRow("destination empty") << "noOutput" << QString::fromUtf8("No se indicó el archivo de destino")
                                       << false;
}

void TestEncoderInput::brokenInput()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    QFETCH(bool, destinationExists);

    QTemporaryDir dir;
    QString wavPath = dir.filePath(QStringLiteral("in.wav"));
    QString mp3Path = dir.filePath(QStringLiteral("out.mp3"));
    // The bytes of a sound WAV, kept in memory. The file they came from is removed at once, so
    // that it does not show up in the folder listings compared later.
    QByteArray good;
    {
        const QString tmp = dir.filePath(QStringLiteral("good.tmp"));
        QVERIFY(writeWav(tmp, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 0.5));
        good = readBytes(tmp);
        QFile::remove(tmp);
    }
    // Deliberately empty: nothing is created at the source path. Without this branch the word
    // would fall through to the last one, which writes a good file.
    if (setup == u"missing"_s) {
    } else if (setup == u"folder"_s) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("in.wav")));
    } else if (setup == u"fifo"_s) {
        QCOMPARE(mkfifo(QFile::encodeName(wavPath).constData(), 0600), 0);
    } else if (setup == u"empty"_s) {
        QVERIFY(writeBytes(wavPath, {}));
    } else if (setup == u"text"_s) {
        QVERIFY(writeBytes(wavPath, "Lista de la compra:\nleche\npan\n"));
    } else if (setup == u"cutHeader"_s) {
        // Thirty bytes end inside the format chunk: 12 for the RIFF header, 8 for the chunk's own
        // header and 10 of its 16 bytes.
        QVERIFY(writeBytes(wavPath, good.left(30)));
    } else if (setup == u"zeroChannels"_s) {
        // Built by hand, because libsndfile does not write a file with zero channels.
        QVERIFY(writeBytes(wavPath, rawWav(0, 44100, QByteArray(4000, '\x10'))));
    } else if (setup == u"aiff"_s) {
        QVERIFY(writeWav(wavPath, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 44100, 0.5));
    } else if (setup == u"noData"_s) {
        QVERIFY(writeBytes(wavPath, rawWav(2, 44100, {})));
    } else if (setup == u"absurdRate"_s) {
        // There are plenty of sample bytes, so the refusal can come from the sample rate and not
        // from a lack of audio.
        QVERIFY(writeBytes(wavPath, rawWav(2, 1526770756, QByteArray(70000, '\x10'))));
    } else if (setup == u"dataCutToNothing"_s) {
        QVERIFY(writeBytes(wavPath, rawWav(2, 44100, {}, {}, 400000)));
    } else {
        // The destination cases. In "same" the path contains "/./", so it differs from the source
        // path as text but names the same file; comparing the two strings would not find the
        // match.
        QVERIFY(writeBytes(wavPath, good));
        if (setup == u"noFolder"_s)
            mp3Path = dir.filePath(QStringLiteral("no/such/folder/out.mp3"));
        else if (setup == u"destFolder"_s)
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out.mp3")));
        else if (setup == u"same"_s)
            mp3Path = dir.path() + QStringLiteral("/./in.wav");
        else if (setup == u"noOutput"_s)
            mp3Path.clear();
    }
    const QByteArray previous("an older file that must survive");
    if (destinationExists)
        QVERIFY(writeBytes(mp3Path, previous));
    // Taken after the setup is complete and before the encoder runs. Comparing it again afterwards
    // shows both that nothing was left behind and that nothing was deleted.
    const QStringList before = filesIn(dir.path());
    const bool plainSource = setup != u"fifo"_s;  // reading a FIFO would wait for a writer
    const QByteArray sourceBefore = plainSource ? readBytes(wavPath) : QByteArray();

    LameEncoder enc;
    const Run run = encode(enc, wavPath, mp3Path);
    QCOMPARE(kindName(run.outcome.kind), "Failed");
    QCOMPARE(run.outcome.reason, reason);
    // The driver takes its tick interval from the first read, so even a failure starts with ticks
    // of 20 ms or more and a bar of at least one step.
    QVERIFY(batch::tickInterval(run.first) >= 20);
    // The second read is the length of the bar, so it must not be 0, and a further read has to
    // give the same value. Below, a negative status marks the end of the job.
    QVERIFY(run.second >= 1);
    QCOMPARE(run.third, run.second);
    QVERIFY(enc.status() < 0);
    QCOMPARE(filesIn(dir.path()), before);
    if (plainSource)
        QCOMPARE(readBytes(wavPath), sourceBefore);
    if (destinationExists)
        QCOMPARE(readBytes(mp3Path), previous);
}

// The lengths must be even numbers of seconds: the test halves them with integer division, both
// for the bytes it cuts and for the frames it expects. With 3, one second would be cut and two
// would remain, but one would be expected.
void TestEncoderInput::incompleteSource_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("chunksBefore");  // empty chunks between the format and the samples
    QTest::newRow("WAV") << int(SF_FORMAT_WAV | SF_FORMAT_PCM_16) << 2 << 0;
    QTest::newRow("RF64, length in ds64") << int(SF_FORMAT_RF64 | SF_FORMAT_PCM_16) << 2 << 0;
    QTest::newRow("WAV long enough for two cores") << int(SF_FORMAT_WAV | SF_FORMAT_PCM_16) << 20 << 0;
    QTest::newRow("WAV behind 5,000 chunks") << int(SF_FORMAT_WAV | SF_FORMAT_PCM_16) << 2 << 5000;
}

void TestEncoderInput::incompleteSource()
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
        // The search starts at 12, behind "RIFF", the size and "WAVE". The empty chunks go in just
        // before the one found, so a reader has to step over all of them to reach the samples.
        const qsizetype data = wav.indexOf("data", 12);
        QVERIFY(data > 0);
        // The length 8 has to be given, since the literal contains zero bytes that would otherwise
        // end it after "JUNK". Id and zero size make 8 bytes, so 5,000 chunks add 40,000.
        wav.insert(data, QByteArray("JUNK\0\0\0\0", 8).repeated(chunksBefore));
        // The RIFF size counts everything after its own first 8 bytes. It is written at offset 4,
        // lowest byte first, so that the header agrees with the longer file and the later cut is
        // the one thing wrong with it.
        const quint32 riff = quint32(wav.size() - 8);
        for (int i = 0; i < 4; ++i)
            wav[4 + i] = char((riff >> (8 * i)) & 0xff);
        // The file object lives in this block, so it is closed, and its buffer written out, before
        // the size is read below.
        QFile f(wavPath);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(wav), wav.size());
    }
    // Lose the second half of the samples: the header still promises the whole length.
    const qint64 size = QFileInfo(wavPath).size();
    // A stereo frame of 16-bit samples takes 4 bytes: for 2 seconds 1 * 44100 * 4 = 176,400 bytes
    // go, for 20 seconds 1,764,000.
    QVERIFY(QFile::resize(wavPath, size - qint64(seconds / 2) * 44100 * 2 * 2));

    LameEncoder enc;
    enc.setInstances(2);
    enc.setDownMixOff(true);
    const Run run = encode(enc, wavPath, mp3Path);
    QCOMPARE(kindName(run.outcome.kind), "Incomplete");
    // Two instances are allowed in every row, but a short file is still done in one part. The
    // 20-second row has to use two, so the cut is also met when the work is divided.
    QCOMPARE(enc.lastParts(), seconds >= 20 ? 2 : 1);
    const Mp3Facts facts = readMp3Frames(readBytes(mp3Path));
    QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
    const Decoded d = decode(mp3Path);
    // The MP3 holds exactly the frames that were really there: 44,100 for the 2-second rows and
    // 441,000 for the long one.
    QCOMPARE(d.frames(), sf_count_t(seconds / 2) * 44100);
    QCOMPARE(filesIn(dir.path()), QStringList({QStringLiteral("cut.mp3"), QStringLiteral("cut.wav")}));
}

void TestEncoderInput::tags_data()
{
    QTest::addColumn<QByteArray>("wav");        // empty: made with libsndfile from the expected texts
    QTest::addColumn<QStringList>("expected");  // title, artist, album, year, comment, genre, track

    // The expected year is just "2021", although the test writes a full date into the source: the
    // tag keeps the year alone.
    QTest::newRow("UTF-8 texts, every field") << QByteArray()
                                              << QStringList{QString::fromUtf8("Canción de cuna"),
                                                             QString::fromUtf8("Ñandú Pérez"),
                                                             QString::fromUtf8("Éxitos del año"),
                                                             QStringLiteral("2021"),
                                                             QStringLiteral("grabado en casa"),
                                                             QStringLiteral("Bolero"),
                                                             QStringLiteral("7")};
    // Old Windows tools wrote their own code page; 0xF3 is ó there, 0x92 a right quote.
    QByteArray info("INFO");
    // Each entry is an id, a little-endian size and the text with its closing zero: "Canción" has
    // 7 letters in a one-byte code page, plus the zero makes 8. The explicit lengths keep that
    // zero in the array. The sizes are all even, so no padding byte is needed between entries.
    info += "INAM" + le32(8) + QByteArray("Canci\xf3n\0", 8);
    info += "IART" + le32(12) + QByteArray("Rock\x92n Roll\0", 12);
    info += "IPRT" + le32(2) + QByteArray("3\0", 2);
    // The LIST size includes the word "INFO": 4 + 16 + 20 + 10 = 50 bytes. The four fields that
    // the list lacks must come back empty and not take over a neighbour's text.
    QTest::newRow("Windows code page, track from IPRT")
        << rawWav(1, 8000, QByteArray(16000, '\x20'), "LIST" + le32(quint32(info.size())) + info)
        << QStringList{QString::fromUtf8("Canción"), QString::fromUtf8("Rock’n Roll"), {}, {}, {}, {},
                       QStringLiteral("3")};
}

void TestEncoderInput::tags()
{
    QFETCH(QByteArray, wav);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("tagged.wav"));
    const QString mp3Path = dir.filePath(QStringLiteral("tagged.mp3"));
    if (wav.isEmpty()) {
        // The order is that of the expected list, apart from the date, which is fixed here in its
        // long form so that its shortening is tested.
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
    // Must stay in the order of the expected column: title, artist, album, year, comment, genre,
    // track.
    const QStringList got{d.title, d.artist, d.album, d.date, d.comment, d.genre, d.track};
    QCOMPARE(got, expected);
}

void TestEncoderInput::refusedBitRateKeepsTheOldOne()
{
    LameEncoder enc;
    QVERIFY(enc.setBitRate(224));
    // Zero and a negative number, a value between two standard bit rates, one just above the top
    // of 320, and one far beyond it.
    for (const qint16 bad : {qint16(0), qint16(-1), qint16(100), qint16(321), qint16(1000)})
        QVERIFY2(!enc.setBitRate(bad), qPrintable(QString::number(bad)));

    QTemporaryDir dir;
    QVERIFY(writeWav(dir.filePath(QStringLiteral("a.wav")), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 0.3));
    // The bit rate in force is read from the frame headers of a real MP3: 224 there means that
    // none of the refused calls changed it.
    const Run run = encode(enc, dir.filePath(QStringLiteral("a.wav")), dir.filePath(QStringLiteral("a.mp3")));
    QCOMPARE(kindName(run.outcome.kind), "Compressed");
    QCOMPARE(readMp3Frames(readBytes(dir.filePath(QStringLiteral("a.mp3")))).bitRate, 224);
}

void TestEncoderInput::bitRateTheSampleRateLacksIsNamed_data()
{
    QTest::addColumn<int>("kbps");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("used");  // the MP3's bit rate
    QTest::addColumn<QString>("remark");

    const auto remark = [](const char* text) { return QString::fromUtf8(text); };
    // MPEG-2 (16 to 24 kHz) ends at 160 kbit/s, MPEG-2.5 (8 to 12 kHz) at 64.
    QTest::newRow("192 at 22,050 Hz mono")
        << 192 << 22050 << 1 << 160 << remark("se comprimió a 160 kbit/s: LAME no admite 192 kbit/s con 22.050 Hz");
    QTest::newRow("320 at 16 kHz stereo")
        << 320 << 16000 << 2 << 160 << remark("se comprimió a 160 kbit/s: LAME no admite 320 kbit/s con 16.000 Hz");
    QTest::newRow("128 at 11,025 Hz stereo")
        << 128 << 11025 << 2 << 64 << remark("se comprimió a 64 kbit/s: LAME no admite 128 kbit/s con 11.025 Hz");
    // The remark writes 8000 without a dot but 11.025 and 22.050 with one, as Spanish usage groups
    // digits from five on. The text is compared whole, so this matters.
    QTest::newRow("80 at 8 kHz mono") << 80 << 8000 << 1 << 64
                                      << remark("se comprimió a 64 kbit/s: LAME no admite 80 kbit/s con 8000 Hz");
    // The limits themselves: a bit rate equal to the top of its range is used as asked, and there
    // must be no remark.
    QTest::newRow("160 at 22,050 Hz: the top of MPEG-2") << 160 << 22050 << 1 << 160 << QString();
    QTest::newRow("64 at 8 kHz: the top of MPEG-2.5") << 64 << 8000 << 2 << 64 << QString();
    QTest::newRow("320 at 44.1 kHz stereo") << 320 << 44100 << 2 << 320 << QString();
    // LAME takes a lower sample rate for a low bit rate, and keeps the bit rate asked for.
    QTest::newRow("48 at 44.1 kHz stereo, resampled") << 48 << 44100 << 2 << 48 << QString();
}

void TestEncoderInput::bitRateTheSampleRateLacksIsNamed()
{
    QFETCH(int, kbps);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, used);
    QFETCH(QString, remark);

    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("a.wav"));
    const QString mp3Path = dir.filePath(QStringLiteral("a.mp3"));
    QVERIFY(writeWav(wavPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, rate, 0.3));
    LameEncoder enc;
    // Accepted even where the MP3 cannot have it, because the encoder has not yet been given a
    // file and does not know the sample rate. The drop, say from 192 to 160, shows up only in the
    // outcome, which still counts as Compressed.
    QVERIFY(enc.setBitRate(qint16(kbps)));
    enc.setDownMixOff(true);
    const Run run = encode(enc, wavPath, mp3Path);
    QCOMPARE(kindName(run.outcome.kind), "Compressed");
    QCOMPARE(run.outcome.reason, remark);
    // A remark is reported with the file, as the batch's other remarks are.
    QCOMPARE(batch::mustReport(run.outcome), !remark.isEmpty());
    const Mp3Facts facts = readMp3Frames(readBytes(mp3Path));
    QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
    QCOMPARE(facts.bitRate, used);
}

void TestEncoderInput::nonFiniteSamplesAreCleaned_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("downMixOff");
    QTest::addColumn<float>("bad");
    const float inf = std::numeric_limits<float>::infinity();
    QTest::newRow("mono NaN") << 1 << false << std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("mono +Inf") << 1 << false << inf;
    QTest::newRow("stereo -Inf kept stereo") << 2 << true << -inf;
    // This value is finite, so a check for NaN and infinity alone would let it through; it has to
    // be caught by its size.
    QTest::newRow("stereo huge value") << 2 << true << 3.0e38f;
    // A mean with one NaN in it is NaN, so mixing to mono does not get rid of the bad sample.
    QTest::newRow("stereo NaN down-mixed") << 2 << false << std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("6 channels huge value") << 6 << true << -1.0e30f;
}

void TestEncoderInput::nonFiniteSamplesAreCleaned()
{
    QFETCH(int, channels);
    QFETCH(bool, downMixOff);
    QFETCH(float, bad);

    // Before, LAME's own assertions aborted the whole program on these samples.
    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("raro.wav"));
    const QString mp3Path = dir.filePath(QStringLiteral("raro.mp3"));
    {
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* f = sf_open(QFile::encodeName(wavPath).constData(), SFM_WRITE, &info);
        QVERIFY(f);
        sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);  // write the values as they are
        std::vector<float> samples(size_t(44100 * channels));
        // Dividing by the channel count gives the frame, so the channels of a frame are bad
        // together. Bad and good stretches of 250 frames take turns: frames 0 to 249 are bad, 250
        // to 499 carry a sine, and so on.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (i / size_t(channels)) % 500 < 250 ? bad : float(0.3 * std::sin(double(i) * 0.05));
        QCOMPARE(sf_writef_float(f, samples.data(), 44100), sf_count_t(44100));
        // Closing completes the header and writes out the data, so it has to come before the
        // encoder opens the file.
        sf_close(f);
    }

    LameEncoder enc;
    enc.setDownMixOff(downMixOff);
    const Run run = encode(enc, wavPath, mp3Path);
    QCOMPARE(kindName(run.outcome.kind), "Compressed");
    QVERIFY2(run.outcome.reason.contains(QString::fromUtf8("muestras no válidas")), qPrintable(run.outcome.reason));
    const Mp3Facts facts = readMp3Frames(readBytes(mp3Path));
    QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
    const Decoded d = decode(mp3Path);
    // Bad samples are replaced and not left out, so the one second keeps its 44,100 frames.
    QCOMPARE(d.frames(), sf_count_t(44100));
    QVERIFY(std::all_of(d.samples.begin(), d.samples.end(), [](float s) { return std::isfinite(s); }));
}

// Three rules: values from -1 to 1, edges included, stay as they are; NaN and both infinities
// become 0; finite values outside the range go to the nearer edge, so 1.5 becomes 1.
void TestEncoderInput::cleanSamples_data()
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

void TestEncoderInput::cleanSamples()
{
    QFETCH(float, in);
    QFETCH(float, out);
    float sample = in;
    // Written as a negated range test because of NaN: its comparisons are all false, so the
    // negation counts it as changed. The form "below -1 or above 1" would miss it.
    const bool changed = !(in >= -1.0f && in <= 1.0f);
    // The leading colons are needed: inside this class the bare name means the test slot, which
    // takes no arguments. The function returns how many samples it changed, here 0 or 1.
    QCOMPARE(::cleanSamples(&sample, 1), std::size_t(changed ? 1 : 0));
    QCOMPARE(sample, out);
}

void TestEncoderInput::streamingWriterSizes_data()
{
    QTest::addColumn<quint32>("size");
    QTest::addColumn<int>("seconds");
    QTest::newRow("data size 0") << 0u << 2;
    QTest::newRow("data size 0xFFFFFFFF") << 0xFFFFFFFFu << 2;
    QTest::newRow("data size 0, long enough for two cores") << 0u << 20;
}

// Programs that write a WAV as it is recorded leave the sizes at 0 or at their largest value: the
// samples run to the end of the file, and all of them are compressed.
void TestEncoderInput::streamingWriterSizes()
{
    QFETCH(quint32, size);
    QFETCH(int, seconds);
    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("directo.wav"));
    QVERIFY(writeWav(wavPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, seconds));
    QByteArray wav = readBytes(wavPath);
    const qsizetype data = wav.indexOf("data", 12);
    QVERIFY(data > 0);
    // Two sizes are overwritten: the RIFF size at offset 4 and the data chunk's size, which
    // follows its four-letter id. Both are stored lowest byte first.
    for (const qsizetype at : {qsizetype(4), data + 4})
        for (int i = 0; i < 4; ++i)
            wav[at + i] = char((size >> (8 * i)) & 0xff);
    QFile f(wavPath);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(wav), wav.size());
    // The file object lives until the end of the function, so it is closed by hand to have the
    // bytes on disk before the encoder reads them.
    f.close();

    LameEncoder enc;
    enc.setInstances(2);
    enc.setDownMixOff(true);
    const QString out = dir.filePath(QStringLiteral("directo.mp3"));
    const Run run = encode(enc, wavPath, out);
    // The largest size promises far more than the file holds, just as a cut file does, but here
    // the outcome must be Compressed and not Incomplete.
    QVERIFY2(run.outcome.kind == EncodeOutcome::Kind::Compressed, qPrintable(run.outcome.reason));
    QCOMPARE(decode(out).frames(), sf_count_t(seconds) * 44100);
}

// Makes a main() without a GUI application, so no display is needed. The slots defined further
// down are still found, since the class above already declares them.
QTEST_GUILESS_MAIN(TestEncoderInput)
#include "tst_encoderinput.moc"

// A source of a few frames that LAME resamples comes out a few samples longer than its own length:
// still the whole of it, and a sound file like any other.
void TestEncoderInput::fewFramesAtHighRates_data()
{
    // The rates are all above 48 kHz, the highest an MP3 can have, so every row goes through
    // resampling with hardly any input.
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("frames");
    QTest::newRow("1 frame at 96 kHz") << 96000 << 1;
    QTest::newRow("6 frames at 88.2 kHz") << 88200 << 6;
    QTest::newRow("1 frame at 176.4 kHz") << 176400 << 1;
    QTest::newRow("2 frames at 192 kHz") << 192000 << 2;
    QTest::newRow("1 frame at 352.8 kHz") << 352800 << 1;
    QTest::newRow("1 frame at 384 kHz") << 384000 << 1;
}

void TestEncoderInput::fewFramesAtHighRates()
{
    QFETCH(int, rate);
    QFETCH(int, frames);
    QTemporaryDir dir;
    const QString wavPath = dir.filePath(QStringLiteral("a.wav"));
    const QString mp3Path = dir.filePath(QStringLiteral("a.mp3"));
    QByteArray samples;
    // Samples alternate between 8000 and -8000, starting with the positive one, so the source is
    // not silent even with a single frame. The casts turn the negative value into its two's
    // complement bits for le16.
    for (int i = 0; i < frames; ++i)
        samples += le16(quint16(qint16(8000 * (i % 2 ? -1 : 1))));
    QVERIFY(writeBytes(wavPath, rawWav(1, quint32(rate), samples)));
    LameEncoder enc;
    const Run run = encode(enc, wavPath, mp3Path);
    QVERIFY2(run.outcome.kind == EncodeOutcome::Kind::Compressed, qPrintable(run.outcome.reason));
    QVERIFY(QFile::exists(mp3Path));
}
