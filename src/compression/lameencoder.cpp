#include "compression/lameencoder.h"

#include "compression/lameid3.h"
#include "compression/wavriff.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include <lame/lame.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

// What the user reads when a file does not make it.
QString reasonMissing() { return QString::fromUtf8("El archivo no existe"); }
QString reasonNotWav() { return QString::fromUtf8("No es un archivo WAV que se pueda leer"); }
QString reasonNoAudio() { return QString::fromUtf8("El archivo no contiene audio"); }
QString reasonUnreadable() { return QString::fromUtf8("No se pudo leer el archivo"); }
QString reasonUnwritable() { return QString::fromUtf8("No se puede escribir el archivo de destino"); }
QString reasonDiskFull() { return QString::fromUtf8("El disco está lleno"); }
QString reasonNoOutput() { return QString::fromUtf8("No se indicó el archivo de destino"); }
QString reasonSameFile() { return QString::fromUtf8("El archivo de destino es el mismo archivo de origen"); }
QString reasonUnencodable() { return QString::fromUtf8("El audio del archivo no se puede comprimir a MP3"); }

// 8192 frames keep LAME busy for a few milliseconds per block, well inside the 100 ms a stop may take.
constexpr int kBlockFrames = 8192;
// LAME's own bound for the MP3 bytes one call may produce.
constexpr int kMaxMp3PerBlock = kBlockFrames * 5 / 4 + 7200;
// MP3 bytes are gathered and written in large pieces: a few system calls per minute of audio.
constexpr size_t kOutBufferBytes = 1 << 20;
// Measured on the machines this program runs on: LAME at its default quality encodes about
// 60 seconds of stereo audio (120 channel-seconds) per second; a little below that, so the
// bar rather waits at the end than jumps.
constexpr double kDefaultThroughput = 100.0;
// Opening, LAME set-up and the rename, whatever the length.
constexpr double kFixedCostMs = 20.0;

struct SndFileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndFilePtr = std::unique_ptr<SNDFILE, SndFileCloser>;

struct LameCloser {
    void operator()(lame_global_flags* g) const { lame_close(g); }
};
using LamePtr = std::unique_ptr<lame_global_flags, LameCloser>;

bool isWavContainer(int format)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
}

// How much of each source channel goes to the left and right of a stereo mix.
struct ChannelWeight {
    float left;
    float right;
};

ChannelWeight weightOf(int position)
{
    constexpr float kSide = 0.7071f;  // -3 dB, the usual share of centre and surround channels
    switch (position) {
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT:
        return {1.0f, 0.0f};
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT:
        return {0.0f, 1.0f};
    case SF_CHANNEL_MAP_REAR_LEFT:
    case SF_CHANNEL_MAP_SIDE_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
    case SF_CHANNEL_MAP_TOP_REAR_LEFT:
        return {kSide, 0.0f};
    case SF_CHANNEL_MAP_REAR_RIGHT:
    case SF_CHANNEL_MAP_SIDE_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
        return {0.0f, kSide};
    case SF_CHANNEL_MAP_LFE:
        return {0.0f, 0.0f};  // the sub-bass is left out, as in every broadcast down-mix
    default:
        return {kSide * kSide, kSide * kSide};  // centre, mono and unknown positions: both sides
    }
}

// Left and right weights for every channel of a source with more than two channels, scaled
// so that the mix cannot clip. Without a channel map the WAVE_FORMAT_EXTENSIBLE order holds.
std::vector<ChannelWeight> mixWeights(SNDFILE* snd, int channels)
{
    static constexpr std::array kWaveOrder = {
        SF_CHANNEL_MAP_FRONT_LEFT,           SF_CHANNEL_MAP_FRONT_RIGHT,           SF_CHANNEL_MAP_FRONT_CENTER,
        SF_CHANNEL_MAP_LFE,                  SF_CHANNEL_MAP_REAR_LEFT,             SF_CHANNEL_MAP_REAR_RIGHT,
        SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER, SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER, SF_CHANNEL_MAP_REAR_CENTER,
        SF_CHANNEL_MAP_SIDE_LEFT,            SF_CHANNEL_MAP_SIDE_RIGHT,            SF_CHANNEL_MAP_TOP_CENTER,
        SF_CHANNEL_MAP_TOP_FRONT_LEFT,       SF_CHANNEL_MAP_TOP_FRONT_CENTER,      SF_CHANNEL_MAP_TOP_FRONT_RIGHT,
        SF_CHANNEL_MAP_TOP_REAR_LEFT,        SF_CHANNEL_MAP_TOP_REAR_CENTER,       SF_CHANNEL_MAP_TOP_REAR_RIGHT,
    };
    std::vector<int> map(size_t(channels), SF_CHANNEL_MAP_INVALID);
    if (sf_command(snd, SFC_GET_CHANNEL_MAP_INFO, map.data(), int(map.size() * sizeof(int))) != SF_TRUE) {
        for (size_t i = 0; i < map.size(); ++i)
            map[i] = i < kWaveOrder.size() ? kWaveOrder[i] : SF_CHANNEL_MAP_INVALID;
    }
    std::vector<ChannelWeight> weights;
    float sumLeft = 0;
    float sumRight = 0;
    for (const int position : map) {
        weights.push_back(weightOf(position));
        sumLeft += weights.back().left;
        sumRight += weights.back().right;
    }
    const float scale = 1.0f / std::max({sumLeft, sumRight, 1.0f});
    for (ChannelWeight& w : weights) {
        w.left *= scale;
        w.right *= scale;
    }
    return weights;
}

SNDFILE* openSndFile(const QString& path, SF_INFO* info)
{
    return sf_open(QFile::encodeName(path).constData(), SFM_READ, info);
}

// libsndfile refuses a WAV whose data chunk holds nothing; that file is readable, only empty.
bool isWavWithoutSamples(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const WavRiffInfo riff = scanWavRiff(file);
    return riff.isRiffWave && riff.hasData && riff.presentBytes == 0;
}

QString canonicalTarget(const QString& path)
{
    const QFileInfo fi(path);
    if (fi.exists())
        return fi.canonicalFilePath();
    const QString dir = fi.absoluteDir().canonicalPath();
    return dir.isEmpty() ? fi.absoluteFilePath() : dir + QLatin1Char('/') + fi.fileName();
}

// A failed write says "disk full" either through errno or through the space left.
QString writeFailure(int savedErrno, const QString& folder)
{
    if (savedErrno == ENOSPC
#ifdef EDQUOT
        || savedErrno == EDQUOT
#endif
    )
        return reasonDiskFull();
    const QStorageInfo storage(folder);
    if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < 64 * 1024)
        return reasonDiskFull();
    return reasonUnwritable();
}

} // namespace

struct LameEncoder::Job {
    QString input;
    QString output;
    int bitRate = 160;
    bool original = false;
    bool copyright = false;
    bool stereoOut = false;
    SndFilePtr snd;
    SF_INFO info{};
    std::atomic<bool> stopRequested{false};
};

namespace {

// Output that grows in memory and goes to the file in large pieces.
class Mp3Sink {
public:
    explicit Mp3Sink(QSaveFile& file) : m_file(file), m_buffer(kOutBufferBytes) {}

    unsigned char* room() { return m_buffer.data() + m_used; }
    int roomSize() const { return int(m_buffer.size() - m_used); }
    void produced(int n) { m_used += size_t(n); }

    // Writes out when the next block might not fit; false (with errno kept) when writing fails.
    bool makeRoom()
    {
        return roomSize() >= kMaxMp3PerBlock || flush();
    }
    bool flush()
    {
        if (m_used == 0)
            return true;
        const qint64 written = m_file.write(reinterpret_cast<const char*>(m_buffer.data()), qint64(m_used));
        if (written != qint64(m_used)) {
            m_errno = errno;
            return false;
        }
        m_used = 0;
        return true;
    }
    int savedErrno() const { return m_errno; }

private:
    QSaveFile& m_file;
    std::vector<unsigned char> m_buffer;
    size_t m_used = 0;
    int m_errno = 0;
};

struct WorkResult {
    EncodeOutcome outcome;
    double encodedChannelSeconds = 0;
};

WorkResult fail(const QString& reason)
{
    return {{EncodeOutcome::Kind::Failed, reason}, 0};
}

WorkResult encode(LameEncoder::Job& job)
{
    SNDFILE* snd = job.snd.get();
    const int inChannels = job.info.channels;
    const int outChannels = job.stereoOut ? 2 : 1;

    // The header's own account of the data, and the INFO texts.
    WavRiffInfo riff;
    {
        QFile raw(job.input);
        if (raw.open(QIODevice::ReadOnly))
            riff = scanWavRiff(raw);
    }

    LamePtr lame(lame_init());
    if (!lame)
        return fail(reasonUnencodable());
    lame_global_flags* gfp = lame.get();
    lame_set_in_samplerate(gfp, job.info.samplerate);
    lame_set_num_channels(gfp, outChannels);
    lame_set_mode(gfp, outChannels == 1 ? MONO : JOINT_STEREO);
    lame_set_VBR(gfp, vbr_off);
    lame_set_brate(gfp, job.bitRate);
    lame_set_copyright(gfp, job.copyright ? 1 : 0);
    lame_set_original(gfp, job.original ? 1 : 0);
    lame_set_bWriteVbrTag(gfp, 1);             // the Info frame tells decoders the exact length
    lame_set_write_id3tag_automatic(gfp, 0);   // the ID3 tag is ours, written before the first frame
    lame_set_findReplayGain(gfp, 1);           // as the lame tool does by default; it goes in the Info frame
    if (lame_init_params(gfp) < 0)
        return fail(reasonUnencodable());

    const QString folder = QFileInfo(job.output).absolutePath();
    QSaveFile out(job.output);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return fail(reasonUnwritable());
    auto cancel = [&out](WorkResult r) {
        out.cancelWriting();
        return r;
    };

    const QByteArray id3 = buildId3v2Tag(riff.tags);
    if (!id3.isEmpty() && out.write(id3) != id3.size())
        return cancel(fail(writeFailure(errno, folder)));

    Mp3Sink sink(out);
    std::vector<float> in(size_t(kBlockFrames) * size_t(inChannels));
    std::vector<float> left;
    std::vector<float> right;
    std::vector<ChannelWeight> weights;
    if (inChannels > 2)
        weights = mixWeights(snd, inChannels);
    if (inChannels > 1 && !(inChannels == 2 && outChannels == 2)) {
        left.resize(kBlockFrames);
        right.resize(outChannels == 2 ? kBlockFrames : 0);
    }

    sf_count_t framesRead = 0;
    for (;;) {
        if (job.stopRequested.load(std::memory_order_relaxed))
            return cancel({{EncodeOutcome::Kind::Stopped, {}}, 0});
        const sf_count_t got = sf_readf_float(snd, in.data(), kBlockFrames);
        if (got <= 0)
            break;
        framesRead += got;
        const int n = int(got);

        if (!sink.makeRoom())
            return cancel(fail(writeFailure(sink.savedErrno(), folder)));
        int bytes = 0;
        if (inChannels == 2 && outChannels == 2) {
            bytes = lame_encode_buffer_interleaved_ieee_float(gfp, in.data(), n, sink.room(), sink.roomSize());
        } else if (inChannels == 1) {
            bytes = lame_encode_buffer_ieee_float(gfp, in.data(), in.data(), n, sink.room(), sink.roomSize());
        } else {
            const float* frame = in.data();
            for (int i = 0; i < n; ++i, frame += inChannels) {
                float l = 0;
                float r = 0;
                if (inChannels == 2) {
                    l = frame[0];
                    r = frame[1];
                } else {
                    for (int c = 0; c < inChannels; ++c) {
                        l += frame[c] * weights[size_t(c)].left;
                        r += frame[c] * weights[size_t(c)].right;
                    }
                }
                if (outChannels == 2) {
                    left[size_t(i)] = l;
                    right[size_t(i)] = r;
                } else {
                    left[size_t(i)] = 0.5f * (l + r);
                }
            }
            bytes = lame_encode_buffer_ieee_float(gfp, left.data(), outChannels == 2 ? right.data() : left.data(), n,
                                                  sink.room(), sink.roomSize());
        }
        if (bytes < 0)
            return cancel(fail(reasonUnencodable()));
        sink.produced(bytes);
    }

    if (job.stopRequested.load())
        return cancel({{EncodeOutcome::Kind::Stopped, {}}, 0});
    if (sf_error(snd) != SF_ERR_NO_ERROR || framesRead < job.info.frames)
        return cancel(fail(reasonUnreadable()));
    if (framesRead == 0)
        return cancel(fail(reasonNoAudio()));

    if (!sink.makeRoom())
        return cancel(fail(writeFailure(sink.savedErrno(), folder)));
    const int tail = lame_encode_flush(gfp, sink.room(), sink.roomSize());
    if (tail < 0)
        return cancel(fail(reasonUnencodable()));
    sink.produced(tail);
    if (!sink.flush())
        return cancel(fail(writeFailure(sink.savedErrno(), folder)));

    // LAME left room for the Info frame where the audio starts; it is only complete now.
    std::array<unsigned char, 2880> infoFrame{};
    const size_t infoSize = lame_get_lametag_frame(gfp, infoFrame.data(), infoFrame.size());
    if (infoSize > 0 && infoSize <= infoFrame.size()) {
        if (!out.seek(id3.size())
            || out.write(reinterpret_cast<const char*>(infoFrame.data()), qint64(infoSize)) != qint64(infoSize))
            return cancel(fail(writeFailure(errno, folder)));
    }

    if (job.stopRequested.load())
        return cancel({{EncodeOutcome::Kind::Stopped, {}}, 0});
    errno = 0;
    if (!out.commit())
        return fail(writeFailure(errno, folder));

    const double seconds = double(framesRead) / job.info.samplerate;
    if (riff.truncated())
        return {{EncodeOutcome::Kind::Incomplete, {}}, seconds * outChannels};
    return {{EncodeOutcome::Kind::Compressed, {}}, seconds * outChannels};
}

} // namespace

LameEncoder::LameEncoder(PathMapper toNative) : m_toNative(std::move(toNative)) {}

LameEncoder::~LameEncoder()
{
    stop();
}

bool LameEncoder::isValidBitRate(int kbps)
{
    static constexpr std::array kRates = {8,  16,  24,  32,  40,  48,  56,  64,  80,
                                          96, 112, 128, 144, 160, 192, 224, 256, 320};
    return std::find(kRates.begin(), kRates.end(), kbps) != kRates.end();
}

bool LameEncoder::setBitRate(qint16 kbps)
{
    if (!isValidBitRate(kbps))
        return false;
    m_bitRate = kbps;
    return true;
}

bool LameEncoder::setOriginal(bool on)
{
    m_original = on;
    return true;
}

bool LameEncoder::setCopyright(bool on)
{
    m_copyright = on;
    return true;
}

bool LameEncoder::setDownMixOff(bool off)
{
    m_downMixOff = off;
    return true;
}

bool LameEncoder::setFiles(const QString& input, QString& output)
{
    m_input = input;
    m_output = output;
    return !input.isEmpty() && !output.isEmpty();
}

qint32 LameEncoder::startStatusFor(double expectedMs)
{
    const double s = std::round(std::sqrt(20.0 * std::max(expectedMs, 0.0)));
    return qint32(std::clamp(s, 11.0, 32767.0));
}

double LameEncoder::throughput() const
{
    std::lock_guard lock(m_mutex);
    return m_measuredWall > 0.05 ? m_measuredWork / m_measuredWall : kDefaultThroughput;
}

void LameEncoder::failAtStart(const QString& reason)
{
    {
        std::lock_guard lock(m_mutex);
        m_outcome = {EncodeOutcome::Kind::Failed, reason};
    }
    m_startStatus.store(startStatusFor(0));
    m_startReadsLeft.store(3);
}

bool LameEncoder::start()
{
    if (m_running.load())
        return false;
    joinWorker();

    const QString input = m_toNative ? m_toNative(m_input) : m_input;
    const QString output = m_toNative ? m_toNative(m_output) : m_output;
    if (m_output.isEmpty()) {
        failAtStart(reasonNoOutput());
        return false;
    }
    const QFileInfo inInfo(input);
    if (input.isEmpty() || !inInfo.isFile()) {
        failAtStart(reasonMissing());
        return false;
    }
    if (output.isEmpty() || QFileInfo(output).isDir()) {
        failAtStart(reasonUnwritable());
        return false;
    }
    if (canonicalTarget(output) == inInfo.canonicalFilePath()) {
        failAtStart(reasonSameFile());
        return false;
    }
    {
        QFile probe(input);
        if (!probe.open(QIODevice::ReadOnly)) {
            failAtStart(reasonUnreadable());
            return false;
        }
    }

    auto job = std::make_shared<Job>();
    job->input = input;
    job->output = output;
    job->bitRate = m_bitRate;
    job->original = m_original;
    job->copyright = m_copyright;
    job->snd.reset(openSndFile(input, &job->info));
    if (!job->snd || !isWavContainer(job->info.format) || job->info.channels < 1 || job->info.samplerate < 1) {
        failAtStart(isWavWithoutSamples(input) ? reasonNoAudio() : reasonNotWav());
        return false;
    }
    if (job->info.frames <= 0) {
        failAtStart(reasonNoAudio());
        return false;
    }
    job->stereoOut = m_downMixOff && job->info.channels >= 2;

    const int outChannels = job->stereoOut ? 2 : 1;
    const double audioSeconds = double(job->info.frames) / job->info.samplerate;
    const double expectedMs = audioSeconds * outChannels / throughput() * 1000.0 + kFixedCostMs;
    m_startStatus.store(startStatusFor(expectedMs));
    {
        std::lock_guard lock(m_mutex);
        m_outcome = {EncodeOutcome::Kind::Running, {}};
    }
    m_job = job;
    m_running.store(true);
    m_startReadsLeft.store(3);

    try {
        m_worker = std::thread([this, job] {
            const auto began = std::chrono::steady_clock::now();
            WorkResult result = encode(*job);
            job->snd.reset();
            const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - began;
            {
                std::lock_guard lock(m_mutex);
                m_outcome = result.outcome;
                if (result.encodedChannelSeconds > 0) {
                    m_measuredWork += result.encodedChannelSeconds;
                    m_measuredWall += wall.count();
                }
            }
            m_running.store(false);
        });
    } catch (const std::system_error&) {
        m_running.store(false);
        m_job.reset();
        failAtStart(reasonUnencodable());
        return false;
    }
    return true;
}

bool LameEncoder::stop()
{
    m_startReadsLeft.store(0);
    if (m_job)
        m_job->stopRequested.store(true);
    joinWorker();
    return true;
}

qint32 LameEncoder::status()
{
    int left = m_startReadsLeft.load();
    while (left > 0) {
        if (m_startReadsLeft.compare_exchange_weak(left, left - 1))
            return m_startStatus.load();
    }
    return m_running.load() ? m_startStatus.load() : -1;
}

EncodeOutcome LameEncoder::lastOutcome() const
{
    std::lock_guard lock(m_mutex);
    return m_outcome;
}

void LameEncoder::joinWorker()
{
    if (m_worker.joinable())
        m_worker.join();
    m_job.reset();
}
