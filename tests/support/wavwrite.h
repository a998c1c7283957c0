#pragma once

#include <QByteArray>
#include <QString>
#include <sndfile.h>

#include <functional>
#include <utility>
#include <vector>

// Gives each sample of a generated sound, full scale being 1. It is asked frame by frame and, within
// a frame, channel by channel, so a generator may draw its noise from one random sequence.
using SampleAt = std::function<float(sf_count_t frame, int channel)>;

// Writes `frames` frames with libsndfile in any format it writes (e.g. SF_FORMAT_WAV | SF_FORMAT_PCM_16),
// clipped to full scale, with the texts given as libsndfile string ids (SF_STR_TITLE...) and their texts.
bool writeSoundFile(const QString& path, int sndfileFormat, int channels, int rate, sf_count_t frames,
                    const SampleAt& sample, const std::vector<std::pair<int, QByteArray>>& strings = {});
