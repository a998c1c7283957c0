// Player start-up benchmark, run by hand:
//   TRAVOLEN_AUDIO_SINK="fakesink sync=true" build/bench/player/bench_player [runs]
// or, to listen to one file through the component at a given volume and balance (then it exits):
//   build/bench/player/bench_player tocar FILE [VOLUME] [BALANCE] [PLAY COUNT]
// or, for what a long session keeps: N files opened, each heard to its first sound, paused, played and
// stopped; open descriptors and resident memory after the first 20 and at the end:
//   build/bench/player/bench_player ciclos [N]
// or, on the system's default output as users get it (a sound server of its own with a silent output
// whose monitor is recorded; TRAVOLEN_AUDIO_SINK is ignored), the time from each way of asking for a
// play to its first recorded sound, and the silence between two plays of a repeat, median of N:
//   build/bench/player/bench_player latencia [N]
// or, for a long mixed session as a user makes it: N files (500 by default) of every kind the player takes,
// WAV, MP3, WMA, MIDI and broken ones, handed over one by one and each heard for a moment, on a silent
// output unless TRAVOLEN_AUDIO_SINK names another; resident memory, what the allocator holds, open
// descriptors and threads, after every 50 files and once the last file is closed:
//   build/bench/player/bench_player mezcla [N]
// For each of WAV, MP3 and MIDI: the time from setFileName (which starts playback) to the first
// buffer reaching the output, median and worst of the runs; and the longest gap between two turns
// of the event loop while the files load and start (the target is under 30 ms).

// GStreamer first: its headers must not see Qt's keyword macros.
#include <gst/gst.h>

#include "player/gstmediaplayer.h"
#include "player/gstmemory.h"
#include "player/playerrules.h"
#include "soundfiles.h"
#include "soundserver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <malloc.h>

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

// A small file of each kind the player takes, and broken ones of each kind, made in dir. The session plays
// them in a fixed round, so every run hands over the same files in the same order.
QStringList mixedRound(const QTemporaryDir& dir)
{
    const auto path = [&dir](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    const auto write = [](const QString& file, const QByteArray& bytes) {
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    };
    const auto head = [](const QString& file, qint64 bytes) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.read(bytes) : QByteArray();
    };
    QStringList round;
    if (!soundfiles::writeToneWav(path("tono.wav"), 2.0) || !soundfiles::writeToneMp3(path("tono.mp3"), 2.0)
        || !soundfiles::writeMidi(path("notas.mid"), 8))
        return {};
    const bool wma = soundfiles::writeToneWma(path("tono.wma"), 2.0);
    if (!wma)
        std::fprintf(stderr, "aviso: no hay codificador WMA; la ronda va sin WMA\n");
    QByteArray noise(8192, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    const QByteArray mp3 = head(path("tono.mp3"), 1 << 20);
    if (!write(path("ruido.mp3"), noise) || !write(path("vacio.wav"), {})
        || !write(path("cortado.mp3"), mp3.left(mp3.size() / 3))
        || !write(path("roto.mid"), QByteArray("MThd\0\0\0\6\0\0\0\1\1\xe0MTrk\0\0\xff\xff", 22) + noise)
        || !write(path("texto.wav"), QByteArray("esto no es sonido\n").repeated(64)))
        return {};
    const QStringList broken{path("ruido.mp3"), path("vacio.wav"), path("cortado.mp3"), path("roto.mid"),
                             path("texto.wav")};
    for (const QString& bad : broken) {
        round << path("tono.wav") << path("tono.mp3") << path("notas.mid");
        if (wma)
            round << path("tono.wma");
        round << bad;
    }
    if (wma && write(path("roto.wma"), head(path("tono.wma"), 3000)))
        round << path("roto.wma");
    return round;
}

struct HeapFigures {
    double inUse;   // MiB handed out by malloc
    double free;    // MiB malloc holds free, in all its arenas
    double mapped;  // MiB of blocks malloc maps on their own
    int arenas;
};

HeapFigures heapFigures()
{
    const struct mallinfo2 info = mallinfo2();
    HeapFigures figures{info.uordblks / 1048576.0, info.fordblks / 1048576.0, info.hblkhd / 1048576.0, 0};
    char* text = nullptr;
    size_t size = 0;
    if (FILE* out = open_memstream(&text, &size)) {
        malloc_info(0, out);
        std::fclose(out);
        figures.arenas = int(QByteArray(text, qsizetype(size)).count("<heap nr="));
        std::free(text);
    }
    return figures;
}

// A figure of /proc/self/status, the first number after its name.
double statusFigure(const char* name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble();
    return -1;
}

double lockedMiB()
{
    return statusFigure("VmLck") / 1024.0;
}

// "bloqueada": the MIDI synthesiser locks its soundfont in memory where the process may lock that much, so
// this shows the copies loaded; elsewhere it stays at 0.
void printMemory(const char* label)
{
    const HeapFigures heap = heapFigures();
    std::printf("%-16s residente %6.1f MiB | malloc: en uso %6.1f, libre retenido %6.1f, mapeado %6.1f MiB, "
                "%2d arenas | bloqueada %6.1f MiB | %3d descriptores, %3d hilos\n",
                label, residentMiB(), heap.inUse, heap.free, heap.mapped, heap.arenas, lockedMiB(), openDescriptors(),
                int(statusFigure("Threads")));
    std::fflush(stdout);
}

int mixed(int count)
{
    if (qEnvironmentVariableIsEmpty("TRAVOLEN_AUDIO_SINK"))
        qputenv("TRAVOLEN_AUDIO_SINK", "fakesink sync=true");
    QTemporaryDir dir;
    const QStringList round = mixedRound(dir);
    if (round.isEmpty()) {
        std::fprintf(stderr, "no se pudieron crear los archivos de prueba\n");
        return 1;
    }
    printMemory("inicio");
    std::unique_ptr<GstMediaPlayer> player = makePlayer();
    int heard = 0;
    int failures = 0;
    int silent = 0;
    QEventLoop loop;
    QObject::connect(player.get(), &GstMediaPlayer::firstBuffer, &loop, [&] {
        ++heard;
        // A moment of sound before the next file is handed over, as a user skipping through would.
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
    });
    QObject::connect(player.get(), &MediaPlayerComponent::failed, &loop, [&] {
        ++failures;
        loop.quit();
    });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, [&] {
        ++silent;
        loop.quit();
    });
    for (int i = 0; i < count; ++i) {
        if (player->setFileName(round.at(i % round.size())))
            player->play();
        giveUp.start(10000);
        loop.exec();
        giveUp.stop();
        if ((i + 1) % 50 == 0) {
            player->waitForWorker();
            QCoreApplication::processEvents();
            printMemory(qPrintable(QStringLiteral("%1 archivos").arg(i + 1)));
        }
    }
    player->stop();
    player->waitForWorker();
    QCoreApplication::processEvents();
    printMemory("último parado");
    player.reset();
    QCoreApplication::processEvents();
    printMemory("último cerrado");
    std::printf("%d archivos (ronda de %lld): %d con sonido, %d fallidos con su mensaje, %d sin respuesta en 10 s; "
                "sintetizadores MIDI con su fuente de sonidos a la vez: como mucho %d\n",
                count, qsizetype(round.size()), heard, failures, silent, gstmemory::mostSynthsLoaded());
    return silent == 0 ? 0 : 1;
}

}  // namespace

namespace {

// The recording of the default output, placed on the wall clock. Its frames come in stretches at the
// output's pace, each as the output starts to play it, never before: the smallest lead of a stretch's
// arrival over its first frame's own time puts frame 0 on the clock.
class Ear : public QObject {
public:
    explicit Ear(soundserver::Recorder& recorder)
        : m_rec(recorder)
    {
        m_clock.start();
        m_poll.setInterval(2);
        connect(&m_poll, &QTimer::timeout, this, [this] { listen(); });
        m_poll.start();
    }
    double nowMs() const { return m_clock.nsecsElapsed() / 1e6; }
    qint64 frameAt(double ms) const { return std::max<qint64>(0, qint64((ms - m_originMs) * Rate / 1000)); }
    double msOf(qint64 frame) const { return m_originMs + frame * 1000.0 / Rate; }
    // The first loud 10 ms from a frame on, or -1.
    qint64 firstLoudFrom(qint64 from)
    {
        const QByteArray& data = m_rec.samples();
        for (qint64 w = from / Window; (w + 1) * Window <= data.size() / 4; ++w)
            if (loud(data, w))
                return w * Window;
        return -1;
    }
    // The recording ends in at least this much silence.
    bool silentFor(double ms)
    {
        const QByteArray& data = m_rec.samples();
        const qint64 windows = data.size() / 4 / Window;
        const qint64 need = qint64(ms * Rate / 1000 / Window);
        if (windows < need)
            return false;
        for (qint64 w = windows - need; w < windows; ++w)
            if (loud(data, w))
                return false;
        return true;
    }
    // The silences inside the sounding stretch from a frame on, in ms.
    std::vector<double> gapsFrom(qint64 from)
    {
        const QByteArray& data = m_rec.samples();
        std::vector<double> gaps;
        qint64 run = -1;
        for (qint64 w = from / Window; (w + 1) * Window <= data.size() / 4; ++w) {
            if (!loud(data, w)) {
                if (run >= 0)
                    ++run;
                continue;
            }
            if (run > 0)
                gaps.push_back(run * Window * 1000.0 / Rate);
            run = 0;
        }
        return gaps;
    }
    bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > timeoutMs)
                return false;
            QEventLoop loop;
            QTimer::singleShot(2, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return true;
    }

private:
    static constexpr int Rate = soundserver::Recorder::Rate;
    static constexpr int Window = 441;
    static bool loud(const QByteArray& data, qint64 w)
    {
        const auto* s = reinterpret_cast<const qint16*>(data.constData());
        double energy = 0;
        for (qint64 f = w * Window; f < (w + 1) * Window; ++f)
            energy += double(s[f * 2]) * s[f * 2];
        return std::sqrt(energy / Window) > 100;
    }
    void listen()
    {
        // The output hands over each stretch it plays as it starts playing it: the first frame of what
        // came in is the one playing now.
        const qint64 frames = m_rec.frames();
        if (frames > m_lastFrames) {
            m_originMs = std::min(m_originMs, nowMs() - m_lastFrames * 1000.0 / Rate);
            m_lastFrames = frames;
        }
    }
    soundserver::Recorder& m_rec;
    QElapsedTimer m_clock;
    QTimer m_poll;
    qint64 m_lastFrames = 0;
    double m_originMs = std::numeric_limits<double>::max();
};

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int latency(int runs)
{
    qunsetenv("TRAVOLEN_AUDIO_SINK");
    soundserver::Server server;
    if (!server.running()) {
        std::fprintf(stderr, "servidor de sonido: %s\n", qPrintable(server.error()));
        return 1;
    }
    soundserver::Recorder recorder(server);
    if (!recorder.start()) {
        std::fprintf(stderr, "no se puede grabar la salida\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString longTone = dir.filePath(QStringLiteral("largo.wav"));
    const QString shortTone = dir.filePath(QStringLiteral("corto.wav"));
    const QString second = dir.filePath(QStringLiteral("segundo.wav"));
    if (!soundfiles::writeBeepWav(longTone, 30.0, 0.0) || !soundfiles::writeBeepWav(shortTone, 0.5, 0.0)
        || !soundfiles::writeBeepWav(second, 1.0, 0.0))
        return 1;
    std::unique_ptr<GstMediaPlayer> player(GstMediaPlayer::create([](const QString& p) { return p; }, QByteArray()));
    Ear ear(recorder);
    int ends = 0;
    QObject::connect(player.get(), &MediaPlayerComponent::endOfStream, player.get(), [&ends] { ++ends; });
    bool ok = true;
    // From the request on, the first sound recorded after it.
    const auto heardAfter = [&](const std::function<void()>& request) {
        const double asked = ear.nowMs();
        request();
        qint64 onset = -1;
        if (!ear.waitFor([&] { return (onset = ear.firstLoudFrom(ear.frameAt(asked))) >= 0; })) {
            ok = false;
            return -1.0;
        }
        return ear.msOf(onset) - asked;
    };
    const auto quiet = [&] { ok = ear.waitFor([&] { return ear.silentFor(300); }) && ok; };
    const auto sounding = [&](double ms) {
        const qint64 from = ear.frameAt(ear.nowMs());
        ok = ear.waitFor([&] {
            const qint64 onset = ear.firstLoudFrom(from);
            return onset >= 0 && ear.firstLoudFrom(from) >= 0 && !ear.silentFor(10)
                   && recorder.frames() - onset >= qint64(ms * soundserver::Recorder::Rate / 1000);
        }) && ok;
    };

    std::vector<double> first, afterStop, afterEnd, configuration;
    for (int i = 0; i < runs && ok; ++i) {
        quiet();
        first.push_back(heardAfter([&] { player->setFileName(i % 2 ? longTone : second); }));
        sounding(200);
        player->stop();
        quiet();
        afterStop.push_back(heardAfter([&] { player->play(); }));
        sounding(200);
        player->stop();
        quiet();
        // The configuration window's test buttons call the same stop and play, after its own stop.
        configuration.push_back(heardAfter([&] { player->play(); }));
        player->setFileName(shortTone);
        const int endsBefore = ends;
        ok = ear.waitFor([&] { return ends > endsBefore; }) && ok;
        quiet();
        afterEnd.push_back(heardAfter([&] { player->play(); }));
        ok = ear.waitFor([&] { return ends > endsBefore + 1; }) && ok;
    }

    // "Repetir" as the main window sets it: the player is told every end is followed by the next play,
    // and every end still asks for it, as the window does.
    std::vector<double> repeatGaps, countGaps;
    if (ok) {
        quiet();
        player->setRepeatAtEnd(true);
        auto repeat =
            QObject::connect(player.get(), &MediaPlayerComponent::endOfStream, player.get(), [&] { player->play(); });
        const int endsBefore = ends;
        const qint64 from = ear.frameAt(ear.nowMs());
        player->setFileName(second);
        ok = ear.waitFor([&] { return ends >= endsBefore + runs; }, 20000 + runs * 3000);
        QObject::disconnect(repeat);
        player->setRepeatAtEnd(false);
        player->stop();
        quiet();
        repeatGaps = ear.gapsFrom(ear.firstLoudFrom(from));
        // The play count, for comparison: the file is queued again as it runs out.
        const qint64 countFrom = ear.frameAt(ear.nowMs());
        player->setPlayCount(runs + 1);
        const int countEnds = ends;
        player->setFileName(second);
        ok = ear.waitFor([&] { return ends > countEnds; }, 20000 + runs * 3000) && ok;
        quiet();
        countGaps = ear.gapsFrom(ear.firstLoudFrom(countFrom));
    }
    if (!ok) {
        std::fprintf(stderr, "algo no sonó a tiempo\n");
        return 1;
    }
    const auto show = [](const char* what, const std::vector<double>& ms) {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        // No silence at all between plays reads as none.
        if (sorted.empty())
            sorted.push_back(0);
        std::printf("%-38s %8.1f %8.1f %8.1f  (%zu)\n", what, median(sorted), sorted.front(), sorted.back(), ms.size());
    };
    std::printf("salida del sistema (servidor propio, salida nula grabada), ms: mediana, mínimo, máximo (n)\n");
    show("primera reproducción -> sonido", first);
    show("reproducir tras detener -> sonido", afterStop);
    show("reproducir tras el final -> sonido", afterEnd);
    show("configuración: reproducir tras detener", configuration);
    show("\"Repetir\": silencio entre dos", repeatGaps);
    show("contador: silencio entre dos", countGaps);
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "latencia")
        return latency(argc > 2 ? std::max(1, atoi(argv[2])) : 20);
    if (argc > 1 && QByteArray(argv[1]) == "ciclos")
        return cycles(argc > 2 ? std::max(21, atoi(argv[2])) : 500);
    if (argc > 1 && QByteArray(argv[1]) == "mezcla")
        return mixed(argc > 2 ? std::max(1, atoi(argv[2])) : 500);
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
