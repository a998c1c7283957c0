// Player start-up benchmark, run by hand:
//   TRAVOLEN_AUDIO_SINK="fakesink sync=true" build/bench/player/bench_player [runs]
// or, to listen to one file through the component at a given volume and balance (then it exits):
//   build/bench/player/bench_player tocar FILE [VOLUME] [BALANCE] [PLAY COUNT]
// or, for what a long session keeps: N files opened, each heard to its first sound, paused, played and
// stopped; open descriptors and resident memory after the first 20 and at the end:
//   build/bench/player/bench_player ciclos [N]
// For each of WAV, MP3 and MIDI: the time from setFileName (which starts playback) to the first
// buffer reaching the output, median and worst of the runs; and the longest gap between two turns
// of the event loop while the files load and start (the target is under 30 ms).
#include "player/gstmediaplayer.h"
#include "player/playerrules.h"
#include "soundfiles.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

// The player on the output TRAVOLEN_AUDIO_SINK names, saying on the terminal why a file cannot play.
std::unique_ptr<GstMediaPlayer> makePlayer()
{
    std::unique_ptr<GstMediaPlayer> player(
        GstMediaPlayer::create([](const QString& p) { return p; }, qgetenv("TRAVOLEN_AUDIO_SINK")));
    QObject::connect(player.get(), &MediaPlayerComponent::failed, player.get(),
                     [](const QString& file, PlayerFailure failure, const QString& detail) {
                         std::fprintf(stderr, "mensaje: %s\n",
                                      qPrintable(playerrules::failureMessage(file, failure, detail)));
                     });
    return player;
}

// Measures the longest wait between two turns of the event loop, by a zero-interval timer.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0)
                m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    double longestMs() const { return m_longest / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    qint64 m_longest = 0;
};

}  // namespace

int playOne(const QString& file, qint32 volume, qint32 balance, qint32 count)
{
    std::unique_ptr<GstMediaPlayer> player = makePlayer();
    if (!player)
        return 1;
    player->setVolume(volume);
    player->setBalance(balance);
    player->setPlayCount(count);
    int code = 0;
    // The output device still holds a moment of sound when the end is announced: let it play out.
    QObject::connect(player.get(), &MediaPlayerComponent::endOfStream, qApp,
                     [] { QTimer::singleShot(500, qApp, [] { QCoreApplication::exit(0); }); });
    QObject::connect(player.get(), &GstMediaPlayer::failed, qApp, [&code] {
        code = 1;
        QCoreApplication::exit(1);
    });
    player->setFileName(QFileInfo(file).absoluteFilePath());
    QCoreApplication::exec();
    return code;
}

namespace {

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

int cycles(int count)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("ciclo.wav"));
    const QString mp3 = dir.filePath(QStringLiteral("ciclo.mp3"));
    if (!soundfiles::writeToneWav(wav, 1.0) || !soundfiles::writeToneMp3(mp3, 1.0))
        return 1;
    std::unique_ptr<GstMediaPlayer> player = makePlayer();
    if (!player)
        return 1;
    int heard = 0;
    QEventLoop loop;
    QObject::connect(player.get(), &GstMediaPlayer::firstBuffer, &loop, [&] {
        ++heard;
        loop.quit();
    });
    const auto settle = [&] {
        player->waitForWorker();
        QCoreApplication::processEvents();
    };
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
    int fdStart = 0;
    double rssStart = 0;
    for (int i = 0; i < count; ++i) {
        player->setFileName(i % 2 ? mp3 : wav);
        giveUp.start(10000);
        loop.exec();
        player->pause();
        player->play();
        player->stop();
        if (i == 19) {
            settle();
            fdStart = openDescriptors();
            rssStart = residentMiB();
        }
    }
    settle();
    std::printf("%d archivos abiertos (WAV y MP3 alternos), %d con sonido: descriptores %d -> %d, "
                "memoria residente %.1f -> %.1f MiB (desde el archivo 20)\n",
                count, heard, fdStart, openDescriptors(), rssStart, residentMiB());
    return heard == count ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "ciclos")
        return cycles(argc > 2 ? std::max(21, atoi(argv[2])) : 500);
    if (argc > 2 && QByteArray(argv[1]) == "tocar")
        return playOne(QString::fromLocal8Bit(argv[2]), argc > 3 ? atoi(argv[3]) : 0, argc > 4 ? atoi(argv[4]) : 0,
                       argc > 5 ? atoi(argv[5]) : 1);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    if (qEnvironmentVariableIsEmpty("TRAVOLEN_AUDIO_SINK"))
        std::fprintf(stderr, "aviso: TRAVOLEN_AUDIO_SINK vacía, se usa la salida de sonido del sistema\n");

    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("tono.wav"));
    const QString mp3 = dir.filePath(QStringLiteral("tono.mp3"));
    const QString mid = dir.filePath(QStringLiteral("notas.mid"));
    if (!soundfiles::writeToneWav(wav, 3.0) || !soundfiles::writeToneMp3(mp3, 3.0) || !soundfiles::writeMidi(mid, 12)) {
        std::fprintf(stderr, "no se pudieron crear los archivos de prueba\n");
        return 1;
    }

    std::unique_ptr<GstMediaPlayer> player = makePlayer();
    if (!player) {
        std::fprintf(stderr, "GStreamer no arranca\n");
        return 1;
    }

    // One warm-up play, so the plugin registry and the decoders' libraries are loaded.
    {
        QEventLoop loop;
        QObject::connect(player.get(), &GstMediaPlayer::firstBuffer, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        player->setFileName(wav);
        loop.exec();
        player->stop();
    }

    // The same meter with the player idle: what the machine's own load costs the event loop.
    double idleStall = 0;
    {
        StallMeter idle;
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
        idleStall = idle.longestMs();
    }
    double longestCall = 0;  // the user-interface thread's own share: setFileName and play
    std::printf("%-5s %10s %10s %10s   (ms, %d runs; stall: longest event-loop gap, target < 30)\n", "file", "median",
                "worst", "stall", runs);
    for (const auto& [label, path] : {std::pair{"WAV", wav}, std::pair{"MP3", mp3}, std::pair{"MIDI", mid}}) {
        std::vector<double> times;
        StallMeter stalls;
        for (int i = 0; i < runs; ++i) {
            QEventLoop loop;
            QElapsedTimer clock;
            bool got = false;
            auto c = QObject::connect(player.get(), &GstMediaPlayer::firstBuffer, &loop, [&] {
                got = true;
                loop.quit();
            });
            QTimer::singleShot(20000, &loop, &QEventLoop::quit);
            clock.start();
            player->setFileName(path);
            player->play();
            longestCall = std::max(longestCall, clock.nsecsElapsed() / 1e6);
            loop.exec();
            QObject::disconnect(c);
            if (!got) {
                std::fprintf(stderr, "%s: no sound within 20 s\n", label);
                return 1;
            }
            times.push_back(clock.nsecsElapsed() / 1e6);
            player->stop();
        }
        if (qEnvironmentVariableIsSet("BENCH_VERBOSE")) {
            for (double t : times)
                std::printf(" %.0f", t);
            std::printf("\n");
        }
        std::sort(times.begin(), times.end());
        std::printf("%-5s %10.1f %10.1f %10.1f\n", label, times[times.size() / 2], times.back(), stalls.longestMs());
    }
    std::printf("longest event-loop stall with the player idle: %.1f ms\n", idleStall);
    std::printf("longest setFileName + play call: %.1f ms\n", longestCall);
    player.reset();
    return 0;
}
