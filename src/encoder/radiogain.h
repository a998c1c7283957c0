#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The loudness figure LAME writes into the Info frame ("radio gain", in tenths of a dB), measured
// here over a whole source, so that a file encoded by two instances at once carries the figure one
// instance writes. The result only matches if the samples reach the meter as they reach LAME's own
// analysis: the same values (the encoder's input scaled to 16-bit range), in the same pieces (each
// encode call cut into pieces of at most one frame's samples, the silence of the final flush
// included) and through the same float arithmetic, because the sums of each piece are rounded to
// float before they are added up.
class RadioGainMeter {
public:
    // For an MP3 at this sample rate, encoded without resampling, in 1 or 2 channels; `scale` is the
    // instance's own input scale (lame_get_scale: its presets lower it at some bit rates).
    RadioGainMeter(int sampleRate, int channels, float scale);
    bool valid() const { return m_row >= 0; }

    // What one encode call hands LAME: `frames` samples of each channel in the range of ±1,
    // `step` floats apart (2 for interleaved stereo). Mono needs no `right`.
    void addCall(const float* left, const float* right, std::ptrdiff_t step, int frames);
    // After the last call: the figure in tenths of a dB, as LAME rounds and bounds it.
    int finish();

    // The two bytes of the Info frame that carry `gain` (big-endian).
    static std::uint16_t infoField(int gain);

private:
    void addPiece(int n);           // m_piece[c][kHistory ...] hold the new samples
    void measure(int from, int n);  // one stretch of a piece inside one window
    void feedSilence(int frames);

    static constexpr int kHistory = 10;  // the longer filter's order
    static constexpr int kBins = 12000;  // hundredths of a dB up to 120 dB

    int m_row = -1;  // the filters for this sample rate
    int m_channels = 1;
    float m_factor = 32767.0f;  // from the ±1 range to LAME's 16-bit range, scale included
    int m_window = 0;           // samples per loudness window (50 ms)
    int m_frameSamples = 1152;
    int m_bufferNeeded = 0;
    // How LAME's input buffer fills and empties: it decides how much silence the flush adds.
    int m_buffered = 0;
    int m_toEncode = 0;
    long long m_frames = 0;

    // Per channel: the input, after the first filter and after the second, each led by the last
    // kHistory samples of the previous piece.
    std::array<std::vector<float>, 2> m_in, m_mid, m_out;
    int m_inWindow = 0;
    double m_sum[2] = {0, 0};
    std::vector<std::uint32_t> m_histogram;
};
