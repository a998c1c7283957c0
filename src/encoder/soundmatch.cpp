#include "encoder/soundmatch.h"

#include "platform/cpustate.h"

#include <QLocale>

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <system_error>
#include <utility>

namespace {

// Zero crossings of the filter's sinc either side: a transition band of about a quarter of the cutoff.
constexpr double kZeroCrossings = 12;
// LAME's low-pass starts its slope somewhat below the frequency it names; the comparison stops, with
// its own filter's slope, below that.
constexpr double kBandShare = 0.65;
// Stretches either side whose loudness may carry LAME's noise into a quiet one.
constexpr std::size_t kNear = 2;
// Phases of the source filter between two source samples, at most: the timing error that leaves is
// below 1/2048 of a sample, some -60 dB at a third of the sample rate.
constexpr int kMaxPhases = 1024;
// Near-silence: below this level (dBFS, as an RMS) the comparison is meaningless, and LAME may drop it.
constexpr double kQuietDb = -60;
// The decoder's own delay after LAME's (the synthesis filter bank of layer III).
constexpr int kDecoderDelay = 529;
// Noise a pair of stretches may carry against the signal it is judged by (bench_checkfloor). Real LAME
// output of every source tried (music, square waves, onsets out of silence, pink and white noise,
// clicks, tones, sweeps, near-silence; mono, stereo, many channels, 8 to 96 kHz) at every bit rate came
// to -3.8 dB at worst (white noise out of silence, 16 kbit/s stereo); a repeated, swapped or lost frame
// to -1.5 dB at least, and mostly above 0 dB.
constexpr double kAllowedNoiseDb = -2.0;
// Below this many kbit/s per channel LAME keeps nothing of the waveform of noise (+8.6 dB at 8 kbit/s
// stereo): there the sound is not compared.
constexpr int kComparedFromKbps = 8;

QString reasonSound(double seconds)
{
    return QString::fromUtf8("el MP3 descodificado no suena como el WAV hacia el segundo %1")
        .arg(QLocale(QLocale::Spanish).toString(seconds, 'f', 1));
}

double sinc(double x)
{
    if (std::abs(x) < 1e-12)
        return 1;
    return std::sin(M_PI * x) / (M_PI * x);
}

// Four floats at once: the compiler keeps a float sum in order, one addition after the other, so the
// filters are written in vectors (GCC and Clang both have them) to keep the check's cost down.
typedef float Float4 __attribute__((vector_size(16)));

Float4 load4(const float* p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

float dot(const float* a, const float* b, int n)
{
    Float4 s0 = {0, 0, 0, 0};
    Float4 s1 = {0, 0, 0, 0};
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        s0 += load4(a + i) * load4(b + i);
        s1 += load4(a + i + 4) * load4(b + i + 4);
    }
    for (; i + 4 <= n; i += 4)
        s0 += load4(a + i) * load4(b + i);
    s0 += s1;
    float sum = (s0[0] + s0[1]) + (s0[2] + s0[3]);
    for (; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

// The same for a kernel that is even about its middle (the filter at a sample, not between two):
// each weight taken once for the two samples it weighs. `h` and `x` point at the middle. Eight at
// once where the processor has them (AVX2): about a third of the check's cost is here.
typedef float Float8 __attribute__((vector_size(32)));

__attribute__((target("avx2"))) float dotEvenWide(const float* h, const float* x, int half)
{
    Float8 s = {0, 0, 0, 0, 0, 0, 0, 0};
    int k = 1;
    for (; k + 8 <= half + 1; k += 8) {
        Float8 before;
        Float8 after;
        Float8 weights;
        std::memcpy(&before, x - k - 7, sizeof before);
        std::memcpy(&after, x + k, sizeof after);
        std::memcpy(&weights, h + k, sizeof weights);
        s += weights * (after + __builtin_shufflevector(before, before, 7, 6, 5, 4, 3, 2, 1, 0));
    }
    float sum = h[0] * x[0] + ((s[0] + s[4]) + (s[1] + s[5])) + ((s[2] + s[6]) + (s[3] + s[7]));
    for (; k <= half; ++k)
        sum += h[k] * (x[k] + x[-k]);
    return sum;
}

float dotEvenNarrow(const float* h, const float* x, int half)
{
    Float4 s = {0, 0, 0, 0};
    int k = 1;
    for (; k + 4 <= half + 1; k += 4) {
        const Float4 before = load4(x - k - 3);
        s += load4(h + k) * (load4(x + k) + __builtin_shufflevector(before, before, 3, 2, 1, 0));
    }
    float sum = h[0] * x[0] + (s[0] + s[1]) + (s[2] + s[3]);
    for (; k <= half; ++k)
        sum += h[k] * (x[k] + x[-k]);
    return sum;
}

const bool kWide = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));

float dotEven(const float* h, const float* x, int half)
{
    return kWide ? dotEvenWide(h, x, half) : dotEvenNarrow(h, x, half);
}

}  // namespace

SoundMatchSetup soundMatchSetup(lame_global_struct* lame, const QString& sourcePath)
{
    SoundMatchSetup setup;
    setup.sourcePath = sourcePath;
    setup.outRate = lame_get_out_samplerate(lame);
    setup.lead = lame_get_encoder_delay(lame) + kDecoderDelay;
    setup.window = lame_get_framesize(lame);
    const int lowpass = lame_get_lowpassfreq(lame);
    const double top = lowpass > 0 ? std::min<double>(lowpass, setup.outRate / 2.0) : setup.outRate / 2.0;
    setup.bandHz = top * kBandShare;
    const bool waveformKept = lame_get_brate(lame) >= kComparedFromKbps * lame_get_num_channels(lame);
    setup.allowedNoise = waveformKept ? std::pow(10.0, kAllowedNoiseDb / 10) : 0;
    return setup;
}

SoundMatch::Kernel SoundMatch::makeKernel(double cutoffHz, int inRate, int phases)
{
    Kernel k;
    const double width = kZeroCrossings * inRate / (2 * cutoffHz);  // half the filter, in input samples
    k.half = int(std::ceil(width));
    k.phases = phases;
    const int taps = 2 * k.half + 1;
    k.taps.resize(std::size_t(phases) * std::size_t(taps));
    for (int p = 0; p < phases; ++p) {
        float* row = k.taps.data() + std::size_t(p) * std::size_t(taps);
        double sum = 0;
        for (int i = 0; i < taps; ++i) {
            const double t = (i - k.half) - double(p) / phases;  // from the output position, in input samples
            const double u = t / width;
            double w = 0;
            if (std::abs(u) < 1) {
                const double blackman = 0.42 + 0.5 * std::cos(M_PI * u) + 0.08 * std::cos(2 * M_PI * u);
                w = sinc(2 * cutoffHz * t / inRate) * blackman;
            }
            row[i] = float(w);
            sum += w;
        }
        for (int i = 0; i < taps; ++i)
            row[i] = float(row[i] / sum);  // no gain at all at low frequencies
    }
    return k;
}

SoundMatch::SoundMatch(const SoundMatchSetup& setup)
    : m_setup(setup)
{
    if (!m_source.open(setup.sourcePath) || setup.outRate <= 0 || setup.window <= 0 || setup.bandHz <= 0
        || setup.lead < 0) {
        m_failure = QString::fromUtf8("el WAV no se pudo leer de nuevo para compararlo con el MP3");
        return;
    }
    m_inRate = m_source.sampleRate();
    m_channels = m_source.channels();
    if (m_channels > 2)
        m_weights = m_source.mixWeights();
    m_block.resize(std::size_t(kReadFrames) * std::size_t(m_channels));
    m_length = (long long)((__int128)m_source.frames() * setup.outRate / m_inRate);
    const int period = setup.outRate / std::gcd(m_inRate, setup.outRate);
    const double cutoff = std::min(setup.bandHz, 0.45 * std::min(m_inRate, setup.outRate));
    m_srcKernel = makeKernel(cutoff, m_inRate, std::min(period, kMaxPhases));
    m_decKernel = makeKernel(cutoff, setup.outRate, 1);
    // Before either stream's start: silence.
    m_src.assign(std::size_t(m_srcKernel.half), 0.0f);
    m_srcBase = -m_srcKernel.half;
    m_dec.assign(std::size_t(m_decKernel.half), 0.0f);
    m_decBase = -m_decKernel.half;
    m_context = std::max(1, int(std::lround(0.5 * setup.outRate / setup.window)));
    m_floor = std::pow(10.0, kQuietDb / 10) * setup.window;
}

void SoundMatch::readSource(long long upTo)
{
    while (m_srcBase + (long long)m_src.size() <= upTo) {
        if (m_sourceDone) {
            m_src.resize(std::size_t(upTo + 1 - m_srcBase), 0.0f);  // past the end: silence
            break;
        }
        const sf_count_t got = m_source.read(m_block.data(), kReadFrames);
        if (got <= 0) {
            m_sourceDone = true;
            continue;
        }
        const std::size_t at = m_src.size();
        m_src.resize(at + std::size_t(got));
        const float* in = m_block.data();
        for (sf_count_t i = 0; i < got; ++i, in += m_channels) {
            // As the encoder hands it to LAME, then as the decoder mixes the MP3's channels.
            float mixed = 0;
            if (m_channels == 1) {
                mixed = in[0];
            } else if (m_channels == 2) {
                mixed = 0.5f * (in[0] + in[1]);
            } else {
                for (int c = 0; c < m_channels; ++c)
                    mixed += in[c] * (m_weights[std::size_t(c)].left + m_weights[std::size_t(c)].right);
                mixed *= 0.5f;
            }
            m_src[at + std::size_t(i)] = mixed;
        }
    }
}

void SoundMatch::addDecoded(const float* samples, std::size_t count)
{
    if (!m_failure.isEmpty() || count == 0)
        return;
    m_dec.insert(m_dec.end(), samples, samples + count);
    compareUpTo(m_decBase + (long long)m_dec.size());
}

void SoundMatch::compareUpTo(long long decodedEnd)
{
    const int srcTaps = 2 * m_srcKernel.half + 1;
    const int phases = m_srcKernel.phases;
    const long long outRate = m_setup.outRate;
    for (; m_next < m_length && m_next + m_setup.lead + m_decKernel.half < decodedEnd; ++m_next) {
        // The source position of this sample is m_at + m_rem / outRate; stepped on, never divided out.
        long long at = m_at;
        // A division per sample costs as much as the filters' loads: a source at the MP3's rate has none.
        int phase = m_rem == 0 ? 0 : int((m_rem * phases + outRate / 2) / outRate);
        if (phase == phases) {
            ++at;
            phase = 0;
        }
        m_rem += m_inRate;
        while (m_rem >= outRate) {
            m_rem -= outRate;
            ++m_at;
        }
        readSource(at + m_srcKernel.half);
        const float* src = m_src.data() + (at - m_srcBase);
        const float reference = phase == 0 ? dotEven(m_srcKernel.at(0) + m_srcKernel.half, src, m_srcKernel.half)
                                           : dot(m_srcKernel.at(phase), src - m_srcKernel.half, srcTaps);
        const long long j = m_next + m_setup.lead;
        const float decoded =
            dotEven(m_decKernel.at(0) + m_decKernel.half, m_dec.data() + (j - m_decBase), m_decKernel.half);
        const double diff = double(decoded) - reference;
        m_current.signal += double(reference) * reference;
        m_current.noise += diff * diff;
        if (++m_inStretch == m_setup.window) {
            m_inStretch = 0;
            closeStretch();
        }
    }
    // What no later sample needs any more.
    const long long srcKeep = m_at - m_srcKernel.half - 1;
    if (srcKeep - m_srcBase > 65536) {
        m_src.erase(m_src.begin(), m_src.begin() + std::ptrdiff_t(srcKeep - m_srcBase));
        m_srcBase = srcKeep;
    }
    const long long decKeep = m_next + m_setup.lead - m_decKernel.half - 1;
    if (decKeep - m_decBase > 65536) {
        m_dec.erase(m_dec.begin(), m_dec.begin() + std::ptrdiff_t(decKeep - m_decBase));
        m_decBase = decKeep;
    }
}

void SoundMatch::closeStretch()
{
    m_stretches.push_back(m_current);
    m_current = {};
    ++m_closed;
    // A stretch is judged once the half second after it is there too.
    while (m_judged + std::size_t(m_context) + 1 < m_closed)
        judge(m_judged++);
}

void SoundMatch::judge(std::size_t index)
{
    // Stretches further back than the second around this one are no longer needed.
    while (m_firstKept + std::size_t(m_context) < index) {
        m_stretches.pop_front();
        ++m_firstKept;
    }
    const auto at = [this](std::size_t i) -> const Stretch& { return m_stretches[i - m_firstKept]; };
    const auto back = [index](std::size_t n) { return index > n ? index - n : 0; };
    const std::size_t from = back(std::size_t(m_context));
    const std::size_t to = std::min(index + std::size_t(m_context) + 2, m_closed);
    double around = 0;
    for (std::size_t i = from; i < to; ++i)
        around += at(i).signal;
    around /= double(to - from);
    // LAME spreads its noise over a granule or two either side of a sudden sound: the loudest stretch
    // close by sets the level too.
    double near = 0;
    for (std::size_t i = back(kNear); i < std::min(index + kNear + 2, m_closed); ++i)
        near = std::max(near, at(i).signal);
    // A frame of damage straddles two stretches (the delay is not a whole frame): it is judged by
    // pairs.
    const bool pair = index + 1 < m_closed;
    const double noise = at(index).noise + (pair ? at(index + 1).noise : 0);
    const double signal = at(index).signal + (pair ? at(index + 1).signal : 0);
    const double ratio = noise / std::max({signal, 2 * around, 2 * near, 2 * m_floor});
    if (ratio > m_worst) {
        m_worst = ratio;
        m_worstAt = double(index) * m_setup.window / m_setup.outRate;
    }
    if (m_setup.allowedNoise > 0 && ratio > m_setup.allowedNoise && m_failedStretch < 0)
        m_failedStretch = (long long)index;
}

QString SoundMatch::finish()
{
    if (!m_failure.isEmpty())
        return m_failure;
    // A stream shorter than the source is the length check's to report; here its end counts as silence.
    m_dec.resize(std::size_t(std::max<long long>((long long)m_dec.size(),
                                                 m_length + m_setup.lead + m_decKernel.half + 1 - m_decBase)),
                 0.0f);
    compareUpTo(m_decBase + (long long)m_dec.size());
    if (m_current.signal > 0 || m_current.noise > 0)
        closeStretch();
    while (m_judged < m_closed)
        judge(m_judged++);
    if (m_failedStretch >= 0)
        return reasonSound(double(m_failedStretch) * m_setup.window / m_setup.outRate);
    return {};
}

SoundMatchThread::SoundMatchThread(const SoundMatchSetup& setup)
    : m_match(setup)
{
    m_filling.reserve(kPieceSamples);
    try {
        m_thread = std::thread([this] {
            platform::clearUpperVectorState();  // the thread that made this one may have used it
            run();
        });
    } catch (const std::system_error&) {
        // Then the pieces are compared as they are handed over.
    }
}

SoundMatchThread::~SoundMatchThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
        m_waiting.clear();
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SoundMatchThread::addDecoded(const float* samples, std::size_t count)
{
    m_filling.insert(m_filling.end(), samples, samples + count);
    if (m_filling.size() >= kPieceSamples) {
        std::vector<float> piece;
        piece.reserve(kPieceSamples);
        piece.swap(m_filling);
        hand(std::move(piece));
    }
}

void SoundMatchThread::hand(std::vector<float> piece)
{
    if (!m_thread.joinable()) {
        m_match.addDecoded(piece.data(), piece.size());
        return;
    }
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_waiting.size() < kMostWaiting || m_ending; });
    m_waiting.push_back(std::move(piece));
    m_changed.notify_all();
}

void SoundMatchThread::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_waiting.empty() || m_ending; });
        if (m_waiting.empty())
            return;
        std::vector<float> piece = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_changed.notify_all();
        lock.unlock();
        m_match.addDecoded(piece.data(), piece.size());
        lock.lock();
    }
}

QString SoundMatchThread::finish()
{
    if (!m_filling.empty())
        hand(std::exchange(m_filling, {}));
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    return m_match.finish();
}
