#include "encoder/lameencoder.h"

#include "encoder/encodefailure.h"
#include "encoder/encodejob.h"
#include "encoder/lamecalibration.h"
#include "platform/cpustate.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// The driver cannot tick faster than this without costing more than it shows.
constexpr double kMinTickMs = 20.0;

}  // namespace

LameEncoder::LameEncoder(PathMapper toNative, const AudioLengthHints* hints, unsigned instances)
    : m_toNative(std::move(toNative))
    , m_hints(hints)
{
    setInstances(instances > 0 ? instances : std::max(1u, std::thread::hardware_concurrency()));

    // A length is only worth as much as the speed it is divided by; measure it before the first file.
    if (!m_hints) {
        m_speed.endCalibration();
        return;
    }
    try {
        m_calibration = std::thread([this, bitRate = m_bitRate, pair = m_instances >= 2] {
            platform::clearUpperVectorState();  // the user-interface thread made this one
            const LameCalibration alone = calibrateLame(bitRate, m_calibrationStop);
            m_speed.addCalibration(alone);
            if (pair && alone.wallSeconds > 0)
                m_speed.addPairCalibration(alone, calibrateLamePair(bitRate, m_calibrationStop));
            m_speed.endCalibration();
        });
    } catch (const std::system_error&) {
        // Then the files of the run are the only measure.
        m_speed.endCalibration();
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
    const double ms = std::isfinite(expectedMs) ? std::max(expectedMs, 0.0) : EncodeSpeed::kDefaultFileMs;
    const double interval =
        std::clamp(std::ceil(ms / 32767.0), kMinTickMs, double(std::numeric_limits<quint16>::max()));
    const double steps = std::clamp(std::round(ms / interval), 1.0, 32767.0);
    return {qint32(interval) * 20, qint32(steps)};
}

bool LameEncoder::calibrated() const
{
    return m_speed.calibrated();
}

double LameEncoder::throughput() const
{
    return m_speed.throughput();
}

double LameEncoder::expectedEncodeMs(const AudioLength& length) const
{
    return m_speed.expectedEncodeMs(length, m_downMixOff, m_instances);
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
    const StartStatus status = startStatusFor(expected > 0 ? expected : m_speed.expectedFileMs());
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
            const JobResult result = runJob(*job, m_toNative, m_cleanedFolders);
            const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - began;
            m_speed.addFile(result.encodedChannelSeconds, result.parts, wall.count());
            {
                std::lock_guard lock(m_mutex);
                m_outcome = result.outcome;
                m_lastParts = result.parts;
                m_lastSameAsOne = result.sameAsOne;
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
