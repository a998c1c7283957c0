#include "encoder/lamecalibration.h"

#include "encoder/lameblocks.h"
#include "platform/cpustate.h"

#include <lame/lame.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;
// The first second only warms LAME and the caches up; the next eight are timed, about a tenth of a
// second of work on a current machine.
constexpr int kWarmFrames = kRate;
constexpr int kTimedFrames = 8 * kRate;

// Chords of a few voices with overtones, a new chord every half second, each side mixed differently,
// a short burst of noise on every beat, over a little noise: LAME's analysis works about as hard on it
// as on recorded music. Silence or a pure tone would be encoded much faster and make every estimate
// short; the bursts bring in the short blocks that attacks cost.
class Chords {
public:
    void fill(float* out, int frames)
    {
        static constexpr double kScale[] = {196.0, 220.0, 246.9, 261.6, 293.7, 329.6, 349.2, 392.0};
        for (int i = 0; i < frames; ++i, ++m_frame) {
            if (m_frame % (kRate / 2) == 0) {
                for (double& hz : m_hz)
                    hz = kScale[m_pick(m_rng)] * (1 + m_pick(m_rng) % 3) * 0.5;
            }
            const double t = double(m_frame) / kRate;
            const double fade = std::exp(-3.0 * double(m_frame % (kRate / 2)) / kRate);
            // Voices 0 to 2 sound mostly left, 3 to 5 mostly right.
            double left = 0;
            double right = 0;
            for (int v = 0; v < 6; ++v) {
                double voice = 0;
                for (int h = 1; h <= 4; ++h)
                    voice += std::sin(2 * M_PI * m_hz[v] * h * t) / (h * h);
                left += voice * (v < 3 ? 0.10 : 0.03);
                right += voice * (v < 3 ? 0.03 : 0.10);
            }
            const float hiss = float(1.0 + 5.0 * std::exp(-40.0 * double(m_frame % (kRate / 4)) / kRate));
            out[2 * i] = float(left * fade) + hiss * m_noise(m_rng);
            out[2 * i + 1] = float(right * fade) + hiss * m_noise(m_rng);
        }
    }

private:
    std::mt19937 m_rng{1234};
    std::uniform_int_distribution<int> m_pick{0, 7};
    std::normal_distribution<float> m_noise{0.0f, 0.03f};
    double m_hz[6] = {220, 330, 440, 247, 370, 494};
    long m_frame = 0;
};

}  // namespace

LameCalibration calibrateLame(int bitRate, const std::atomic<bool>& stop)
{
    LameSetup setup;
    setup.inRate = kRate;
    setup.outChannels = 2;
    setup.bitRate = bitRate;
    const LamePtr lame = newLame(setup);
    if (!lame)
        return {};
    lame_global_flags* gfp = lame.get();
    Chords chords;
    std::vector<float> in(size_t(kBlockFrames) * 2);
    std::vector<unsigned char> mp3(kMaxMp3PerBlock);
    std::vector<double> blockSeconds;
    for (int done = 0; done < kWarmFrames + kTimedFrames; done += kBlockFrames) {
        if (stop.load(std::memory_order_relaxed))
            return {};
        chords.fill(in.data(), kBlockFrames);
        const auto began = std::chrono::steady_clock::now();
        if (lame_encode_buffer_interleaved_ieee_float(gfp, in.data(), kBlockFrames, mp3.data(), int(mp3.size())) < 0)
            return {};
        if (done >= kWarmFrames)
            blockSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    }
    if (blockSeconds.empty())
        return {};
    // A block during which the thread lost its core (the program is starting, other programs run) would
    // count that time as LAME's: no block counts for more than one and a half times the median.
    std::vector<double> sorted = blockSeconds;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double cap = 1.5 * sorted[sorted.size() / 2];
    double wall = 0;
    for (double seconds : blockSeconds)
        wall += std::min(seconds, cap);
    if (wall <= 0)
        return {};
    return {2.0 * double(blockSeconds.size()) * kBlockFrames / kRate, wall};
}

LameCalibration calibrateLamePair(int bitRate, const std::atomic<bool>& stop)
{
    LameCalibration other;
    std::thread partner;
    try {
        partner = std::thread([&] {
            platform::clearUpperVectorState();  // made by a thread that may have used the upper state
            other = calibrateLame(bitRate, stop);
        });
    } catch (const std::system_error&) {
        return {};
    }
    const LameCalibration own = calibrateLame(bitRate, stop);
    partner.join();
    if (own.wallSeconds <= 0 || other.wallSeconds <= 0)
        return {};
    return {own.channelSeconds + other.channelSeconds, own.wallSeconds + other.wallSeconds};
}
