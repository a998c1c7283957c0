#pragma once

#include "encoder/wavsource.h"

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct lame_global_struct;

// How a decoded MP3 is laid against its source: which source, where its first sample lies in the
// decoded stream, and the band and stretches in which the two are compared.
struct SoundMatchSetup {
    QString sourcePath;  // the WAV, read once more (native path)
    int outRate = 0;     // the MP3's sample rate
    int lead = 0;        // decoded samples before the source's first: LAME's delay and the decoder's
    int window = 1152;   // samples per compared stretch: one MP3 frame
    double bandHz = 0;   // compared below this, where LAME keeps the waveform
    // The noise a stretch may carry, as a share of the signal around it (see SoundMatch); 0 where the
    // bit rate is too low for LAME to keep any waveform, and the sound is not compared.
    double allowedNoise = 0;
};

// The setup for a LAME instance that is initialised and encodes `sourcePath`.
SoundMatchSetup soundMatchSetup(lame_global_struct* lame, const QString& sourcePath);

// The decoded MP3 held against its source, sample for sample, as the decoder gives it back. Both go
// through the same low-pass filter, below the band LAME cuts off, and the source is brought to the
// MP3's rate by the same filter. The stream is cut in stretches of one MP3 frame, and every two
// stretches in a row must carry no more noise (the difference of the two signals) than `allowedNoise`
// times the largest of: their own signal, the mean signal of the second around them, and the loudest
// stretch within two of them. The last two cover LAME's pre-echo, the noise it spreads before a sudden
// sound, and the quiet it may drop next to a loud passage; a floor of -60 dBFS covers near-silence,
// where no comparison means anything. A frame repeated, lost, swapped or garbled puts a frame's worth
// of unrelated sound where the source has other sound: noise about as loud as the signal, which no
// real encoding has. Pairs, because a frame of damage straddles two stretches.
class SoundMatch {
public:
    explicit SoundMatch(const SoundMatchSetup& setup);

    // The next decoded samples (one channel: the mix of the MP3's), from the first decoded frame on.
    void addDecoded(const float* samples, std::size_t count);
    // Once the stream is over: why the sound does not match, in Spanish, or empty when it does.
    QString finish();

    // The worst stretch so far: its noise against the signal it is judged by (so a stretch fails
    // above allowedNoise), and where it starts in seconds. For measurements.
    double worstNoise() const { return m_worst; }
    double worstAt() const { return m_worstAt; }

private:
    struct Kernel {
        int half = 0;             // taps reach this far either side
        int phases = 1;           // positions between input samples
        std::vector<float> taps;  // phases x (2 * half + 1)
        const float* at(int phase) const { return taps.data() + std::size_t(phase) * std::size_t(2 * half + 1); }
    };
    struct Stretch {
        double signal = 0;
        double noise = 0;
    };
    static constexpr int kReadFrames = 8192;
    static Kernel makeKernel(double cutoffHz, int inRate, int phases);
    void readSource(long long upTo);  // source samples up to this index are in m_src
    void compareUpTo(long long decodedEnd);
    void closeStretch();
    void judge(std::size_t index);

    SoundMatchSetup m_setup;
    QString m_failure;
    WavSource m_source;
    std::vector<ChannelWeight> m_weights;
    std::vector<float> m_block;
    int m_inRate = 0;
    int m_channels = 0;
    bool m_sourceDone = false;
    long long m_length = 0;  // samples compared, at the MP3's rate

    Kernel m_srcKernel;        // the source to the MP3's rate, band-limited
    Kernel m_decKernel;        // the decoded stream, band-limited alike
    std::vector<float> m_src;  // source (mixed) from m_srcBase on
    long long m_srcBase = 0;
    std::vector<float> m_dec;  // decoded from m_decBase on
    long long m_decBase = 0;
    long long m_next = 0;  // next sample compared, at the MP3's rate from the source's start
    long long m_at = 0;    // where it lies in the source: m_at + m_rem / the MP3's rate
    long long m_rem = 0;
    int m_inStretch = 0;  // samples of m_current

    Stretch m_current;
    std::deque<Stretch> m_stretches;  // the ones still needed, from m_firstKept on
    std::size_t m_firstKept = 0;
    std::size_t m_judged = 0;
    std::size_t m_closed = 0;
    int m_context = 1;   // stretches either side making up the second around one
    double m_floor = 0;  // signal energy of a stretch at -60 dBFS
    double m_worst = 0;
    double m_worstAt = 0;
    long long m_failedStretch = -1;
};

// A SoundMatch on a thread of its own, fed in large pieces: the decoder goes on with the next frames
// while the last ones are compared. The two take about as long as each other, and what is left of
// them when the file is complete (a split file's second part) is what the file's end waits for.
// Without a thread, the comparison runs in the caller's.
class SoundMatchThread {
public:
    explicit SoundMatchThread(const SoundMatchSetup& setup);
    ~SoundMatchThread();
    SoundMatchThread(const SoundMatchThread&) = delete;
    SoundMatchThread& operator=(const SoundMatchThread&) = delete;

    void addDecoded(const float* samples, std::size_t count);
    QString finish();

private:
    void run();
    void hand(std::vector<float> piece);

    static constexpr std::size_t kPieceSamples = 32 * 1152;
    static constexpr std::size_t kMostWaiting = 4;  // pieces queued before the decoder waits

    SoundMatch m_match;
    std::vector<float> m_filling;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<float>> m_waiting;  // guarded by m_mutex
    bool m_ending = false;                     // guarded by m_mutex
    std::thread m_thread;
};
