// Player start-up benchmark, run by hand:
//   TRAVOLEN_AUDIO_SINK="fakesink sync=true" build/bench/player/bench_player [runs]
// For each of WAV, MP3 and MIDI: the time from setFileName (which starts playback) to the first
// buffer reaching the output, median and worst of the runs; and the longest gap between two turns
// of the event loop while the files load and start (the target is under 30 ms).
#include "platform/dialogs.h"
#include "player/gstmediaplayer.h"
#include "soundfiles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

class PrintingDialogs : public Dialogs {
public:
    void message(Icon, const QString& prompt, const QString&) override
    {
        std::fprintf(stderr, "mensaje: %s\n", qPrintable(prompt));
    }
    void beep() override {}
    void showModal(QWidget*) override {}
};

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

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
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

    PrintingDialogs dialogs;
    std::unique_ptr<GstMediaPlayer> player(GstMediaPlayer::create(&dialogs, [](const QString& p) { return p; }));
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

    StallMeter stalls;
    std::printf("%-5s %10s %10s   (ms, %d runs)\n", "file", "median", "worst", runs);
    for (const auto& [label, path] : {std::pair{"WAV", wav}, std::pair{"MP3", mp3}, std::pair{"MIDI", mid}}) {
        std::vector<double> times;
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
            loop.exec();
            QObject::disconnect(c);
            if (!got) {
                std::fprintf(stderr, "%s: no sound within 20 s\n", label);
                return 1;
            }
            times.push_back(clock.nsecsElapsed() / 1e6);
            player->stop();
        }
        std::sort(times.begin(), times.end());
        std::printf("%-5s %10.1f %10.1f\n", label, times[times.size() / 2], times.back());
    }
    std::printf("longest event-loop stall: %.1f ms (target < 30)\n", stalls.longestMs());
    player.reset();
    return 0;
}
