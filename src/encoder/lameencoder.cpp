#include "encoder/lameencoder.h"

#include "encoder/encodefailure.h"
#include "encoder/lameblocks.h"
#include "encoder/lamecalibration.h"
#include "encoder/lameid3.h"
#include "encoder/mp3check.h"
#include "encoder/pendingfile.h"
#include "encoder/splitencode.h"
#include "encoder/wavsource.h"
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
QString remarkCleaned(std::size_t samples)
{
    return QString::fromUtf8("se comprimió, pero %1 muestras no válidas o fuera de rango se cambiaron por silencio "
                             "o por el valor máximo")
        .arg(samples);
}
QString remarkCheckedAgain(const QString& caught)
{
    return QString::fromUtf8("el primer MP3 no pasó la comprobación (%1); se comprimió de nuevo con una sola "
                             "instancia de LAME y el nuevo sí la pasó")
        .arg(caught);
}
QString reasonCheckFailed(const QString& caught)
{
    return QString::fromUtf8("El MP3 no pasó la comprobación, tampoco comprimido de nuevo con una sola instancia de "
                             "LAME: %1")
        .arg(caught);
}

// MP3 bytes are gathered and written in large pieces: a few system calls per minute of audio. Not
// larger: the decode check follows the writes, and what it has left when the file ends is what its
// end costs the file's time (bench_window --check).
constexpr size_t kOutBufferBytes = 256 * 1024;
// With neither the file's length nor any file of this run to go by, the bar is sized for a few seconds.
constexpr double kDefaultFileMs = 2500.0;
// A file split over two cores takes about this share of one instance's time, the decode check
// included, which has no core of its own then (bench_window --check, 180 s of stereo: 1847 ms on two
// instances against 2729 ms on one; LAME alone, bench_seams: 0.49 for 300 s, 0.55 for 60 s). Taking
// LAME's figure alone put the end of the first split file's bar a fifth early. That is on two cores
// of its own; where two instances at once run slower than one alone, the share grows with them.
constexpr double kSplitShare = 0.68;
// The driver cannot tick faster than this without costing more than it shows.
constexpr double kMinTickMs = 20.0;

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
        return encodeFailureText(EncodeFailure::DiskFull);
    const QStorageInfo storage(folder);
    if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < 64 * 1024)
        return encodeFailureText(EncodeFailure::DiskFull);
    return encodeFailureText(EncodeFailure::Unwritable);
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
    int parts = 1;
    Mp3Expectation expected;  // what decoding the MP3 back must give
    bool sameAsOne = true;    // see LameEncoder::lastSameAsOneInstance
};

WorkResult fail(const QString& reason)
{
    return {{EncodeOutcome::Kind::Failed, reason}, 0, 1, {}, true};
}

WorkResult fail(EncodeFailure failure)
{
    return fail(encodeFailureText(failure));
}

WorkResult stopped()
{
    return {{EncodeOutcome::Kind::Stopped, encodeFailureText(EncodeFailure::Stopped)}, 0, 1, {}, true};
}

}  // namespace

struct LameEncoder::Job {
    QString input;   // as the program gave them; mapped on the worker
    QString output;
    int bitRate = 160;
    bool original = false;
    bool copyright = false;
    bool downMixOff = false;
    unsigned instances = 1;  // LAME instances one file may use at once
    LameEncoder::OutputTamper tamper;
    LameEncoder::WriteWatch writeWatch;
    std::atomic<bool> stopRequested{false};
};

namespace {

WorkResult finished(const WavSource& source, sf_count_t framesRead, std::size_t cleaned, int outChannels, int parts,
                    lame_global_flags* gfp = nullptr)
{
    const double work = double(framesRead) / source.sampleRate() * outChannels;
    QString remark = cleaned ? remarkCleaned(cleaned) : QString();
    Mp3Expectation expected;
    expected.sourceFrames = framesRead;
    expected.sourceRate = source.sampleRate();
    if (gfp) {
        expected.encoderDelay = lame_get_encoder_delay(gfp);
        expected.encoderPadding = lame_get_encoder_padding(gfp);
    }
    const auto kind = source.riff().truncated() ? EncodeOutcome::Kind::Incomplete : EncodeOutcome::Kind::Compressed;
    return {{kind, remark}, work, parts, expected, true};
}

// LAME over a source that is open and checked; the MP3 goes to `out`, still without its final name.
// `inputPath` lets a second instance read the file too.
WorkResult encodeStream(LameEncoder::Job& job, WavSource& source, const QString& inputPath, PendingFile& out,
                        const QString& folder, bool mayUseParts)
{
    const int inChannels = source.channels();
    LameSetup setup;
    setup.inRate = source.sampleRate();
    setup.outChannels = job.downMixOff && inChannels >= 2 ? 2 : 1;
    setup.bitRate = job.bitRate;
    setup.original = job.original;
    setup.copyright = job.copyright;
    LamePtr lame = newLame(setup);
    if (!lame)
        return fail(EncodeFailure::Unencodable);
    lame_global_flags* gfp = lame.get();

    const QByteArray id3 = buildId3v2Tag(source.riff().tags);
    if (!id3.isEmpty() && !out.write(id3.constData(), id3.size()))
        return fail(writeFailure(out.savedErrno(), folder));

    if (mayUseParts) {
        if (const std::optional<SplitPlan> plan = planSplit(gfp, source.frames(), job.instances)) {
            // Each instance would measure the loudness of its own part only: the split encoder
            // measures the whole source itself, as one instance would, and LAME's is not needed.
            setup.replayGain = false;
            lame.reset();  // one instance at a time: each holds about a megabyte
            lame = newLame(setup);
            if (!lame)
                return fail(EncodeFailure::Unencodable);
            gfp = lame.get();
            const SplitResult split =
                encodeSplit(gfp, source, inputPath, setup, *plan, out, id3.size(), job.stopRequested);
            switch (split.kind) {
            case SplitResult::Kind::Done:
                if (split.framesRead < source.frames())
                    return fail(EncodeFailure::Unreadable);
            {
                WorkResult done = finished(source, split.framesRead, split.cleanedSamples, setup.outChannels, split.parts);
                done.sameAsOne = !split.fillerDiffers;
                return done;
            }
            case SplitResult::Kind::Stopped:
                return stopped();
            case SplitResult::Kind::ReadFailed:
                return fail(EncodeFailure::Unreadable);
            case SplitResult::Kind::EncodeFailed:
                return fail(EncodeFailure::Unencodable);
            case SplitResult::Kind::WriteFailed:
                // Some volumes (FAT through FUSE, some network shares) refuse the second part's
                // write far past the end of the file. One instance writes straight on; a disk that
                // is really full fails there too, and is reported then.
            case SplitResult::Kind::NotJoined:
                return {{EncodeOutcome::Kind::Running, {}}, 0, 1, {}, true};  // the caller encodes it again in one piece
            }
        }
    }

    Mp3Sink sink(out);
    BlockEncoder encoder(gfp, source, setup.outChannels);
    std::vector<float> in(size_t(kBlockFrames) * size_t(inChannels));

    sf_count_t framesRead = 0;
    for (;;) {
        if (job.stopRequested.load(std::memory_order_relaxed))
            return stopped();
        const sf_count_t got = source.read(in.data(), kBlockFrames);
        if (got <= 0)
            break;
        framesRead += got;
        if (!sink.makeRoom())
            return fail(writeFailure(out.savedErrno(), folder));
        const int bytes = encoder.encode(in.data(), int(got), sink.room(), sink.roomSize());
        if (bytes < 0)
            return fail(EncodeFailure::Unencodable);
        sink.produced(bytes);
    }

    if (job.stopRequested.load())
        return stopped();
    if (source.readFailed() || framesRead < source.frames())
        return fail(EncodeFailure::Unreadable);
    if (framesRead == 0)
        return fail(EncodeFailure::NoAudio);

    if (!sink.makeRoom())
        return fail(writeFailure(out.savedErrno(), folder));
    const int tail = lame_encode_flush(gfp, sink.room(), sink.roomSize());
    if (tail < 0)
        return fail(EncodeFailure::Unencodable);
    sink.produced(tail);
    if (!sink.flush())
        return fail(writeFailure(out.savedErrno(), folder));

    // LAME left room for the Info frame where the audio starts; it is only complete now.
    std::array<unsigned char, 2880> infoFrame{};
    const size_t infoSize = lame_get_lametag_frame(gfp, infoFrame.data(), infoFrame.size());
    if (infoSize > 0 && infoSize <= infoFrame.size()
        && !out.writeAt(id3.size(), reinterpret_cast<const char*>(infoFrame.data()), qint64(infoSize)))
        return fail(writeFailure(out.savedErrno(), folder));

    return finished(source, framesRead, source.cleanedSamples(), setup.outChannels, 1, gfp);
}

// One file from start to end, on the worker thread: every disk access happens here.
WorkResult runJob(LameEncoder::Job& job, const LameEncoder::PathMapper& toNative, QSet<QString>& cleanedFolders)
{
    if (job.output.isEmpty())
        return fail(EncodeFailure::NoOutput);
    const QString input = toNative ? toNative(job.input) : job.input;
    const QString output = toNative ? toNative(job.output) : job.output;
    if (input.isEmpty())
        return fail(EncodeFailure::Missing);

    WavSource source;
    if (!source.open(input))
        return fail(source.failure());
    if (output.isEmpty() || QFileInfo(output).isDir())
        return fail(EncodeFailure::Unwritable);
    if (canonicalTarget(output) == QFileInfo(input).canonicalFilePath())
        return fail(EncodeFailure::SameFile);
    if (job.stopRequested.load())
        return stopped();

    const QString folder = QFileInfo(output).absolutePath();
    if (!cleanedFolders.contains(folder)) {
        // Left by a run that crashed or lost power: nobody will ever finish them.
        PendingFile::removeStale(folder);
        cleanedFolders.insert(folder);
    }
    // One encoding of the file into a new pending MP3, decoded back as it is written.
    std::unique_ptr<PendingFile> out;
    std::unique_ptr<Mp3Check> check;
    unsigned attempt = 0;
    auto encodeOnce = [&](WavSource& from, bool mayUseParts) {
        check.reset();
        out = std::make_unique<PendingFile>();
        if (!out->open(output))
            return fail(EncodeFailure::Unwritable);
        check = std::make_unique<Mp3Check>(*out);
        out->setWriteObserver([c = check.get(), &job](qint64 offset, const char* data, qint64 size) {
            c->written(offset, data, size);
            if (job.writeWatch)
                job.writeWatch(job.stopRequested);
        });
        WorkResult r = encodeStream(job, from, input, *out, folder, mayUseParts);
        if (job.tamper && (r.outcome.kind == EncodeOutcome::Kind::Compressed
                           || r.outcome.kind == EncodeOutcome::Kind::Incomplete))
            job.tamper(*out, attempt);
        ++attempt;
        return r;
    };
    auto again = [&]() {
        WavSource fresh;
        if (!fresh.open(input))
            return fail(fresh.failure());
        return encodeOnce(fresh, false);
    };
    auto made = [](const WorkResult& r) {
        return r.outcome.kind == EncodeOutcome::Kind::Compressed || r.outcome.kind == EncodeOutcome::Kind::Incomplete;
    };

    WorkResult result = encodeOnce(source, job.instances > 1);
    if (result.outcome.kind == EncodeOutcome::Kind::Running) {
        // The parts could not be joined: the same file once more, by one instance, from a fresh start.
        result = again();
    }
    if (!made(result))
        return result;
    // Nothing replaces the destination before it decodes back whole; what fails the check is made
    // once more by one instance, the simplest way LAME has of writing it.
    if (const QString caught = check->finish(result.expected); !caught.isEmpty()) {
        if (job.stopRequested.load())
            return stopped();
        result = again();
        if (!made(result))
            return result;
        if (const QString second = check->finish(result.expected); !second.isEmpty())
            return fail(reasonCheckFailed(second));
        const QString remark = remarkCheckedAgain(caught);
        result.outcome.reason = result.outcome.reason.isEmpty() ? remark
                                                                : result.outcome.reason + QStringLiteral("; ") + remark;
    }
    check.reset();
    if (job.stopRequested.load())
        return stopped();
    errno = 0;
    if (!out->commit())
        return fail(writeFailure(out->savedErrno(), folder));
    return result;
}

}  // namespace

LameEncoder::LameEncoder(PathMapper toNative, const AudioLengthHints* hints)
    : m_toNative(std::move(toNative))
    , m_hints(hints)
{
    bool set = false;
    const int wanted = qEnvironmentVariableIntValue("TRAVOLEN_ENCODER_THREADS", &set);
    setInstances(set && wanted > 0 ? unsigned(wanted) : std::max(1u, std::thread::hardware_concurrency()));

    // A length is only worth as much as the speed it is divided by; measure it before the first file.
    if (!m_hints) {
        m_calibrated.store(true);
        return;
    }
    try {
        m_calibration = std::thread([this, bitRate = m_bitRate, pair = m_instances >= 2] {
            platform::clearUpperVectorState();  // the user-interface thread made this one
            const LameCalibration measured = calibrateLame(bitRate, m_calibrationStop);
            {
                std::lock_guard lock(m_mutex);
                m_calibratedWork = measured.channelSeconds;
                m_calibratedWall = measured.wallSeconds;
            }
            if (pair && measured.wallSeconds > 0) {
                const LameCalibration both = calibrateLamePair(bitRate, m_calibrationStop);
                if (both.channelSeconds > 0) {
                    const double slowdown = (both.wallSeconds / both.channelSeconds)
                                            / (measured.wallSeconds / measured.channelSeconds);
                    std::lock_guard lock(m_mutex);
                    m_pairSlowdown = std::clamp(slowdown, 1.0, 2.0);
                }
            }
            m_calibrated.store(true);
        });
    } catch (const std::system_error&) {
        // Then the files of the run are the only measure.
        m_calibrated.store(true);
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

bool LameEncoder::calibrated() const
{
    return m_calibrated.load();
}

double LameEncoder::throughput() const
{
    std::lock_guard lock(m_mutex);
    return singleThroughput();
}

double LameEncoder::singleThroughput() const
{
    const double wall = m_calibratedWall + m_measuredWall;
    return wall > 0 ? (m_calibratedWork + m_measuredWork) / wall : 0;
}

// The whole file on one LAME instance at the throughput measured here, times the share of that time
// a file split over the cores takes (measured on this run's split files; bench_seams before the first).
double LameEncoder::expectedEncodeMs(const AudioLength& length) const
{
    if (length.frames <= 0 || length.sampleRate <= 0 || length.channels <= 0)
        return 0;
    std::lock_guard lock(m_mutex);
    const double speed = singleThroughput();
    if (speed <= 0)
        return 0;
    const int outChannels = m_downMixOff && length.channels >= 2 ? 2 : 1;
    const double channelSeconds = double(length.frames) / length.sampleRate * outChannels;
    const double oneInstanceMs = channelSeconds / speed * 1000.0;
    if (!splitPays(channelSeconds, m_instances))
        return oneInstanceMs;
    // Before the first split file, two free cores are what the calibration found them to be.
    return oneInstanceMs * (m_splitFiles > 0 ? m_splitShareSum / m_splitFiles : kSplitShare * m_pairSlowdown);
}

double LameEncoder::expectedFileMs() const
{
    std::lock_guard lock(m_mutex);
    return m_filesMeasured > 0 ? m_fileWall * 1000.0 / m_filesMeasured : kDefaultFileMs;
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
    job->instances = m_instances;
    job->tamper = m_tamper;
    job->writeWatch = m_writeWatch;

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
                m_lastParts = result.parts;
                m_lastSameAsOne = result.sameAsOne;
                if (result.encodedChannelSeconds > 0) {
                    m_fileWall += wall.count();
                    ++m_filesMeasured;
                    if (result.parts == 1) {
                        m_measuredWork += result.encodedChannelSeconds;
                        m_measuredWall += wall.count();
                    } else if (const double one = singleThroughput(); one > 0) {
                        // What splitting saved on this file, against one instance at the speed measured.
                        m_splitShareSum += wall.count() / (result.encodedChannelSeconds / one);
                        ++m_splitFiles;
                    }
                }
            }
            m_running.store(false);
        });
    } catch (const std::system_error&) {
        m_running.store(false);
        m_job.reset();
        std::lock_guard lock(m_mutex);
        m_outcome = {EncodeOutcome::Kind::Failed, encodeFailureText(EncodeFailure::Unencodable)};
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

int LameEncoder::lastParts() const
{
    std::lock_guard lock(m_mutex);
    return m_lastParts;
}

bool LameEncoder::lastSameAsOneInstance() const
{
    std::lock_guard lock(m_mutex);
    return m_lastSameAsOne;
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
