#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// What became of the last file the encoder was given: the batch driver reports the files
// that did not end as Compressed, so a failure is never shown as a success.
struct EncodeOutcome {
    enum class Kind {
        None,        // nothing started yet
        Running,     // started, not finished
        Compressed,  // the MP3 is complete and in place
        Incomplete,  // the source promised more audio than it holds; what was there is in the MP3
        Stopped,     // stopped by the user; nothing left at the destination
        Failed,      // no MP3 was made; reason says why, in Spanish
    };
    Kind kind = Kind::None;
    QString reason;
};

// A file the batch will give the encoder after the current one, with everything that decides its MP3.
struct UpcomingFile {
    QString input;
    QString output;
    qint16 bitRate = 160;
    bool original = false;
    bool copyright = false;
    bool downMixOff = false;

    bool operator==(const UpcomingFile&) const = default;
};

// The MP3 encoder component placed on the main window as Mp3Enc1. The numbers are the
// operation identifiers the rest of the program speaks of (bit rate = 1, start = 9, ...).
// Every operation reports failure by returning false; callers that continue past failure ignore it.
class EncoderComponent {
public:
    virtual ~EncoderComponent() = default;

    virtual bool setBitRate(qint16 kbps) = 0;  // 1: CBR bit rate for the next file
    virtual bool setOriginal(bool on) = 0;     // 3
    virtual bool setCopyright(bool on) = 0;    // 5
    virtual bool setDownMixOff(bool off) = 0;  // 7: true keeps stereo
    // 11: the next file pair. output is by reference as the component may write into it;
    // the program never uses what comes back.
    virtual bool setFiles(const QString& input, QString& output) = 0;
    virtual bool start() = 0;     // 9: returns at once; the work goes on elsewhere
    virtual bool stop() = 0;      // 10
    virtual qint32 status() = 0;  // 12: >= 0 while compressing, < 0 once done/stopped/failed

    virtual EncodeOutcome lastOutcome() const = 0;

    // The files that follow the one just started, in the order they will come. An encoder that knows
    // may start them on cores the current file leaves free, and take up that work when the file is
    // then given to it with the same files and settings. Each call replaces the last list.
    virtual void setUpcoming(const QList<UpcomingFile>&) {}
};
