/*
 * Measures the loudness of decoded samples and turns it into a gain figure in tenths of a dB.
 * Samples enter through addCall, are scaled and cut into pieces, pass through two recursive
 * filters in addPiece, and are summed by measure into 50 ms windows whose levels go into a
 * histogram. Beside that runs a tally of how full the encoder's input buffer would be, which
 * finish needs to know how much silence to feed through the same path. finish then picks a level
 * near the top of the histogram. Calls must arrive in stream order, with finish once at the end,
 * since filter history and the open window carry over.
 */
#include "encoder/radiogain.h"

#include <algorithm>
#include <cmath>

namespace {

// The equal-loudness filters of the ReplayGain proposal, per sample rate: a 10th-order filter shaped
// on the ear's sensitivity, then a 2nd-order high pass. Coefficients oldest sample first; `back` are
// the feedback terms, subtracted.
struct Filters {
    int rate;
    // Eleven forward terms against ten feedback terms: the last forward one weighs the current
    // sample, while the current output has an implied weight of 1 and no entry.
    float shapeForward[11];
    float shapeBack[10];
    float highForward[3];
    float highBack[2];
};

// Looked up by exact rate, so row order is free; a rate without a row leaves the meter invalid.
const Filters kFilters[] = {
    {48000,
     {0.00288463683916, 0.00012025322027, 0.00306428023191, 0.00594298065125, -0.02074045215285, 0.02161526843274,
      -0.01655260341619, -0.00009291677959, -0.00123395316851, -0.02160367184185, 0.03857599435200},
     {0.13919314567432, -0.86984376593551, 2.75465861874613, -5.87257861775999, 9.48293806319790, -12.28759895145294,
      13.05504219327545, -11.34170355132042, 7.81501653005538, -3.84664617118067},
     {0.98621192462708, -1.97242384925416, 0.98621192462708},
     {0.97261396931306, -1.97223372919527}},
    {44100,
     {-0.00187763777362, 0.00674613682247, -0.00240879051584, 0.01624864962975, -0.02596338512915, 0.02245293253339,
      -0.00834990904936, -0.00851165645469, -0.00848709379851, -0.02911007808948, 0.05418656406430},
     {0.13149317958808, -0.75104302451432, 2.19611684890774, -4.39470996079559, 6.85401540936998, -8.81498681370155,
      9.47693607801280, -8.54751527471874, 6.36317777566148, -3.47845948550071},
     {0.98500175787242, -1.97000351574484, 0.98500175787242},
     {0.97022847566350, -1.96977855582618}},
    {32000,
     {-0.00881362733839, 0.00651420667831, -0.01390589421898, 0.03174092540049, 0.00222312597743, 0.04781476674921,
      -0.05588393329856, 0.02163541888798, -0.06247880153653, -0.09331049056315, 0.15457299681924},
     {0.02347897407020, -0.05032077717131, 0.16378164858596, -0.45953458054983, 1.00595954808547, -1.67148153367602,
      2.23697657451713, -2.64577170229825, 2.84868151156327, -2.37898834973084},
     {0.97938932735214, -1.95877865470428, 0.97938932735214},
     {0.95920349965459, -1.95835380975398}},
    {24000,
     {-0.02950134983287, 0.00205861885564, -0.00000828086748, 0.06276101321749, -0.00584456039913, -0.02364141202522,
      -0.00915702933434, 0.03282930172664, -0.08587323730772, -0.22613988682123, 0.30296907319327},
     {0.00302439095741, 0.02005851806501, 0.04500235387352, -0.22138138954925, 0.39120800788284, -0.22638893773906,
      -0.16276719120440, -0.25656257754070, 1.07977492259970, -1.61273165137247},
     {0.97531843204928, -1.95063686409857, 0.97531843204928},
     {0.95124613669835, -1.95002759149878}},
    {22050,
     {-0.01760176568150, -0.01635381384540, 0.00832043980773, 0.05724228140351, -0.00589500224440, -0.00469977914380,
      -0.07834489609479, 0.11921148675203, -0.11828570177555, -0.25572241425570, 0.33642304856132},
     {0.02977207319925, -0.04237348025746, 0.08333755284107, -0.04067510197014, -0.12453458140019, 0.47854794562326,
      -0.80774944671438, 0.12205022308084, 0.87350271418188, -1.49858979367799},
     {0.97316523498161, -1.94633046996323, 0.97316523498161},
     {0.94705070426118, -1.94561023566527}},
    {16000,
     {0.00541907748707, -0.03193428438915, -0.01863887810927, 0.10478503600251, 0.04097565135648, -0.12398163381748,
      0.04078262797139, -0.01419140100551, -0.22784394429749, -0.14351757464547, 0.44915256608450},
     {0.03222754072173, 0.05784820375801, 0.06747620744683, 0.00613424350682, 0.22199650564824, -0.42029820170918,
      0.00213767857124, -0.37256372942400, 0.29661783706366, -0.62820619233671},
     {0.96454515552826, -1.92909031105652, 0.96454515552826},
     {0.93034775234268, -1.92783286977036}},
    {12000,
     {-0.00588215443421, -0.03788984554840, 0.08647503780351, 0.00647310677246, -0.27562961986224, 0.30931782841830,
      -0.18901604199609, 0.16744243493672, 0.16242137742230, -0.75464456939302, 0.56619470757641},
     {0.01807364323573, 0.01639907836189, -0.04784254229033, 0.06739368333110, -0.33032403314006, 0.45054734505008,
      0.00819999645858, -0.26806001042947, 0.29156311971249, -1.04800335126349},
     {0.96009142950541, -1.92018285901082, 0.96009142950541},
     {0.92177618768381, -1.91858953033784}},
    {11025,
     {-0.00749618797172, -0.03721611395801, 0.06920467763959, 0.01628462406333, -0.25344790059353, 0.15558449135573,
      0.02377945217615, 0.17520704835522, -0.14289799034253, -0.53174909058578, 0.58100494960553},
     {0.01818801111503, 0.02442357316099, -0.02505961724053, -0.05246019024463, -0.23313271880868, 0.38952639978999,
      0.14728154134330, -0.20256413484477, -0.31863563325245, -0.51035327095184},
     {0.95856916599601, -1.91713833199203, 0.95856916599601},
     {0.91885558323625, -1.91542108074780}},
    {8000,
     {-0.02217936801134, 0.04788665548180, -0.04060034127000, -0.11202315195388, -0.02459864859345, 0.14590772289388,
      -0.10214864179676, 0.04267842219415, -0.00275953611929, -0.42163034350696, 0.53648789255105},
     {0.04704409688120, 0.05477720428674, -0.18823009262115, -0.17556493366449, 0.15113130533216, 0.26408300200955,
      -0.04678328784242, -0.03424681017675, -0.43193942311114, -0.25049871956020},
     {0.94597685600279, -1.89195371200558, 0.94597685600279},
     {0.89487434461664, -1.88903307939452}},
};

// The reference loudness the figure is measured against (dB), and the share of windows quieter than
// the level that counts.
constexpr double kReference = 64.82;
constexpr double kPercentile = 0.95;
// LAME's input buffer: it starts with this many samples of silence; a frame is encoded once the
// buffer holds enough for its analysis; the flush encodes what is left plus a frame's worth.
constexpr int kStartPadding = 576 - 48;
// Counted into m_toEncode from the start and taken off again in finish, so the two uses must stay
// equal.
constexpr int kTailPadding = 1152;
constexpr int kEncoderDelay = 576;

}  // namespace

// An unknown rate or a channel count other than 1 or 2 does not throw: m_row stays or becomes -1,
// valid() turns false, addCall ignores its input and finish returns 0.
RadioGainMeter::RadioGainMeter(int sampleRate, int channels, float scale)
    : m_channels(channels == 2 ? 2 : 1)
    , m_factor(32767.0f * scale)
{
    const int rows = int(sizeof kFilters / sizeof kFilters[0]);
    for (int i = 0; i < rows; ++i)
        if (kFilters[i].rate == sampleRate)
            m_row = i;
    if (m_row < 0 || (channels != 1 && channels != 2))
        m_row = -1;
    // Rounded up to whole samples: 44100 Hz gives 2205, 11025 Hz gives 552 rather than 551.25.
    m_window = (sampleRate + 19) / 20;
    m_frameSamples = sampleRate >= 32000 ? 1152 : 576;
    // The first term is the larger for both frame sizes: 1904 for 1152 samples, 1328 for 576.
    m_bufferNeeded = std::max(1024 + m_frameSamples - 272, 512 + m_frameSamples - 32);
    m_buffered = kStartPadding;
    m_toEncode = kEncoderDelay + kTailPadding;
    for (int c = 0; c < 2; ++c) {
        // Room for the history plus the largest piece; addPiece relies on n never exceeding
        // m_frameSamples, which is at most 1152.
        m_in[std::size_t(c)].assign(std::size_t(kHistory + 1152), 0.0f);
        m_mid[std::size_t(c)].assign(std::size_t(kHistory + 1152), 0.0f);
        m_out[std::size_t(c)].assign(std::size_t(kHistory + 1152), 0.0f);
    }
    m_histogram.assign(std::size_t(kBins), 0);
}

void RadioGainMeter::addCall(const float* left, const float* right, std::ptrdiff_t step, int frames)
{
    if (!valid())
        return;
    // With two channels and no right pointer, the left one is measured as both.
    if (!right)
        right = left;
    int done = 0;
    while (done < frames) {
        // Pieces start afresh with each call: two calls of 1000 samples make two pieces of 1000,
        // not 1152 and 848. Joining or splitting calls therefore changes where the float sums are
        // rounded.
        const int n = std::min(m_frameSamples, frames - done);
        for (int i = 0; i < n; ++i) {
            m_in[0][std::size_t(kHistory + i)] = left[std::ptrdiff_t(done + i) * step] * m_factor;
            if (m_channels == 2)
                m_in[1][std::size_t(kHistory + i)] = right[std::ptrdiff_t(done + i) * step] * m_factor;
        }
        addPiece(n);
        done += n;
    }
}

void RadioGainMeter::addPiece(int n)
{
    const Filters& f = kFilters[m_row];
    for (int c = 0; c < m_channels; ++c) {
        // The pointers skip the history, so x[i - 10] at i = 0 reads the oldest sample kept from
        // the previous piece.
        const float* x = m_in[std::size_t(c)].data() + kHistory;
        float* y = m_mid[std::size_t(c)].data() + kHistory;
        float* z = m_out[std::size_t(c)].data() + kHistory;
        const float* b = f.shapeForward;
        const float* a = f.shapeBack;
        // Each output feeds the next ten, so this loop must run in order, and it must finish a
        // sample before the high pass below reads it.
        for (int i = 0; i < n; ++i) {
            // Grouped as LAME groups the terms: the float results must match to the last bit.
            const float forward1 = x[i - 10] * b[0] + x[i - 9] * b[1] + x[i - 8] * b[2] + x[i - 7] * b[3];
            const float forward2 = x[i - 6] * b[4] + x[i - 5] * b[5] + x[i - 4] * b[6] + x[i - 3] * b[7];
            const float forward3 = x[i - 2] * b[8] + x[i - 1] * b[9];
            const float forward = forward1 + forward2 + forward3 + x[i] * b[10];
            const float back = (y[i - 10] * a[0] + y[i - 9] * a[1]) + (y[i - 8] * a[2] + y[i - 7] * a[3])
                               + (y[i - 6] * a[4] + y[i - 5] * a[5]) + (y[i - 4] * a[6] + y[i - 3] * a[7])
                               + (y[i - 2] * a[8] + y[i - 1] * a[9]);
            y[i] = forward - back;
        }
        const float* hb = f.highForward;
        const float* ha = f.highBack;
        for (int i = 0; i < n; ++i) {
            const float forward = y[i - 2] * hb[0] + y[i - 1] * hb[1] + y[i] * hb[2];
            const float back = z[i - 2] * ha[0] + z[i - 1] * ha[1];
            z[i] = forward - back;
        }
    }

    // LAME measures a piece in stretches: its first samples (those that still lean on the previous
    // piece) apart, then up to each window's end.
    int at = 0;
    // Example at 44100 Hz with full pieces: the first splits into 10 and 1142; the second into 10,
    // 1043 (closing the window at 2205) and 99, which opens the next window. measure empties a
    // full window at once, so len is never 0.
    while (at < n) {
        int len = std::min(n - at, m_window - m_inWindow);
        if (at < kHistory)
            len = std::min(len, kHistory - at);
        measure(at, len);
        at += len;
    }

    // Keeps the last ten values for the next piece. A piece shorter than ten keeps part of the
    // older history; the ranges then overlap, which a forward copy to a lower address allows.
    for (int c = 0; c < m_channels; ++c)
        for (auto* v : {&m_in[std::size_t(c)], &m_mid[std::size_t(c)], &m_out[std::size_t(c)]})
            std::copy_n(v->begin() + n, kHistory, v->begin());

    // The encoder's buffer: what decides how much silence the flush adds.
    m_buffered += n;
    m_toEncode += n;
    // One test is enough: the level was below m_bufferNeeded before, and a piece adds no more than
    // the one frame removed here.
    if (m_buffered >= m_bufferNeeded) {
        m_buffered -= m_frameSamples;
        m_toEncode -= m_frameSamples;
        ++m_frames;
    }
}

void RadioGainMeter::measure(int from, int n)
{
    for (int c = 0; c < m_channels; ++c) {
        const float* z = m_out[std::size_t(c)].data() + kHistory + from;
        // Summed in float and added to a double afterwards; the odd samples go first, then groups
        // of four. Changing the type or the grouping changes the rounding.
        float sum = 0;
        const int single = n & 3;
        for (int i = 0; i < single; ++i)
            sum += z[i] * z[i];
        for (int i = single; i < n; i += 4)
            sum += z[i] * z[i] + z[i + 1] * z[i + 1] + z[i + 2] * z[i + 2] + z[i + 3] * z[i + 3];
        m_sum[c] += sum;
    }
    m_inWindow += n;
    // An unfinished window waits for the next stretch; one still open at the end never reaches the
    // histogram.
    if (m_inWindow < m_window)
        return;
    // Mono counts twice, so the halving below gives the mean square of one channel in both cases.
    const double both = m_channels == 2 ? m_sum[0] + m_sum[1] : m_sum[0] + m_sum[0];
    // Hundredths of a dB: a mean square of 1,000,000 gives 6000. The tiny addend keeps digital
    // silence away from log10(0); it lands in bin 0.
    const double level = 1000.0 * std::log10(both / m_inWindow * 0.5 + 1e-37);
    const int bin = level <= 0 ? 0 : int(std::min(level, double(kBins - 1)));
    ++m_histogram[std::size_t(bin)];
    m_sum[0] = m_sum[1] = 0;
    m_inWindow = 0;
}

void RadioGainMeter::feedSilence(int frames)
{
    // A step of 0 reads this one sample over and over. Going through addCall lets the filters ring
    // out and the windows fill as with real audio.
    const float zero[1] = {0.0f};
    addCall(zero, zero, 0, frames);
}

int RadioGainMeter::finish()
{
    if (!valid())
        return 0;
    // The flush: silence, in pieces as large as the buffer still wants (at most a frame), until the
    // frames that hold the rest of the audio and the padding are out.
    const int samples = m_toEncode - kTailPadding;
    // Fills up the last frame, with at least 576 samples of padding. One call of 44100 samples at
    // 44100 Hz leaves samples = 900: padding is 252, raised to 1404, so two frames remain.
    int padding = m_frameSamples - samples % m_frameSamples;
    if (padding < 576)
        padding += m_frameSamples;
    long long left = (samples + padding) / m_frameSamples;
    // Counts the frames that really came out, as a feed may release none: with no input at 44100
    // Hz the buffer wants 1376, gets 1152, and the frame leaves on the next feed of 224. The lower
    // clamp of 1 keeps the loop moving.
    while (left > 0) {
        const long long before = m_frames;
        feedSilence(std::clamp(m_bufferNeeded - m_buffered, 1, 1152));
        left -= m_frames - before;
    }

    std::uint64_t windows = 0;
    for (const std::uint32_t n : m_histogram)
        windows += n;
    // Too little sound for a single whole window: no gain change.
    if (windows == 0)
        return 0;
    // Rounded up, so at least one window counts: 90 windows give 5, and the walk down from the
    // loudest bin stops where the fifth loudest lies. If none above stops it, bin 0 is the answer.
    const auto loud = std::uint32_t(std::ceil(double(windows) * (1.0 - kPercentile)));
    std::uint32_t counted = 0;
    int bin = kBins - 1;
    for (; bin > 0; --bin) {
        counted += m_histogram[std::size_t(bin)];
        if (counted >= loud)
            break;
    }
    const float gain = float(kReference) - float(bin) / 100.0f;
    // Rounds to the nearest tenth, halves upward: bin 7000 gives -5.18 dB and so -52. All-silent
    // input would give 648 and is held at 510.
    const int tenths = int(std::floor(double(gain) * 10.0 + 0.5));
    return std::clamp(tenths, -510, 510);
}

std::uint16_t RadioGainMeter::infoField(int gain)
{
    // Name "radio", originator "set automatically", then sign and magnitude.
    const int magnitude = std::min(std::abs(gain), 510);
    // The sign has its own bit, not two's complement: 52 gives 0x2C34 and -52 gives 0x2E34. The
    // cap at 510 keeps the magnitude within nine bits, clear of the sign.
    return std::uint16_t(0x2000 | 0x0C00 | (gain < 0 ? 0x200 : 0) | magnitude);
}
