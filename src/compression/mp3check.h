#pragma once

#include <QString>
#include <QtGlobal>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class PendingFile;

// What the encoder knows of the audio it turned into an MP3.
struct Mp3Expectation {
    qint64 sourceFrames = 0;  // frames read from the source
    int sourceRate = 0;
    // LAME's own figures; only needed for a stream whose frames are too small to carry an Info frame.
    int encoderDelay = -1;
    int encoderPadding = -1;
};

// Decodes an MP3 back with libmpg123 while the encoder writes it, on a thread of its own, and judges
// the whole file once it is complete. The file counts as made only when every frame starts where the
// one before ends (nothing for a decoder to resynchronise over), every frame's audio lies where its
// bit-reservoir pointer says (a decoder would otherwise play silence or noise without a word),
// libmpg123 decodes every frame without an error, the stream has as many frames as its Info frame
// announces, and after the encoder's delay and padding it is exactly as long as the source (one
// sample either way where LAME resampled, whose rate conversion rounds the length).
class Mp3Check {
public:
    explicit Mp3Check(const PendingFile& file);
    ~Mp3Check();
    Mp3Check(const Mp3Check&) = delete;
    Mp3Check& operator=(const Mp3Check&) = delete;

    // From any thread, as soon as bytes [offset, offset + size) of the file are written. Bytes written
    // again after they were decoded (other than the Info frame, which comes last) are decoded again
    // from the file at the end.
    void written(qint64 offset, qint64 size);

    // Once the file is complete: why it does not count as made, in Spanish, or empty when it does.
    QString finish(const Mp3Expectation& expected);

    class Decoder;  // the stream, decoded in order

private:
    void run();
    qint64 readyEnd() const;  // with m_mutex held: the end of the written bytes that follow m_fed
    bool decodeRange(Decoder& decoder, qint64 from, qint64 to) const;

    const PendingFile& m_file;
    std::unique_ptr<Decoder> m_decoder;
    std::thread m_thread;

    std::mutex m_mutex;  // guards what follows
    std::condition_variable m_changed;
    std::map<qint64, qint64> m_written;  // start -> end of each run of written bytes, merged
    qint64 m_fed = 0;                    // bytes the decoder has had, from the start of the file
    qint64 m_infoEnd = -1;               // where the audio frames start, once the decoder knows
    bool m_stale = false;                // bytes it had were written again
    bool m_finishing = false;
    bool m_quit = false;
};
