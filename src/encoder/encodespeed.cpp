#include "encoder/encodespeed.h"

#include "encoder/lamecalibration.h"
#include "encoder/splitplan.h"

#include <algorithm>

namespace {

// A file split over two cores takes about this share of one instance's time, the decode check
// included, which has no core of its own then (bench_window --check, 180 s of stereo: 1847 ms on two
// instances against 2729 ms on one; LAME alone, bench_seams: 0.49 for 300 s, 0.55 for 60 s). Taking
// LAME's figure alone put the end of the first split file's bar a fifth early. That is on two cores
// of its own; where two instances at once run slower than one alone, the share grows with them.
constexpr double kSplitShare = 0.68;

}  // namespace

void EncodeSpeed::addCalibration(const LameCalibration& alone)
{
    std::lock_guard lock(m_mutex);
    m_calibratedWork = alone.channelSeconds;
    m_calibratedWall = alone.wallSeconds;
}

void EncodeSpeed::addPairCalibration(const LameCalibration& alone, const LameCalibration& both)
{
    if (both.channelSeconds <= 0)
        return;
    const double slowdown = (both.wallSeconds / both.channelSeconds) / (alone.wallSeconds / alone.channelSeconds);
    std::lock_guard lock(m_mutex);
    m_pairSlowdown = std::clamp(slowdown, 1.0, 2.0);
}

void EncodeSpeed::endCalibration()
{
    std::lock_guard lock(m_mutex);
    m_calibrated = true;
}

bool EncodeSpeed::calibrated() const
{
    std::lock_guard lock(m_mutex);
    return m_calibrated;
}

void EncodeSpeed::addFile(double channelSeconds, int parts, double wallSeconds)
{
    if (channelSeconds <= 0)
        return;
    std::lock_guard lock(m_mutex);
    m_fileWall += wallSeconds;
    ++m_filesMeasured;
    if (parts == 1) {
        m_measuredWork += channelSeconds;
        m_measuredWall += wallSeconds;
    } else if (const double one = singleThroughput(); one > 0) {
        // What splitting saved on this file, against one instance at the speed measured.
        m_splitShareSum += wallSeconds / (channelSeconds / one);
        ++m_splitFiles;
    }
}

double EncodeSpeed::throughput() const
{
    std::lock_guard lock(m_mutex);
    return singleThroughput();
}

double EncodeSpeed::singleThroughput() const
{
    const double wall = m_calibratedWall + m_measuredWall;
    return wall > 0 ? (m_calibratedWork + m_measuredWork) / wall : 0;
}

// The whole file on one LAME instance at the throughput measured here, times the share of that time
// a file split over the cores takes (measured on this run's split files; bench_seams before the first).
double EncodeSpeed::expectedEncodeMs(const AudioLength& length, bool downMixOff, unsigned instances) const
{
    if (length.frames <= 0 || length.sampleRate <= 0 || length.channels <= 0)
        return 0;
    std::lock_guard lock(m_mutex);
    const double speed = singleThroughput();
    if (speed <= 0)
        return 0;
    const int outChannels = downMixOff && length.channels >= 2 ? 2 : 1;
    const double channelSeconds = double(length.frames) / length.sampleRate * outChannels;
    const double oneInstanceMs = channelSeconds / speed * 1000.0;
    if (!splitPays(channelSeconds, instances))
        return oneInstanceMs;
    // Before the first split file, two free cores are what the calibration found them to be.
    return oneInstanceMs * (m_splitFiles > 0 ? m_splitShareSum / m_splitFiles : kSplitShare * m_pairSlowdown);
}

double EncodeSpeed::expectedFileMs() const
{
    std::lock_guard lock(m_mutex);
    return m_filesMeasured > 0 ? m_fileWall * 1000.0 / m_filesMeasured : kDefaultFileMs;
}
