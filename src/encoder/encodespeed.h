#pragma once

#include "platform/audiolength.h"

#include <mutex>

struct LameCalibration;

// How fast this machine encodes, from which the progress bar is sized: a calibration run before the
// first file, then every file of the run as it ends. Read on the program's thread while the worker
// and the calibration write to it, so every figure is behind its own lock.
class EncodeSpeed {
public:
    // With neither the file's length nor any file of this run to go by, the bar is sized for a few seconds.
    static constexpr double kDefaultFileMs = 2500.0;

    // One LAME instance alone over the calibration's audio.
    void addCalibration(const LameCalibration& alone);
    // Two instances at once over the same audio: how much each slows the other down, which is what
    // a file split over two cores loses against two free cores. Nothing when `both` measured nothing.
    void addPairCalibration(const LameCalibration& alone, const LameCalibration& both);
    // The calibration has finished, or could not run; the files of the run are the only measure then.
    void endCalibration();
    bool calibrated() const;

    // A file that ended after `wallSeconds`, having encoded `channelSeconds` of audio (0 for one that
    // failed or stopped, which says nothing of the speed) on `parts` LAME instances.
    void addFile(double channelSeconds, int parts, double wallSeconds);

    // Channel-seconds one instance encodes per second of wall time; 0 while nothing has been measured.
    double throughput() const;
    // How long encoding a file of this length should take, in ms; 0 while nothing has been measured.
    double expectedEncodeMs(const AudioLength& length, bool downMixOff, unsigned instances) const;
    // Milliseconds one file took on average in this run, or kDefaultFileMs before the first.
    double expectedFileMs() const;

private:
    double singleThroughput() const;  // with m_mutex held

    mutable std::mutex m_mutex;  // guards what follows
    bool m_calibrated = false;
    double m_calibratedWork = 0;  // channel-seconds the calibration encoded
    double m_calibratedWall = 0;
    double m_pairSlowdown = 1;   // each of two instances at once against one alone, from the calibration
    double m_measuredWork = 0;   // channel-seconds of audio encoded by one instance
    double m_measuredWall = 0;   // seconds it took
    double m_splitShareSum = 0;  // split files: their time as a share of one instance's
    int m_splitFiles = 0;
    double m_fileWall = 0;  // seconds every finished file took
    int m_filesMeasured = 0;
};
