// The real player on GStreamer, playing generated files into a clock-synchronised silent output
// (TRAVOLEN_AUDIO_SINK, set by CTest) or, for the level checks, into a WAV file read back here.
#include "app/frminicio.h"
#include "fakes/fakes.h"
#include "playcounts.h"
#include "player/gsterrors.h"
#include "player/gstmediaplayer.h"
#include "player/gstmemory.h"
#include "player/playercontrols.h"
#include "player/playerrules.h"
#include "soundfiles.h"
#include "textfit.h"

#include <gst/gst.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <functional>
#include <sndfile.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

using playerrules::Failure;
Q_DECLARE_METATYPE(Failure)

namespace {

constexpr int EndWait = 60000;  // ms; only a hang guard: a loaded machine or the sanitizers slow every step

// The player over a temporary folder mapped as drive C:, playing into the output CTest names. Its
// failures are told through recorded dialogs, in the words the main window uses.
struct Player {
    QTemporaryDir dir;
    FakeDialogs dialogs;
    std::unique_ptr<GstMediaPlayer> player;
    std::unique_ptr<QSignalSpy> ends;
    const QByteArray output = qgetenv("TRAVOLEN_AUDIO_SINK");

    Player()
    {
        player.reset(GstMediaPlayer::create(
            [this](const QString& path) -> QString {
                if (!path.startsWith(QStringLiteral("C:\\")))
                    return QString();
                return dir.path() + u'/' + path.mid(3).replace(u'\\', u'/');
            },
            output));
        ends = std::make_unique<QSignalSpy>(player.get(), &MediaPlayerComponent::endOfStream);
        QObject::connect(player.get(), &MediaPlayerComponent::failed, player.get(),
                         [this](const QString& file, Failure failure, const QString& detail) {
                             dialogs.message(Dialogs::Icon::Exclamation,
                                             playerrules::failureMessage(file, failure, detail),
                                             playerrules::failureTitle());
                         });
    }
    QString native(const QString& name) const { return dir.path() + u'/' + name; }
    static QString program(const QString& name) { return QStringLiteral("C:\\") + name; }
};

// Opens `name` with the output `sink` in place of the one CTest names; later files use CTest's again.
void openInto(Player& p, const QString& name, const QByteArray& sink)
{
    p.player->setOutput(sink);
    p.player->setFileName(Player::program(name));
    p.player->setOutput(p.output);
}

// A WAV writer as the output: what the player puts out, in `format`, written as fast as it comes.
QByteArray wavFileSink(const QString& out, const char* format)
{
    return QStringLiteral("audioconvert ! audio/x-raw,format=%1 ! wavenc ! filesink location=\"%2\"")
        .arg(QLatin1String(format), out)
        .toUtf8();
}

// The bytes of a file `write` makes in a folder of its own.
QByteArray madeBytes(const std::function<bool(const QString&)>& write)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hecho"));
    if (!write(path))
        return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Levels {
    double left = -200;
    double right = -200;
};

// RMS of each channel in dB full scale, skipping the first tenth of a second.
Levels measure(const QString& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    if (!file || info.channels != 2)
        return {};
    std::vector<double> data(size_t(info.frames) * 2);
    sf_readf_double(file, data.data(), info.frames);
    sf_close(file);
    double sum[2] = {0, 0};
    const sf_count_t skip = info.samplerate / 10;
    for (sf_count_t i = skip; i < info.frames; ++i)
        for (int c = 0; c < 2; ++c)
            sum[c] += data[size_t(i) * 2 + c] * data[size_t(i) * 2 + c];
    const double n = double(std::max<sf_count_t>(info.frames - skip, 1));
    const auto db = [n](double s) { return s <= 0 ? -200.0 : 10 * std::log10(s / n); };
    return {db(sum[0]), db(sum[1])};
}

}  // namespace

class TestGstPlayer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!qgetenv("TRAVOLEN_AUDIO_SINK").isEmpty(), "the tests play into the sink CTest names");
        qRegisterMetaType<Failure>();
        // The controls' pictures and the program's font, as the program has them.
        travolenInitResources();
    }

    // Runs first, before anything in this process has used GStreamer: a player without a file, as in a
    // session spent compressing, leaves it unstarted, and the first file starts it.
    void gstreamerWaitsForTheFirstFile()
    {
        Player p;
        QVERIFY(soundfiles::writeToneWav(p.native(u"uno.wav"_s), 0.3));
        QCoreApplication::processEvents();
        QVERIFY(!gst_is_initialized());
        QVERIFY(p.player->setFileName(Player::program(u"uno.wav"_s)));
        QCOMPARE(p.player->state(), GstMediaPlayer::State::Playing);
        QVERIFY(p.player->hasMedia());
        QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), 1, EndWait);
        QVERIFY(gst_is_initialized());
        QVERIFY(p.dialogs.messages.isEmpty());
    }

    void startValues()
    {
        Player p;
        QVERIFY(p.player);
        QCOMPARE(p.player->volume(), 0);
        QCOMPARE(p.player->balance(), 0);
        QCOMPARE(p.player->muted(), false);
        QCOMPARE(p.player->playCount(), 1);
        QCOMPARE(p.player->autoRewind(), true);
        QCOMPARE(p.player->state(), GstMediaPlayer::State::Stopped);
    }

    void eachFormatPlaysToItsEnd_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("WAV 16-bit stereo") << "tono16.wav";
        QTest::newRow("WAV 8-bit mono") << "tono8.wav";
        QTest::newRow("WAV 24-bit") << "tono24.wav";
        QTest::newRow("WAV float") << "tonofloat.wav";
        QTest::newRow("WAV mu-law") << "tonoulaw.wav";
        QTest::newRow("WAV IMA ADPCM") << "tonoima.wav";
        QTest::newRow("WAV 6 channels") << "tono6.wav";
        QTest::newRow("MP3") << "tono.mp3";
        QTest::newRow("WMA") << "tono.wma";
        QTest::newRow("MIDI") << "notas.mid";
    }
    void eachFormatPlaysToItsEnd()
    {
        QFETCH(QString, name);
        Player p;
        const QString file = p.native(name);
        bool made = false;
        if (name == u"tono16.wav"_s)
            made = soundfiles::writeToneWav(file, 0.5);
        else if (name == u"tono8.wav"_s)
            made = soundfiles::writeToneWav(file, 0.5, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
        else if (name == u"tono24.wav"_s)
            made = soundfiles::writeToneWav(file, 0.5, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1000, 0.5, 48000);
        else if (name == u"tonofloat.wav"_s)
            made = soundfiles::writeToneWav(file, 0.5, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        else if (name == u"tonoulaw.wav"_s)
            made = soundfiles::writeToneWav(file, 0.5, 1, SF_FORMAT_WAV | SF_FORMAT_ULAW, 1000, 0.5, 8000);
        else if (name == u"tonoima.wav"_s)
            made = soundfiles::writeToneWav(file, 0.5, 2, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1000, 0.5, 22050);
        else if (name == u"tono6.wav"_s)
            made = soundfiles::writeToneWav(file, 0.5, 6, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16);
        else if (name == u"tono.mp3"_s)
            made = soundfiles::writeToneMp3(file, 0.5);
        else if (name == u"tono.wma"_s)
            made = soundfiles::writeToneWma(file, 0.5);
        else
            made = soundfiles::writeMidi(file, 3, 150);
        QVERIFY(made);

        QSignalSpy firstBuffer(p.player.get(), &GstMediaPlayer::firstBuffer);
        QVERIFY(p.player->setFileName(Player::program(name)));
        QCOMPARE(p.player->state(), GstMediaPlayer::State::Playing);
        QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), 1, EndWait);
        QCOMPARE(firstBuffer.count(), 1);
        // Once, and only once: nothing more arrives later.
        QTest::qWait(300);
        QCOMPARE(p.ends->count(), 1);
        QCOMPARE(p.dialogs.messages.size(), 0);
        QCOMPARE(p.player->state(), GstMediaPlayer::State::Stopped);
        QVERIFY(p.player->durationMs() > 0);
    }

    // Plays counted as the player announces them, and by what they put out: a one-second file played N
    // times leaves N seconds of sound.
    void playCount_data() { addPlayCountRows(); }
    void playCount()
    {
        QFETCH(int, count);
        QFETCH(int, plays);
        Player p;
        QVERIFY(soundfiles::writeToneWav(p.native(u"uno.wav"_s), 1.0));
        // What the plays put out, written as fast as it comes: the length tells how many plays ran,
        // whatever the machine's speed.
        const QString out = p.native(u"salida.wav"_s);
        p.player->setPlayCount(count);
        p.player->setAutoRewind(false);  // a rewind would flush the file writer and start it again
        QSignalSpy started(p.player.get(), &MediaPlayerComponent::playStarted);
        openInto(p, u"uno.wav"_s, wavFileSink(out, "S16LE"));
        QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), 1, EndWait + plays * 1000);
        QCOMPARE(started.count(), plays);
        p.player.reset();  // the file is complete once the pipeline is down
        QCOMPARE(p.ends->count(), 1);
        QCOMPARE(started.count(), plays);

        SF_INFO info{};
        SNDFILE* file = sf_open(out.toLocal8Bit().constData(), SFM_READ, &info);
        QVERIFY(file);
        sf_close(file);
        QVERIFY2(std::abs(info.frames - sf_count_t(plays) * 44100) <= 64, qPrintable(QString::number(info.frames)));
    }

    void rewindFlag_data()
    {
        QTest::addColumn<bool>("rewind");
        QTest::newRow("back to the start") << true;
        QTest::newRow("stays at the end") << false;
    }
    void rewindFlag()
    {
        QFETCH(bool, rewind);
        Player p;
        QVERIFY(soundfiles::writeToneWav(p.native(u"uno.wav"_s), 1.0));
        p.player->setAutoRewind(rewind);
        p.player->setFileName(Player::program(u"uno.wav"_s));
        QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), 1, EndWait);
        p.player->waitForWorker();
        QTest::qWait(100);
        if (rewind)
            QCOMPARE(p.player->positionMs(), 0);
        else
            QVERIFY2(p.player->positionMs() > 900, qPrintable(QString::number(p.player->positionMs())));
        QCOMPARE(p.player->atEnd(), !rewind);
        // Play again, as the repeat mode does at every end: the file plays from its start once more.
        QElapsedTimer clock;
        clock.start();
        QVERIFY(p.player->play());
        QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), 2, EndWait);
        QVERIFY2(clock.elapsed() >= 850, qPrintable(QString::number(clock.elapsed())));
    }

    void playPauseStop()
    {
        Player p;
        QVERIFY(soundfiles::writeToneWav(p.native(u"dos.wav"_s), 2.0));
        p.player->setFileName(Player::program(u"dos.wav"_s));
        QTRY_VERIFY_WITH_TIMEOUT(p.player->positionMs() > 300, EndWait);

        QVERIFY(p.player->pause());
        QCOMPARE(p.player->state(), GstMediaPlayer::State::Paused);
        p.player->waitForWorker();
        const qint64 held = p.player->positionMs();
        QTest::qWait(400);
        QVERIFY(std::abs(p.player->positionMs() - held) < 50);

        QVERIFY(p.player->play());
        QCOMPARE(p.player->state(), GstMediaPlayer::State::Playing);
        QTRY_VERIFY_WITH_TIMEOUT(p.player->positionMs() > held + 200, EndWait);

        QVERIFY(p.player->stop());
        QCOMPARE(p.player->state(), GstMediaPlayer::State::Stopped);
        p.player->waitForWorker();
        QCOMPARE(p.player->positionMs(), 0);
        QTest::qWait(300);
        QCOMPARE(p.ends->count(), 0);  // a stop is not an end of playback

        QElapsedTimer clock;
        clock.start();
        QVERIFY(p.player->play());
        QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), 1, EndWait);
        QVERIFY2(clock.elapsed() >= 1800, "a stopped file plays again from its start");
    }

    // The place a seek asks for is the place shown from then on: never the one the pipeline is leaving,
    // nor none while it gets there.
    void aSeekShowsItsPlaceAtOnce()
    {
        Player p;
        QVERIFY(soundfiles::writeToneWav(p.native(u"dos.wav"_s), 2.0));
        p.player->setFileName(Player::program(u"dos.wav"_s));
        QTRY_VERIFY_WITH_TIMEOUT(p.player->positionMs() > 300, EndWait);
        QVERIFY(p.player->pause());
        QVERIFY(p.player->seekMs(1500));
        QCOMPARE(p.player->positionMs(), 1500);
        p.player->waitForWorker();
        QTest::qWait(200);
        QVERIFY2(std::abs(p.player->positionMs() - 1500) < 100, qPrintable(QString::number(p.player->positionMs())));
        QVERIFY(p.player->play());
        QVERIFY(p.player->seekMs(100));
        QVERIFY(p.player->positionMs() < 400);
        QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), 1, EndWait);
    }

    // While playing, a seek to the end or past it ends the play then and there, as running out does,
    // whatever the pipeline is still settling: the end is never left to an end of stream that a resume
    // can lose.
    void seekToTheEndEndsThePlay_data()
    {
        QTest::addColumn<bool>("resuming");  // paused and played again just before the seek
        QTest::addColumn<qint64>("beyond");  // ms past the end
        QTest::addColumn<int>("plays");
        QTest::newRow("playing") << false << qint64(0) << 1;
        QTest::newRow("resuming") << true << qint64(0) << 1;
        QTest::newRow("playing, far past the end") << false << qint64(60000) << 1;
        QTest::newRow("playing twice: the next play starts") << false << qint64(0) << 2;
    }
    void seekToTheEndEndsThePlay()
    {
        QFETCH(bool, resuming);
        QFETCH(qint64, beyond);
        QFETCH(int, plays);
        Player p;
        QVERIFY(soundfiles::writeToneWav(p.native(u"dos.wav"_s), 2.0));
        p.player->setPlayCount(plays);
        p.player->setFileName(Player::program(u"dos.wav"_s));
        QTRY_VERIFY_WITH_TIMEOUT(p.player->positionMs() > 300, EndWait);
        const qint64 duration = p.player->durationMs();
        QVERIFY(duration > 1900);
        if (resuming) {
            QVERIFY(p.player->pause());
            QVERIFY(p.player->play());
        }

        QVERIFY(p.player->seekMs(duration + beyond));
        if (plays > 1) {
            QCOMPARE(p.player->state(), GstMediaPlayer::State::Playing);
            QCOMPARE(p.ends->count(), 0);
            QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), 1, EndWait);
            return;
        }
        QCOMPARE(p.player->state(), GstMediaPlayer::State::Stopped);
        QCOMPARE(p.ends->count(), 1);
        QCOMPARE(p.player->positionMs(), 0);
        // The next play is a whole one from the top.
        p.player->waitForWorker();
        QVERIFY(p.player->play());
        QTRY_VERIFY_WITH_TIMEOUT(p.player->positionMs() > 0, EndWait);
        QVERIFY2(p.player->positionMs() < duration / 2, qPrintable(QString::number(p.player->positionMs())));
        QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), 2, EndWait);
    }

    void badFileIsReportedOnceAndTheNextPlays_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");  // "-": no file at all
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<Failure>("orFailure");  // where GStreamer may stop at either of two steps
        const QByteArray mp3 = madeBytes([](const QString& path) { return soundfiles::writeToneMp3(path, 4.0); });
        QTest::newRow("missing") << "nada.mp3" << QByteArray("-") << Failure::Missing << Failure::Missing;
        QTest::newRow("text named .mp3") << "texto.mp3" << QByteArray("Esto no es musica, solo texto.\n").repeated(40)
                                         << Failure::NotAudio << Failure::NotAudio;
        QTest::newRow("MP3 cut before its first sound")
            << "cortado.mp3" << mp3.left(300) << Failure::Damaged << Failure::Damaged;
        QTest::newRow("MP3 cut in half") << "mitad.mp3" << mp3.left(mp3.size() / 2) << Failure::Damaged
                                         << Failure::Damaged;
        const QByteArray id3 = QByteArray("ID3\x03\x00\x00\x00\x00\x01\x00", 10) + QByteArray(128, '\0');
        QTest::newRow("MP3 cut in half behind an ID3 tag")
            << "etiqueta.mp3" << id3 + mp3.left(mp3.size() / 2) << Failure::Damaged << Failure::Damaged;
        const QByteArray wav = madeBytes([](const QString& path) { return soundfiles::writeToneWav(path, 4.0); });
        QTest::newRow("WAV cut in half") << "mitad.wav" << wav.left(wav.size() / 2) << Failure::Damaged
                                         << Failure::Damaged;
        const QByteArray wma = madeBytes([](const QString& path) { return soundfiles::writeToneWma(path, 4.0); });
        QTest::newRow("WMA cut in half") << "mitad.wma" << wma.left(wma.size() / 2) << Failure::Damaged
                                         << Failure::Damaged;
        QTest::newRow("empty WAV") << "vacio.wav" << QByteArray() << Failure::NotAudio << Failure::NotAudio;
        QTest::newRow("WAV header cut short") << "cabecera.wav" << QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16)
                                              << Failure::NotAudio << Failure::Damaged;
        const QByteArray silentWav = madeBytes([](const QString& path) { return soundfiles::writeToneWav(path, 0.0); });
        QTest::newRow("WAV without samples") << "sinmuestras.wav" << silentWav << Failure::NoSound << Failure::NoSound;
        QTest::newRow("on no drive") << "Q:\\otra.wav" << QByteArray("-") << Failure::NotOnADrive
                                     << Failure::NotOnADrive;
        QTest::newRow("folder named .wav")
            << "carpeta.wav" << QByteArray("<carpeta>") << Failure::Folder << Failure::Folder;
        // Nobody ever writes into it: opening it would wait for ever.
        QTest::newRow("pipe named .wav") << "tuberia.wav" << QByteArray("<tuberia>") << Failure::NotAFile
                                         << Failure::NotAFile;
    }
    void badFileIsReportedOnceAndTheNextPlays()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(Failure, failure);
        QFETCH(Failure, orFailure);
        Player p;
        if (content == "<carpeta>") {
            QVERIFY(QDir().mkpath(p.native(name)));
        } else if (content == "<tuberia>") {
            QCOMPARE(::mkfifo(QFile::encodeName(p.native(name)).constData(), 0600), 0);
        } else if (content != "-") {
            QFile f(p.native(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QVERIFY(soundfiles::writeToneWav(p.native(u"bueno.wav"_s), 0.3));
        QSignalSpy failed(p.player.get(), &GstMediaPlayer::failed);
        const QString path = name.contains(u':') ? name : Player::program(name);
        p.player->setFileName(path);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, EndWait);
        const Failure got = failed.first().at(1).value<Failure>();
        QVERIFY2(got == failure || got == orFailure, qPrintable(QString::number(int(got))));
        QTest::qWait(300);
        QCOMPARE(p.dialogs.messages.size(), 1);
        const FakeDialogs::Message& m = p.dialogs.messages.first();
        QCOMPARE(m.icon, Dialogs::Icon::Exclamation);
        QVERIFY2(m.prompt.contains(path), qPrintable(m.prompt));
        QVERIFY(m.prompt.contains(playerrules::failureReason(got).left(20)));
        QCOMPARE(p.ends->count(), 0);
        // Play again on the refused file does nothing and tells nothing more.
        QVERIFY(!p.player->play());
        QCOMPARE(p.dialogs.messages.size(), 1);

        p.player->setFileName(Player::program(u"bueno.wav"_s));
        QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), 1, EndWait);
        QCOMPARE(p.dialogs.messages.size(), 1);
    }

    // Every file opened gives back what its pipeline held: descriptors and memory stay flat over a session.
    void manyFilesLeaveNothingBehind()
    {
        Player p;
        QVERIFY(soundfiles::writeToneWav(p.native(u"corto.wav"_s), 0.2));
        const auto openOnce = [&p] {
            QSignalSpy sounding(p.player.get(), &GstMediaPlayer::firstBuffer);
            p.player->setFileName(Player::program(u"corto.wav"_s));
            return sounding.wait(EndWait) || sounding.count() > 0;
        };
        const auto settle = [&p] {
            p.player->waitForWorker();
            QCoreApplication::processEvents();
        };
        const auto descriptors = [] {
            return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
        };
        // The first files load the plugins and start GStreamer's own threads for good.
        for (int i = 0; i < 5; ++i)
            QVERIFY(openOnce());
        settle();
        const int before = descriptors();
        for (int i = 0; i < 200; ++i)
            QVERIFY(openOnce());
        settle();
        const int after = descriptors();
        QVERIFY2(after <= before + 2,
                 qPrintable(QStringLiteral("%1 descriptors before, %2 after").arg(before).arg(after)));
    }

    // Every MIDI file loads the whole soundfont, some 140 MB: the file before it must have let go of its copy
    // first, however fast the files follow each other, and a file of another kind or a broken one leaves
    // none behind.
    void midiFilesInARowHoldOneSoundfontAtATime()
    {
        Player p;
        QVERIFY(soundfiles::writeMidi(p.native(u"uno.mid"_s), 2, 150));
        QVERIFY(soundfiles::writeMidi(p.native(u"dos.mid"_s), 3, 150));
        QVERIFY(soundfiles::writeToneWav(p.native(u"tono.wav"_s), 0.3));
        {
            QFile broken(p.native(u"roto.mid"_s));
            QVERIFY(broken.open(QIODevice::WriteOnly));
            broken.write(QByteArray("MThd\0\0\0\6\0\0\0\1\1\xe0MTrk\0\0\xff\xff", 22) + QByteArray(600, '\x93'));
        }
        QSignalSpy sounding(p.player.get(), &GstMediaPlayer::firstBuffer);
        QSignalSpy failed(p.player.get(), &GstMediaPlayer::failed);
        const auto settle = [&p] {
            p.player->waitForWorker();
            QCoreApplication::processEvents();
        };
        const auto playToSound = [&](const QString& name) {
            const int before = sounding.count();
            p.player->setFileName(Player::program(name));
            QTRY_VERIFY_WITH_TIMEOUT(sounding.count() > before, EndWait);
            // The count sees the copy that sounds: nothing to compare with otherwise.
            QCOMPARE(gstmemory::synthsLoaded(), 1);
        };

        playToSound(u"uno.mid"_s);
        playToSound(u"dos.mid"_s);
        // Skipping through: each file replaced before its soundfont has even loaded.
        for (const QString& name : {u"uno.mid"_s, u"dos.mid"_s})
            p.player->setFileName(Player::program(name));
        playToSound(u"uno.mid"_s);
        QCOMPARE(gstmemory::mostSynthsLoaded(), 1);

        p.player->setFileName(Player::program(u"tono.wav"_s));
        QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), 1, EndWait);
        settle();
        QCOMPARE(gstmemory::synthsLoaded(), 0);

        p.player->setFileName(Player::program(u"roto.mid"_s));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, EndWait);
        settle();
        QCOMPARE(gstmemory::synthsLoaded(), 0);
        QCOMPARE(gstmemory::mostSynthsLoaded(), 1);
        QCOMPARE(sounding.count(), 4);
    }

    // Freeing a pipeline takes its elements and their threads down: the worker's business, even when the
    // window thread still has messages of that pipeline in hand, as it has when a file is replaced or fails.
    void replacedPipelinesAreFreedOnTheWorker()
    {
        Player p;
        // Long enough that every file is replaced while it plays, however slow the machine.
        QVERIFY(soundfiles::writeToneWav(p.native(u"tono.wav"_s), 5.0));
        QVERIFY(soundfiles::writeToneMp3(p.native(u"tono.mp3"_s), 5.0));
        {
            QFile text(p.native(u"texto.mp3"_s));
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write(QByteArray("Esto no es musica.\n").repeated(60));
        }
        QSignalSpy sounding(p.player.get(), &GstMediaPlayer::firstBuffer);
        QSignalSpy failed(p.player.get(), &GstMediaPlayer::failed);
        const int before = gstmemory::pipelinesFreedOnWindowThread();
        for (int round = 0; round < 4; ++round) {
            for (const QString& name : {u"tono.wav"_s, u"texto.mp3"_s, u"tono.mp3"_s}) {
                const int heard = sounding.count() + failed.count();
                p.player->setFileName(Player::program(name));
                QTRY_VERIFY_WITH_TIMEOUT(sounding.count() + failed.count() > heard, EndWait);
            }
        }
        // Every replaced pipeline is down and its messages handed over before the last file sounds.
        QCoreApplication::processEvents();
        p.player->waitForWorker();
        QCOMPARE(failed.count(), 4);
        QCOMPARE(p.ends->count(), 0);
        QCOMPARE(gstmemory::pipelinesFreedOnWindowThread(), before);
    }

    // An output that cannot be opened is the missing device; the next file, with a working output, plays.
    void outputThatCannotOpen()
    {
        Player p;
        QVERIFY(soundfiles::writeToneWav(p.native(u"bueno.wav"_s), 0.3));
        QSignalSpy failed(p.player.get(), &GstMediaPlayer::failed);
        openInto(p, u"bueno.wav"_s, QByteArray("filesink location=\"") + p.native(u"no/hay/carpeta"_s).toUtf8() + '"');
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, EndWait);
        QCOMPARE(failed.first().at(1).value<Failure>(), Failure::NoDevice);
        QCOMPARE(p.dialogs.messages.size(), 1);
        QVERIFY(p.dialogs.messages.first().prompt.contains(playerrules::failureReason(Failure::NoDevice)));
        p.player->setFileName(Player::program(u"bueno.wav"_s));
        QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), 1, EndWait);
        QCOMPARE(p.dialogs.messages.size(), 1);
    }

    // The levels that reach the output, measured on what the player writes into a WAV file.
    void levels_data()
    {
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("balance");
        QTest::addColumn<bool>("mute");
        QTest::addColumn<double>("leftDrop");  // dB below the unchanged level; 999: silent
        QTest::addColumn<double>("rightDrop");
        QTest::newRow("full level") << 0 << 0 << false << 0.0 << 0.0;
        QTest::newRow("volume -2000") << -2000 << 0 << false << 20.0 << 20.0;
        QTest::newRow("volume -600") << -600 << 0 << false << 6.0 << 6.0;
        QTest::newRow("below the range is -9000") << -20000 << 0 << false << 90.0 << 90.0;
        QTest::newRow("above the range is 0") << 500 << 0 << false << 0.0 << 0.0;
        QTest::newRow("balance -9640") << 0 << -9640 << false << 0.0 << 96.4;
        QTest::newRow("balance 9640") << 0 << 9640 << false << 96.4 << 0.0;
        QTest::newRow("balance -1000") << 0 << -1000 << false << 0.0 << 10.0;
        QTest::newRow("balance beyond the range") << 0 << 20000 << false << 96.4 << 0.0;
        QTest::newRow("volume and balance") << -1000 << 2000 << false << 30.0 << 10.0;
        QTest::newRow("mute") << 0 << 0 << true << 999.0 << 999.0;
    }
    void levels()
    {
        QFETCH(int, volume);
        QFETCH(int, balance);
        QFETCH(bool, mute);
        QFETCH(double, leftDrop);
        QFETCH(double, rightDrop);
        Player p;
        QVERIFY(soundfiles::writeToneWav(p.native(u"tono.wav"_s), 0.6, 2, 0, 1000.0, 0.5));
        const Levels source = measure(p.native(u"tono.wav"_s));
        const QString out = p.native(u"salida.wav"_s);
        p.player->setVolume(volume);
        p.player->setBalance(balance);
        p.player->setMute(mute);
        p.player->setAutoRewind(false);  // a rewind would flush the file writer and start it again
        openInto(p, u"tono.wav"_s, wavFileSink(out, "F32LE"));
        QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), 1, EndWait);
        p.player.reset();  // the file is complete once the pipeline is down

        const Levels got = measure(out);
        const auto check = [](double sourceDb, double gotDb, double drop) {
            if (drop >= 999)
                return gotDb < -120;
            const double tolerance = drop > 60 ? 1.0 : 0.1;
            return std::abs((sourceDb - gotDb) - drop) <= tolerance;
        };
        QVERIFY2(check(source.left, got.left, leftDrop),
                 qPrintable(QStringLiteral("left %1 -> %2").arg(source.left).arg(got.left)));
        QVERIFY2(check(source.right, got.right, rightDrop),
                 qPrintable(QStringLiteral("right %1 -> %2").arg(source.right).arg(got.right)));
    }

    // The on-screen controls, driven by mouse and keys, and following changes made elsewhere.
    void controls()
    {
        Player p;
        QVERIFY(soundfiles::writeToneWav(p.native(u"largo.wav"_s), 4.0));
        auto* controls = qobject_cast<PlayerControls*>(p.player->controls());
        QVERIFY(controls);
        controls->show();
        QVERIFY(QTest::qWaitForWindowExposed(controls));
        QToolButton* playPause = controls->playPauseButton();
        QCOMPARE(playPause->isEnabled(), false);  // nothing to play yet
        QVERIFY(!playPause->icon().pixmap(16).isNull());
        QVERIFY(!controls->stopButton()->icon().pixmap(16).isNull());

        p.player->setFileName(Player::program(u"largo.wav"_s));
        QTRY_COMPARE_WITH_TIMEOUT(playPause->accessibleName(), QStringLiteral("Pausa"), EndWait);
        QTRY_VERIFY_WITH_TIMEOUT(controls->positionSlider()->maximum() > 3900, EndWait);
        QTRY_VERIFY_WITH_TIMEOUT(controls->timeLabel()->text().startsWith(QStringLiteral("0:01 / 0:04")), EndWait);

        QTest::mouseClick(playPause, Qt::LeftButton);
        QCOMPARE(p.player->state(), GstMediaPlayer::State::Paused);
        QCOMPARE(playPause->accessibleName(), QStringLiteral("Reproducir"));

        // End key on the slider: to the last moment of the file.
        controls->positionSlider()->setFocus();
        QTest::keyClick(controls->positionSlider(), Qt::Key_End);
        p.player->waitForWorker();
        QTRY_VERIFY_WITH_TIMEOUT(p.player->positionMs() > 3500, EndWait);

        // A change from elsewhere shows too.
        p.player->play();
        QCOMPARE(playPause->accessibleName(), QStringLiteral("Pausa"));
        QTRY_COMPARE_WITH_TIMEOUT(p.ends->count(), 1, EndWait);
        QCOMPARE(playPause->accessibleName(), QStringLiteral("Reproducir"));
        QCOMPARE(controls->positionSlider()->value(), 0);  // rewound

        playPause->setFocus();
        QTest::keyClick(playPause, Qt::Key_Space);
        QCOMPARE(p.player->state(), GstMediaPlayer::State::Playing);
        // Started over from the top: the place shown never goes back to the end of the last play,
        // however late the pipeline itself starts over.
        QVERIFY(controls->positionSlider()->value() < 500);
        QVERIFY(controls->timeLabel()->text().startsWith(QStringLiteral("0:00 / ")));
        QTRY_VERIFY_WITH_TIMEOUT(p.player->positionMs() > 500, EndWait);
        QTest::mouseClick(controls->stopButton(), Qt::LeftButton);
        QCOMPARE(p.player->state(), GstMediaPlayer::State::Stopped);
        QCOMPARE(playPause->accessibleName(), QStringLiteral("Reproducir"));
        QCOMPARE(controls->stopButton()->isEnabled(), false);

        // The longest time text fits its box.
        QLabel* time = controls->timeLabel();
        const QString longest =
            playerrules::clockText(36000000 - 1000) + QStringLiteral(" / ") + playerrules::clockText(36000000 - 1000);
        const QList<ClippedText> clipped = clippedText(time, longest);
        QVERIFY2(clipped.isEmpty(), qPrintable(describe(clipped)));
        QVERIFY(controls->geometry().width() <= 209 && controls->geometry().height() <= 46);
    }

    // What each kind of pipeline error tells the user; the real pipelines above meet only some of them.
    void errorsMeanToTheUser_data()
    {
        QTest::addColumn<int>("domain");  // 0 resource, 1 stream, 2 core, 3 none
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("fromOutput");
        QTest::addColumn<QString>("missing");
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("detail");
        QTest::newRow("not found") << 0 << int(GST_RESOURCE_ERROR_NOT_FOUND) << false << "" << Failure::Missing
                                   << "mensaje";
        QTest::newRow("cannot open") << 0 << int(GST_RESOURCE_ERROR_OPEN_READ) << false << "" << Failure::Unreadable
                                     << "mensaje";
        QTest::newRow("cannot read") << 0 << int(GST_RESOURCE_ERROR_READ) << false << "" << Failure::Unreadable
                                     << "mensaje";
        QTest::newRow("other resource") << 0 << int(GST_RESOURCE_ERROR_NO_SPACE_LEFT) << false << "" << Failure::Other
                                        << "mensaje";
        QTest::newRow("device, whatever it says")
            << 0 << int(GST_RESOURCE_ERROR_NOT_FOUND) << true << "" << Failure::NoDevice << "mensaje";
        QTest::newRow("unknown type") << 1 << int(GST_STREAM_ERROR_TYPE_NOT_FOUND) << false << "" << Failure::NotAudio
                                      << "mensaje";
        QTest::newRow("wrong type") << 1 << int(GST_STREAM_ERROR_WRONG_TYPE) << false << "" << Failure::NotAudio
                                    << "mensaje";
        QTest::newRow("no codec, named") << 1 << int(GST_STREAM_ERROR_CODEC_NOT_FOUND) << false << "WMA"
                                         << Failure::NoDecoder << "WMA";
        QTest::newRow("no codec, unnamed")
            << 1 << int(GST_STREAM_ERROR_CODEC_NOT_FOUND) << false << "" << Failure::NotAudio << "";
        QTest::newRow("decode") << 1 << int(GST_STREAM_ERROR_DECODE) << false << "" << Failure::Damaged << "mensaje";
        QTest::newRow("demux") << 1 << int(GST_STREAM_ERROR_DEMUX) << false << "" << Failure::Damaged << "mensaje";
        QTest::newRow("format") << 1 << int(GST_STREAM_ERROR_FORMAT) << false << "" << Failure::Damaged << "mensaje";
        QTest::newRow("missing plugin") << 2 << int(GST_CORE_ERROR_MISSING_PLUGIN) << false << "MIDI"
                                        << Failure::NoDecoder << "MIDI";
        QTest::newRow("other core") << 2 << int(GST_CORE_ERROR_NEGOTIATION) << false << "" << Failure::Other
                                    << "mensaje";
        QTest::newRow("no error at all") << 3 << 0 << false << "" << Failure::Other << "";
    }
    void errorsMeanToTheUser()
    {
        QFETCH(int, domain);
        QFETCH(int, code);
        QFETCH(bool, fromOutput);
        QFETCH(QString, missing);
        QFETCH(Failure, failure);
        QFETCH(QString, detail);
        const GQuark domains[] = {GST_RESOURCE_ERROR, GST_STREAM_ERROR, GST_CORE_ERROR};
        GError* error = domain < 3 ? g_error_new(domains[domain], code, "mensaje") : nullptr;
        const gsterrors::Classified classified = gsterrors::classify(error, fromOutput, missing);
        if (error)
            g_error_free(error);
        QCOMPARE(classified.failure, failure);
        QCOMPARE(classified.detail, detail);
    }
};

QTEST_MAIN(TestGstPlayer)
#include "tst_gstplayer.moc"
