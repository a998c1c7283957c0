/*
 * Builds the inputs the tests need, a WAV tone or a file that is no WAV, and runs the program as a
 * child process, blocking until it ends. The run comes back as one value: exit status, raw output,
 * decoded error text and the output parsed as JSON lines, which a test looks up by source name.
 */
#pragma once

// What the tests of travolen-lote share: the sounds they compress and a run of the program.
#include "mp3read.h"
#include "wavwrite.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <cmath>

inline bool writeTone(const QString& path, double seconds, int channels = 2, int rate = 44100)
{
    QDir().mkpath(QFileInfo(path).path());
    // Each channel gets its own pitch, so left and right differ. The length is cut to whole
    // frames: 0.5 s at 22050 Hz gives 11025.
    return writeSoundFile(
        path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, rate, sf_count_t(seconds * rate),
        [](sf_count_t frame, int channel) { return float(0.3 * std::sin(double(frame) * (0.03 + 0.01 * channel))); });
}

// A file the WAV reader refuses: a RIFF header with nothing of a WAV behind it.
inline bool writeBroken(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(QByteArray("RIFF\x24\0\0\0WAVEdata", 16)) == 16;
}

struct Invocation {
    int exitCode = -1;
    QByteArray out;
    QString err;
    QList<QJsonObject> lines;  // the JSON report, one object per line
    QJsonObject line(const QString& source) const
    {
        for (const QJsonObject& l : lines) {
            if (l.value(QStringLiteral("source")).toString() == source)
                return l;
        }
        // An unknown source gives an empty object, whose values then fail the test's comparisons.
        return {};
    }
};

inline QList<QJsonObject> jsonLines(const QByteArray& out)
{
    QList<QJsonObject> lines;
    for (const QByteArray& text : out.split('\n')) {
        if (!text.isEmpty())
            lines << QJsonDocument::fromJson(text).object();
    }
    return lines;
}

inline Invocation runLote(const QStringList& arguments, const QString& workingDir = {}, const QByteArray& input = {})
{
    QProcess p;
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    p.start(QStringLiteral(TRAVOLEN_LOTE), arguments);
    p.waitForStarted();
    if (!input.isEmpty())
        p.write(input);
    // Closing the channel is the end of input for a child that reads its list from stdin.
    p.closeWriteChannel();
    p.waitForFinished(-1);
    Invocation r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    r.lines = jsonLines(r.out);
    return r;
}
