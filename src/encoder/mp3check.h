#pragma once

#include "encoder/soundmatch.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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
// sample either way where LAME resampled, whose rate conversion rounds the length). Told its source,
// it also holds what it decodes against the source, time-aligned (see SoundMatch): a frame repeated,
// lost, swapped or garbled keeps every figure above and still sounds wrong.
class Mp3Check {
public:
    explicit Mp3Check(const PendingFile& file);
    ~Mp3Check();
    Mp3Check(const Mp3Check&) = delete;
    Mp3Check& operator=(const Mp3Check&) = delete;

    // Before the first byte is written: the source the decoded sound must match.
    void compareWith(const SoundMatchSetup& setup);

    // From any thread, as soon as bytes [offset, offset + size) of the file are written. Bytes that
    // continue what came before are decoded from this copy; bytes written ahead of a gap (the second
    // instance's part) are read back from the file once the gap is filled. Bytes written again after
    // they were taken (other than the Info frame, which comes last) make the whole file be read back
    // and decoded at the end.
    void written(qint64 offset, const char* data, qint64 size);

    // Once the file is complete: why it does not count as made, in Spanish, or empty when it does.
    QString finish(const Mp3Expectation& expected);

    class Decoder;  // the stream, decoded in order

private:
    // A run of the file's bytes in order: copied as written, or to be read back from the file.
    struct Piece {
        qint64 at = 0;
        qint64 end = 0;
        std::vector<unsigned char> bytes;  // empty: read [at, end) from the file
    };

    std::unique_ptr<Decoder> newDecoder(bool firstIsAudio) const;
    void run();
    void drain(std::unique_lock<std::mutex>& lock);  // decodes the queue; with m_mutex held
    bool decodeRange(Decoder& decoder, qint64 from, qint64 to) const;

    const PendingFile& m_file;
    std::optional<SoundMatchSetup> m_sound;  // set before any byte is written
    std::unique_ptr<Decoder> m_decoder;
    std::thread m_thread;

    std::mutex m_mutex;  // guards what follows
    std::condition_variable m_changed;
    std::deque<Piece> m_queue;
    qint64 m_queuedBytes = 0;          // copied bytes in the queue
    qint64 m_frontier = 0;             // every byte before it is queued or decoded already
    std::map<qint64, qint64> m_ahead;  // start -> end of written runs past the frontier, merged
    qint64 m_fileEnd = 0;
    std::vector<unsigned char> m_head;  // the first bytes of the file as they stand now
    bool m_stale = false;               // bytes taken were written again
    bool m_finishing = false;
    std::atomic<bool> m_quit{false};  // read by the decoder between pieces without the mutex
};
