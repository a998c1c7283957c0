#include "compression/lameencoder.h"

#include "compression/lamecalibration.h"
#include "compression/lameid3.h"
#include "compression/pendingfile.h"
#include "compression/wavsource.h"
#include "platform/cpustate.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

#include <lame/lame.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

// What the user reads when a file does not make it, or makes it with a remark.
QString reasonMissing() { return QString::fromUtf8("El archivo no existe"); }
QString reasonUnwritable() { return QString::fromUtf8("No se puede escribir el archivo de destino"); }
QString reasonDiskFull() { return QString::fromUtf8("El disco está lleno"); }
QString reasonNoOutput() { return QString::fromUtf8("No se indicó el archivo de destino"); }
QString reasonSameFile() { return QString::fromUtf8("El archivo de destino es el mismo archivo de origen"); }
QString reasonUnencodable() { return QString::fromUtf8("El audio del archivo no se puede comprimir a MP3"); }
QString reasonUnreadable() { return QString::fromUtf8("No se pudo leer el archivo"); }
QString reasonNoAudio() { return QString::fromUtf8("El archivo no contiene audio"); }
QString remarkCleaned(std::size_t samples)
{
    return QString::fromUtf8("se comprimió, pero %1 muestras no válidas o fuera de rango se cambiaron por silencio "
                             "o por el valor máximo")
        .arg(samples);
}

// 8192 frames keep LAME busy for a few milliseconds per block, so a stop is seen at once.
constexpr int kBlockFrames = 8192;
// LAME's own bound for the MP3 bytes one call may produce.
constexpr int kMaxMp3PerBlock = kBlockFrames * 5 / 4 + 7200;
// MP3 bytes are gathered and written in large pieces: a few system calls per minute of audio.
constexpr size_t kOutBufferBytes = 1 << 20;
// With neither the file's length nor any file of this run to go by, the bar is sized for a few seconds.
constexpr double kDefaultFileMs = 2500.0;
// The driver cannot tick faster than this without costing more than it shows.
constexpr double kMinTickMs = 20.0;

struct LameCloser {
    void operator()(lame_global_flags* g) const { lame_close(g); }
};
using LamePtr = std::unique_ptr<lame_global_flags, LameCloser>;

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

// Output that grows in memory and goes to the file in large pieces.
class Mp3Sink {
public:
    explicit Mp3Sink(PendingFile& file) : m_file(file), m_buffer(kOutBufferBytes) {}

    unsigned char* room() { return m_buffer.data() + m_used; }
    int roomSize() const { return int(m_buffer.size() - m_used); }
    void produced(int n) { m_used += size_t(n); }

    // Writes out when the next block might not fit; false when writing fails.
    bool makeRoom() { return roomSize() >= kMaxMp3PerBlock || flush(); }
    bool flush()
    {
        if (m_used == 0)
            return true;
        if (!m_file.write(reinterpret_cast<const char*>(m_buffer.data()), qint64(m_used)))
            return false;
        m_used = 0;
        return true;
    }

private:
    PendingFile& m_file;
    std::vector<unsigned char> m_buffer;
    size_t m_used = 0;
};

struct WorkResult {
    EncodeOutcome outcome;
    double encodedChannelSeconds = 0;
};

WorkResult fail(const QString& reason)
{
    return {{EncodeOutcome::Kind::Failed, reason}, 0};
}

WorkResult stopped()
{
    return {{EncodeOutcome::Kind::Stopped, QString::fromUtf8("detenido por el usuario")}, 0};
}

}  // namespace

struct LameEncoder::Job {
    QString input;   // as the program gave them; mapped on the worker
    QString output;
    int bitRate = 160;
    bool original = false;
    bool copyright = false;
    bool downMixOff = false;
    std::atomic<bool> stopRequested{false};
};

namespace {

// LAME over a source that is open and checked; the MP3 goes to `out`, still without its final name.
WorkResult encodeStream(LameEncoder::Job& job, WavSource& source, PendingFile& out, const QString& folder)
{
    const int inChannels = source.channels();
    const bool stereoOut = job.downMixOff && inChannels >= 2;
    const int outChannels = stereoOut ? 2 : 1;

    LamePtr lame(lame_init());
    if (!lame)
        return fail(reasonUnencodable());
    lame_global_flags* gfp = lame.get();
    lame_set_in_samplerate(gfp, source.sampleRate());
    lame_set_num_channels(gfp, outChannels);
    lame_set_mode(gfp, outChannels == 1 ? MONO : JOINT_STEREO);
    lame_set_VBR(gfp, vbr_off);
    lame_set_brate(gfp, job.bitRate);
    lame_set_copyright(gfp, job.copyright ? 1 : 0);
    lame_set_original(gfp, job.original ? 1 : 0);
    lame_set_bWriteVbrTag(gfp, 1);            // the Info frame tells decoders the exact length
    lame_set_write_id3tag_automatic(gfp, 0);  // the ID3 tag is ours, written before the first frame
    lame_set_findReplayGain(gfp, 1);          // as the lame tool does by default; it goes in the Info frame
    if (lame_init_params(gfp) < 0)
        return fail(reasonUnencodable());

    const QByteArray id3 = buildId3v2Tag(source.riff().tags);
    if (!id3.isEmpty() && !out.write(id3.constData(), id3.size()))
        return fail(writeFailure(out.savedErrno(), folder));

    Mp3Sink sink(out);
    std::vector<float> in(size_t(kBlockFrames) * size_t(inChannels));
    std::vector<float> left;
    std::vector<float> right;
    std::vector<ChannelWeight> weights;
    if (inChannels > 2)
        weights = source.mixWeights();
    if (inChannels > 1 && !(inChannels == 2 && outChannels == 2)) {
        left.resize(kBlockFrames);
        right.resize(outChannels == 2 ? kBlockFrames : 0);
    }

    sf_count_t framesRead = 0;
    for (;;) {
        if (job.stopRequested.load(std::memory_order_relaxed))
            return stopped();
        const sf_count_t got = source.read(in.data(), kBlockFrames);
        if (got <= 0)
            break;
        framesRead += got;
        const int n = int(got);

        if (!sink.makeRoom())
            return fail(writeFailure(out.savedErrno(), folder));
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
            return fail(reasonUnencodable());
        sink.produced(bytes);
    }

    if (job.stopRequested.load())
        return stopped();
    if (source.readFailed() || framesRead < source.frames())
        return fail(reasonUnreadable());
    if (framesRead == 0)
        return fail(reasonNoAudio());

    if (!sink.makeRoom())
        return fail(writeFailure(out.savedErrno(), folder));
    const int tail = lame_encode_flush(gfp, sink.room(), sink.roomSize());
    if (tail < 0)
        return fail(reasonUnencodable());
    sink.produced(tail);
    if (!sink.flush())
        return fail(writeFailure(out.savedErrno(), folder));

    // LAME left room for the Info frame where the audio starts; it is only complete now.
    std::array<unsigned char, 2880> infoFrame{};
    const size_t infoSize = lame_get_lametag_frame(gfp, infoFrame.data(), infoFrame.size());
    if (infoSize > 0 && infoSize <= infoFrame.size()
        && !out.writeAt(id3.size(), reinterpret_cast<const char*>(infoFrame.data()), qint64(infoSize)))
        return fail(writeFailure(out.savedErrno(), folder));

    const double work = double(framesRead) / source.sampleRate() * outChannels;
    QString remark = source.cleanedSamples() ? remarkCleaned(source.cleanedSamples()) : QString();
    if (source.riff().truncated())
        return {{EncodeOutcome::Kind::Incomplete, remark}, work};
    return {{EncodeOutcome::Kind::Compressed, remark}, work};
}

// One file from start to end, on the worker thread: every disk access happens here.
WorkResult runJob(LameEncoder::Job& job, const LameEncoder::PathMapper& toNative, QSet<QString>& cleanedFolders)
{
    if (job.output.isEmpty())
        return fail(reasonNoOutput());
    const QString input = toNative ? toNative(job.input) : job.input;
    const QString output = toNative ? toNative(job.output) : job.output;
    if (input.isEmpty())
        return fail(reasonMissing());

    WavSource source;
    if (!source.open(input))
        return fail(source.failure());
    if (output.isEmpty() || QFileInfo(output).isDir())
        return fail(reasonUnwritable());
    if (canonicalTarget(output) == QFileInfo(input).canonicalFilePath())
        return fail(reasonSameFile());
    if (job.stopRequested.load())
        return stopped();

    const QString folder = QFileInfo(output).absolutePath();
    if (!cleanedFolders.contains(folder)) {
        // Left by a run that crashed or lost power: nobody will ever finish them.
        PendingFile::removeStale(folder);
        cleanedFolders.insert(folder);
    }
    PendingFile out;
    if (!out.open(output))
        return fail(reasonUnwritable());
    WorkResult result = encodeStream(job, source, out, folder);
    const bool made = result.outcome.kind == EncodeOutcome::Kind::Compressed
        || result.outcome.kind == EncodeOutcome::Kind::Incomplete;
    if (!made)
        return result;
    if (job.stopRequested.load())
        return stopped();
    errno = 0;
    if (!out.commit())
        return fail(writeFailure(out.savedErrno(), folder));
    return result;
}

}  // namespace

LameEncoder::LameEncoder(PathMapper toNative, const AudioLengthHints* hints)
    : m_toNative(std::move(toNative))
    , m_hints(hints)
{
    // A length is only worth as much as the speed it is divided by; measure it before the first file.
    if (!m_hints)
        return;
    try {
        m_calibration = std::thread([this, bitRate = m_bitRate] {
            platform::clearUpperVectorState();  // the user-interface thread made this one
            const LameCalibration measured = calibrateLame(bitRate, m_calibrationStop);
            std::lock_guard lock(m_mutex);
            m_calibratedWork = measured.channelSeconds;
            m_calibratedWall = measured.wallSeconds;
        });
    } catch (const std::system_error&) {
        // Then the files of the run are the only measure.
    }
}

LameEncoder::~LameEncoder()
{
    // The program is ending: the file in progress is abandoned and its unfinished MP3 removed.
    stop();
    m_calibrationStop.store(true);
    if (m_calibration.joinable())
        m_calibration.join();
    joinWorker();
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

LameEncoder::StartStatus LameEncoder::startStatusFor(double expectedMs)
{
    const double ms = std::isfinite(expectedMs) ? std::max(expectedMs, 0.0) : kDefaultFileMs;
    const double interval = std::clamp(std::ceil(ms / 32767.0), kMinTickMs, double(std::numeric_limits<quint16>::max()));
    const double steps = std::clamp(std::round(ms / interval), 1.0, 32767.0);
    return {qint32(interval) * 20, qint32(steps)};
}

double LameEncoder::throughput() const
{
    std::lock_guard lock(m_mutex);
    const double wall = m_calibratedWall + m_measuredWall;
    return wall > 0 ? (m_calibratedWork + m_measuredWork) / wall : 0;
}

// The whole file on one LAME instance at the throughput measured here. An encoder that splits a file
// over several instances running at once must scale this by the share each instance gets, and feed
// the run's measurement with what one instance does, so that the two never count the speed-up twice.
double LameEncoder::expectedEncodeMs(const AudioLength& length) const
{
    if (length.frames <= 0 || length.sampleRate <= 0 || length.channels <= 0)
        return 0;
    const double speed = throughput();
    if (speed <= 0)
        return 0;
    const int outChannels = m_downMixOff && length.channels >= 2 ? 2 : 1;
    return double(length.frames) / length.sampleRate * outChannels / speed * 1000.0;
}

double LameEncoder::expectedFileMs() const
{
    std::lock_guard lock(m_mutex);
    return m_filesMeasured > 0 ? m_measuredWall * 1000.0 / m_filesMeasured : kDefaultFileMs;
}

bool LameEncoder::start()
{
    if (m_running.load())
        return false;
    joinWorker();  // the previous file's worker has finished already: nothing to wait for

    auto job = std::make_shared<Job>();
    job->input = m_input;
    job->output = m_output;
    job->bitRate = m_bitRate;
    job->original = m_original;
    job->copyright = m_copyright;
    job->downMixOff = m_downMixOff;

    // The file is opened on the worker; its length is known here only if the queue had it read in the
    // background. Without it, the bar is sized on the files this run has done so far.
    const std::optional<AudioLength> length = m_hints ? m_hints->lookup(m_input) : std::nullopt;
    const double expected = length ? expectedEncodeMs(*length) : 0;
    const StartStatus status = startStatusFor(expected > 0 ? expected : expectedFileMs());
    m_tickStatus.store(status.tick);
    m_barStatus.store(status.bar);
    {
        std::lock_guard lock(m_mutex);
        m_outcome = {EncodeOutcome::Kind::Running, {}};
    }
    m_job = job;
    m_running.store(true);
    m_startReadsLeft.store(3);

    try {
        m_worker = std::thread([this, job] {
            platform::clearUpperVectorState();  // the user-interface thread made this one
            const auto began = std::chrono::steady_clock::now();
            const WorkResult result = runJob(*job, m_toNative, m_cleanedFolders);
            const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - began;
            {
                std::lock_guard lock(m_mutex);
                m_outcome = result.outcome;
                if (result.encodedChannelSeconds > 0) {
                    m_measuredWork += result.encodedChannelSeconds;
                    m_measuredWall += wall.count();
                    ++m_filesMeasured;
                }
            }
            m_running.store(false);
        });
    } catch (const std::system_error&) {
        m_running.store(false);
        m_job.reset();
        std::lock_guard lock(m_mutex);
        m_outcome = {EncodeOutcome::Kind::Failed, reasonUnencodable()};
        return false;
    }
    return true;
}

bool LameEncoder::stop()
{
    // Only a request: the worker sees it within one block, removes the unfinished MP3 and then
    // reports a negative status. Nothing here waits for it.
    if (m_job)
        m_job->stopRequested.store(true);
    return true;
}

qint32 LameEncoder::status()
{
    int left = m_startReadsLeft.load();
    while (left > 0) {
        if (m_startReadsLeft.compare_exchange_weak(left, left - 1))
            return left == 3 ? m_tickStatus.load() : m_barStatus.load();
    }
    return m_running.load() ? m_barStatus.load() : -1;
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
