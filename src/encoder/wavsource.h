#pragma once

#include "encoder/wavriff.h"

#include <QString>

#include <sndfile.h>

#include <cstddef>
#include <memory>
#include <vector>

// Replaces every sample LAME cannot take: a NaN or an infinity becomes silence, anything else is
// held to [-1, 1]. LAME's psychoacoustic model asserts (and so aborts the whole program) on such
// values, which float WAVs can carry. Returns how many samples were changed.
std::size_t cleanSamples(float* samples, std::size_t count);

// How much of one source channel goes to the left and right of a stereo mix.
struct ChannelWeight {
    float left;
    float right;
};

// A WAV file opened for compression, read block by block as floats that LAME can always take.
class WavSource {
public:
    // Opens the file and checks that it is a WAV with audio; false with a reason in Spanish otherwise.
    bool open(const QString& path);
    QString failure() const { return m_failure; }

    int channels() const { return m_info.channels; }
    int sampleRate() const { return m_info.samplerate; }
    sf_count_t frames() const { return m_info.frames; }
    // What the RIFF chunks themselves say: the promised length and the INFO texts.
    const WavRiffInfo& riff() const { return m_riff; }

    // Up to `frames` interleaved frames, cleaned; 0 at the end or on a read error.
    sf_count_t read(float* out, sf_count_t frames);
    bool readFailed() const;
    // Moves to a source frame; reading goes on from there.
    bool seek(sf_count_t frame);
    // Counts replaced samples only in frames before `frame` (another reader covers the rest).
    void countCleanedBefore(sf_count_t frame) { m_countLimit = frame; }
    // Samples that read() had to replace so far.
    std::size_t cleanedSamples() const { return m_cleaned; }
    // Those past the frame given to countCleanedBefore().
    std::size_t cleanedPastLimit() const { return m_cleanedPast; }

    // Left and right weights of every channel of a source with more than two channels, scaled
    // so that the mix cannot clip. Without a channel map the WAVE_FORMAT_EXTENSIBLE order holds.
    std::vector<ChannelWeight> mixWeights() const;

private:
    struct Closer {
        void operator()(SNDFILE* f) const { sf_close(f); }
    };
    struct SizedView;
    struct SizedViewDeleter {
        void operator()(SizedView* view) const;
    };
    // The file as libsndfile reads it when its sizes must be told (declared first: outlives m_snd).
    std::unique_ptr<SizedView, SizedViewDeleter> m_view;
    std::unique_ptr<SNDFILE, Closer> m_snd;
    SF_INFO m_info{};
    WavRiffInfo m_riff;
    QString m_failure;
    std::size_t m_cleaned = 0;
    sf_count_t m_position = 0;
    sf_count_t m_countLimit = -1;  // none
    std::size_t m_cleanedPast = 0;
};
