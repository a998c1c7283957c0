#pragma once

#include "platform/playerfailure.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

// The media player component placed on the main window as MediaPlayer1. The numbers are
// the operation identifiers the rest of the program speaks of.
class MediaPlayerComponent : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaPlayerComponent() override = default;

    enum class State { Stopped, Playing, Paused };

    // What a file says of itself in its own tags; empty where it says nothing.
    struct Tags {
        QString title;
        QStringList artists;
        QString album;
        bool operator==(const Tags&) const = default;
    };

    virtual bool setFileName(const QString& path) = 0;  // 1026
    virtual bool play() = 0;                            // 2001
    virtual bool pause() = 0;                           // 2002
    virtual bool stop() = 0;                            // 2003
    virtual bool setMute(bool on) = 0;                  // 1089
    virtual bool setAutoRewind(bool on) = 0;            // 1018
    virtual bool setPlayCount(qint32 count) = 0;        // 1030
    virtual bool setVolume(qint32 volume) = 0;          // 19: -9000 .. 0, 0 the loudest
    virtual bool setBalance(qint32 balance) = 0;        // 20: -9640 .. 9640, negative to the left

    // The component's own on-screen controls, placed by the window that hosts it.
    // Every end of a play will be followed by the next one ("Repetir"): a player that knows may have the
    // next play on its way before this one has run out, so that none of it is lost and no pause falls
    // between them. It still tells of each end, as if it had stopped there.
    virtual void setRepeatAtEnd(bool) {}
    virtual QWidget* controls() = 0;

    // What the on-screen controls and the desktop's media controls read back and steer, besides the
    // operations above.
    virtual QString fileName() const = 0;
    // The same file as the system names it, absolute; empty when it lies on no drive.
    virtual QString nativeFileName() const { return {}; }
    virtual State state() const = 0;
    virtual bool hasMedia() const = 0;  // a file is loaded and has not failed
    virtual bool atEnd() const = 0;     // played to its end and shown there: the rewind flag is off
    virtual qint64 positionMs() const = 0;
    virtual qint64 durationMs() const = 0;  // -1 while unknown
    virtual bool seekMs(qint64 position) = 0;
    virtual qint32 volume() const = 0;  // as last set, clamped to -9000 .. 0
    // The current file's tags as far as they have been read; a component that reads none has none.
    virtual Tags tags() const { return {}; }

signals:
    void endOfStream(qint32 result);  // 3002
    void stateChanged();
    void durationChanged();
    // A play of the current file begins: the file, a play after a stop or after its end, and each
    // repeat of the play count. Resuming from a pause is no new play.
    void playStarted();
    // The file cannot be played. Sent once per file, from an event of its own; the component shows
    // nothing, its host tells the user.
    void failed(const QString& file, PlayerFailure failure, const QString& detail);
    // The current file's tags have been read, or read further.
    void tagsChanged();
    // A level or a play option was set (volume, balance, mute, auto-rewind, play count), whether or not
    // it differs from before.
    void optionsChanged();
};
