#include "encoder/lameencoder.h"

#include "encoder/encodefailure.h"
#include "encoder/encodejob.h"
#include "encoder/lamecalibration.h"
#include "platform/cpustate.h"

#include <QObject>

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
    , m_swept(std::make_unique<SweptFolders>())
    , m_wake(std::make_unique<QObject>())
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
    // The program is ending: the file in progress and those started ahead are abandoned and their
    // unfinished MP3s removed.
    stop();
    m_calibrationStop.store(true);
    if (m_calibration.joinable())
        m_calibration.join();
    reap(true);
    if (m_job && m_job->worker.joinable())
        m_job->worker.join();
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

std::shared_ptr<LameEncoder::Job> LameEncoder::newJob(const UpcomingFile& file, unsigned instances) const
{
    auto job = std::make_shared<Job>();
    job->input = file.input;
    job->output = file.output;
    job->bitRate = file.bitRate;
    job->original = file.original;
    job->copyright = file.copyright;
    job->downMixOff = file.downMixOff;
    job->instances.store(instances);
    // A split takes its second instance only once the file is open: counted from the start, so that
    // no file is started ahead on it meanwhile.
    job->instancesInUse.store(instances > 1 ? 2 : 1);
    job->tamper = m_tamper;
    job->writeWatch = m_writeWatch;
    return job;
}

bool LameEncoder::launch(const std::shared_ptr<Job>& job)
{
    Job* j = job.get();  // the encoder holds the job until its worker is joined
    j->running.store(true);
    // A core let go of between two status reads (or during a hand-over, when there are none) goes to
    // the next file at once.
    j->freed = [this] { wake(); };
    try {
        j->worker = std::thread([this, j] {
            platform::clearUpperVectorState();  // the user-interface thread made this one
            const auto began = std::chrono::steady_clock::now();
            JobResult result = runJob(*j, m_toNative, *m_swept);
            const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - began;
            result.workSeconds = std::max(0.0, wall.count() - result.waitedSeconds);
            // A file thrown away before its turn says nothing of how long files take.
            if (!(j->turn && result.outcome.kind == EncodeOutcome::Kind::Stopped))
                m_speed.addFile(result.encodedChannelSeconds, result.parts, result.workSeconds);
            j->result = std::move(result);
            j->running.store(false);
            wake();
        });
    } catch (const std::system_error&) {
        j->result.outcome = {EncodeOutcome::Kind::Failed, encodeFailureText(EncodeFailure::Unencodable)};
        j->running.store(false);
        return false;
    }
    return true;
}

bool LameEncoder::start()
{
    if (m_job && m_job->running.load())
        return false;
    if (m_job) {
        // The previous file's worker has finished already: nothing to wait for.
        if (m_job->worker.joinable())
            m_job->worker.join();
        m_previous = m_job;
    }
    reap(false);

    const UpcomingFile wanted{m_input, m_output, qint16(m_bitRate), m_original, m_copyright, m_downMixOff};
    // What the driver said would come up to this file has come; what it said of the others holds
    // only if it has kept to it.
    const qsizetype told = m_upcoming.indexOf(wanted);
    if (told >= 0)
        m_upcoming.remove(0, told + 1);
    else
        m_upcoming.clear();
    std::shared_ptr<Job> job;
    const auto ahead = std::find_if(m_ahead.begin(), m_ahead.end(), [&](const auto& j) { return j->file() == wanted; });
    if (ahead != m_ahead.end()) {
        job = *ahead;
        m_ahead.erase(ahead);
        job->adopt();
    } else {
        // The driver has gone another way than it said: what was started ahead may never be asked for,
        // and the cores go to this file.
        while (!m_ahead.empty())
            dropAhead(0);
        job = newJob(wanted, mayTakeEveryInstance(m_input) ? m_instances : 1);
    }

    // The file is opened on the worker; its length is known here only if the queue had it read in the
    // background. Without it, the bar is sized on the files this run has done so far.
    const std::optional<AudioLength> length = m_hints ? m_hints->lookup(m_input) : std::nullopt;
    // On the instances the file has: one when taken up from ahead, or when files come after it.
    const double expected = length ? m_speed.expectedEncodeMs(*length, m_downMixOff, job->instances.load()) : 0;
    const StartStatus status = startStatusFor(expected > 0 ? expected : m_speed.expectedFileMs());
    m_tickStatus.store(status.tick);
    m_barStatus.store(status.bar);
    m_job = job;
    m_startReadsLeft.store(3);
    if (!job->turn && !launch(job))
        return false;
    schedule();
    return true;
}

bool LameEncoder::mayTakeEveryInstance(const QString& input) const
{
    // Split on two instances a file takes about three quarters of one instance's time; the files after
    // it, one on each core, lose nothing to each other. Splitting pays only when those are too short to
    // keep the other core busy, which only the lengths the queue has read can tell.
    if (m_upcoming.isEmpty())
        return true;
    if (!m_hints)
        return false;
    const auto seconds = [this](const QString& path) -> std::optional<double> {
        const std::optional<AudioLength> length = m_hints->lookup(path);
        if (!length || length->sampleRate <= 0)
            return std::nullopt;
        return double(length->frames) / length->sampleRate;
    };
    const std::optional<double> current = seconds(input);
    if (!current)
        return false;
    double after = 0;
    for (const UpcomingFile& file : m_upcoming) {
        const std::optional<double> s = seconds(file.input);
        if (!s || (after += *s) >= *current)
            return false;
    }
    return true;
}

void LameEncoder::setUpcoming(const QList<UpcomingFile>& files)
{
    m_upcoming = files;
    // The file just started has not chosen how many instances to take yet, unless its worker was quick.
    if (m_job && m_job->running.load() && !m_job->turn && !mayTakeEveryInstance(m_job->input))
        m_job->instances.store(1);
    for (std::size_t i = m_ahead.size(); i-- > 0;) {
        if (!m_upcoming.contains(m_ahead[i]->file()))
            dropAhead(i);
    }
    schedule();
}

void LameEncoder::schedule()
{
    reap(false);
    const auto inUse = [](const std::shared_ptr<Job>& j) { return j->running.load() ? j->instancesInUse.load() : 0; };
    // Files being stopped count until their workers are gone: they may be in the middle of a block.
    int busy = m_job ? inUse(m_job) : 0;
    for (const auto& j : m_ahead)
        busy += inUse(j);
    for (const auto& j : m_leaving)
        busy += inUse(j);
    // Twice the cores: files done ahead wait for their turn on no core, and short ones wait in a row.
    const std::size_t most = 2 * std::size_t(m_instances);
    for (const UpcomingFile& file : std::as_const(m_upcoming)) {
        if (busy >= int(m_instances) || m_ahead.size() >= most)
            return;
        if (std::any_of(m_ahead.begin(), m_ahead.end(), [&](const auto& j) { return j->file() == file; }))
            continue;
        auto job = newJob(file, 1);
        job->turn = std::make_unique<Job::Turn>();
        if (!launch(job))
            return;
        m_ahead.push_back(std::move(job));
        ++busy;
    }
}

void LameEncoder::wake()
{
    // One call in flight is enough: it counts every core free when it runs.
    if (m_wakePosted.exchange(true))
        return;
    QMetaObject::invokeMethod(
        m_wake.get(),
        [this] {
            m_wakePosted.store(false);
            schedule();
        },
        Qt::QueuedConnection);
}

void LameEncoder::dropAhead(std::size_t index)
{
    const std::shared_ptr<Job> job = m_ahead[index];
    m_ahead.erase(m_ahead.begin() + std::ptrdiff_t(index));
    job->drop();
    m_leaving.push_back(job);
}

void LameEncoder::reap(bool wait)
{
    for (std::size_t i = m_leaving.size(); i-- > 0;) {
        const std::shared_ptr<Job>& job = m_leaving[i];
        if (!wait && job->running.load())
            continue;
        if (job->worker.joinable())
            job->worker.join();
        m_leaving.erase(m_leaving.begin() + std::ptrdiff_t(i));
    }
}

bool LameEncoder::stop()
{
    // Only a request: the worker sees it within one block, removes the unfinished MP3 and then
    // reports a negative status. Nothing here waits for it. What was started ahead goes too.
    if (m_job)
        m_job->requestStop();
    m_upcoming.clear();
    while (!m_ahead.empty())
        dropAhead(0);
    return true;
}

qint32 LameEncoder::status()
{
    schedule();
    int left = m_startReadsLeft.load();
    while (left > 0) {
        if (m_startReadsLeft.compare_exchange_weak(left, left - 1))
            return left == 3 ? m_tickStatus.load() : m_barStatus.load();
    }
    return m_job && m_job->running.load() ? m_barStatus.load() : -1;
}

int LameEncoder::filesReadyAhead() const
{
    return int(std::count_if(m_ahead.begin(), m_ahead.end(),
                             [](const auto& j) { return j->running.load() && j->instancesInUse.load() == 0; }));
}

const JobResult& LameEncoder::lastResult() const
{
    static const JobResult none;
    if (m_job && !m_job->running.load())
        return m_job->result;
    return m_previous ? m_previous->result : none;
}

int LameEncoder::lastParts() const
{
    return lastResult().parts;
}

bool LameEncoder::lastSameAsOneInstance() const
{
    return lastResult().sameAsOne;
}

double LameEncoder::lastWorkSeconds() const
{
    return lastResult().workSeconds;
}

bool LameEncoder::lastFromAhead() const
{
    return lastResult().fromAhead;
}

EncodeOutcome LameEncoder::lastOutcome() const
{
    if (!m_job)
        return m_outcome;
    if (m_job->running.load())
        return {EncodeOutcome::Kind::Running, {}};
    return m_job->result.outcome;
}
