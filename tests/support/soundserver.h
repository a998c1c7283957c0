#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

// The sound output a user's desktop has, for tests: a PulseAudio server of the test's own with one
// silent (null) output, which becomes this process's default output, and a recording of what that
// output plays, taken from its monitor.
namespace soundserver {

// Starts the server and points this process at it (PULSE_SERVER). Stops it when destroyed.
class Server {
public:
    Server();
    ~Server();
    bool running() const;
    QString error() const { return m_error; }
    QString monitor() const;  // the source that repeats what the output plays

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_error;
};

// Points this process at a sound server that is not there: no output device at all.
void useNoServer();

// What a stretch of recording holds: 16-bit stereo at 44.1 kHz.
struct Heard {
    struct Sound {
        qint64 start = 0;  // in frames from the start of the recording
        qint64 end = 0;
        double frequency = 0;   // dominant, from its zero crossings while it sounds
        qint64 longestGap = 0;  // the longest silence inside it, in frames (shorter than what parts two sounds)
    };
    QVector<Sound> sounds;  // apart from each other by at least 200 ms of silence
    double leftDb = -200;   // level of each channel over the stretches that sound
    double rightDb = -200;
    qint64 frames = 0;
    qint64 lastLoudEnd = 0;  // where the last loud stretch ends, however short: a click after the end too
    // Frames of silence at the end of the recording.
    qint64 silentTail() const { return sounds.isEmpty() ? frames : frames - sounds.last().end; }
    // Frames of sound in the last stretch, when it is still sounding at the end.
    qint64 soundingTail() const
    {
        return sounds.isEmpty() || sounds.last().end < frames - 441 ? 0 : sounds.last().end - sounds.last().start;
    }
    QString describe() const;
};

Heard analyse(const QByteArray& samples);

// Records the server's monitor from the moment it is started.
class Recorder {
public:
    explicit Recorder(const Server& server);
    ~Recorder();
    bool start();  // true once the first samples have come in
    Heard heard();
    qint64 frames();
    const QByteArray& samples();  // everything recorded so far, 16-bit stereo
    static constexpr int Rate = 44100;

private:
    QString m_source;
    QProcess m_parec;
    QByteArray m_data;
};

}  // namespace soundserver
