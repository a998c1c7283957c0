#include "encoder/wavsource.h"

#include "encoder/encodefailure.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The highest rate any recorder or converter writes. A header claiming more is damaged, and LAME would
// spend minutes resampling a few kilobytes from it into noise.
constexpr int HighestSampleRate = 768000;

bool isWavContainer(int format)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
}

bool isBlockCoded(int format)
{
    const int sub = format & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_IMA_ADPCM || sub == SF_FORMAT_MS_ADPCM;
}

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

}  // namespace

std::size_t cleanSamples(float* samples, std::size_t count)
{
    std::size_t changed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const float s = samples[i];
        if (s >= -1.0f && s <= 1.0f)
            continue;  // the common case; NaN fails both comparisons and falls through
        samples[i] = std::isfinite(s) ? std::clamp(s, -1.0f, 1.0f) : 0.0f;
        ++changed;
    }
    return changed;
}

// A file seen through libsndfile's own reading functions with a few header bytes replaced: the
// sizes a recording program left at 0 read as the samples that are really there.
struct WavSource::SizedView {
    QFile file;
    qint64 position = 0;
    std::vector<std::pair<qint64, quint32>> fields;  // offset, little-endian value in its place

    static SizedView* of(void* data) { return static_cast<SizedView*>(data); }
    static sf_count_t length(void* data) { return of(data)->file.size(); }
    static sf_count_t seek(sf_count_t offset, int whence, void* data)
    {
        SizedView* v = of(data);
        const qint64 base = whence == SEEK_CUR ? v->position : whence == SEEK_END ? v->file.size() : 0;
        if (base + offset < 0)
            return -1;
        v->position = base + offset;
        return v->position;
    }
    static sf_count_t read(void* into, sf_count_t count, void* data)
    {
        SizedView* v = of(data);
        if (!v->file.seek(v->position))
            return 0;
        const qint64 got = v->file.read(static_cast<char*>(into), count);
        if (got <= 0)
            return 0;
        auto* bytes = static_cast<unsigned char*>(into);
        for (const auto& [at, value] : v->fields) {
            for (int i = 0; i < 4; ++i) {
                const qint64 p = at + i - v->position;
                if (p >= 0 && p < got)
                    bytes[p] = static_cast<unsigned char>(value >> (8 * i));
            }
        }
        v->position += got;
        return got;
    }
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* data) { return of(data)->position; }
};

void WavSource::SizedViewDeleter::operator()(SizedView* view) const
{
    delete view;
}

bool WavSource::open(const QString& path)
{
    m_snd.reset();
    m_view.reset();
    m_info = SF_INFO{};
    m_riff = WavRiffInfo{};
    m_cleaned = 0;
    m_position = 0;
    const auto fail = [this](const QString& reason) {
        m_snd.reset();
        m_view.reset();
        m_failure = reason;
        return false;
    };

    const QFileInfo fi(path);
    if (path.isEmpty() || !fi.exists() || fi.isDir())
        return fail(encodeFailureText(EncodeFailure::Missing));
    // Opening a FIFO waits for a writer that may never come, and a device never ends.
    if (!fi.isFile())
        return fail(encodeFailureText(EncodeFailure::NotRegular));

    QFile raw(path);
    if (!raw.open(QIODevice::ReadOnly))
        return fail(encodeFailureText(EncodeFailure::Unreadable));
    m_riff = scanWavRiff(raw);
    raw.close();

    if (m_riff.unsizedDataField >= 0) {
        auto view = std::make_unique<SizedView>();
        view->file.setFileName(path);
        if (!view->file.open(QIODevice::ReadOnly))
            return fail(encodeFailureText(EncodeFailure::Unreadable));
        const qint64 size = view->file.size();
        const auto clamp32 = [](qint64 n) { return quint32(std::clamp<qint64>(n, 0, 0xFFFFFFFELL)); };
        view->fields = {{4, clamp32(size - 8)}, {m_riff.unsizedDataField, clamp32(m_riff.presentBytes)}};
        static SF_VIRTUAL_IO io{&SizedView::length, &SizedView::seek, &SizedView::read, &SizedView::write,
                                &SizedView::tell};
        m_view.reset(view.release());
        m_snd.reset(sf_open_virtual(&io, SFM_READ, &m_info, m_view.get()));
    } else {
        m_snd.reset(sf_open(QFile::encodeName(path).constData(), SFM_READ, &m_info));
    }
    if (!m_snd || !isWavContainer(m_info.format) || m_info.channels < 1 || m_info.samplerate < 1) {
        // libsndfile refuses a WAV whose data chunk holds nothing; that file is readable, only empty.
        const bool empty = m_riff.isRiffWave && m_riff.hasData && m_riff.presentBytes == 0;
        return fail(empty ? encodeFailureText(EncodeFailure::NoAudio) : encodeFailureText(EncodeFailure::NotWav));
    }
    // Block-coded samples fill their last block whole; the fact chunk tells how many of them are sound.
    // Only a count within that last block is believed: some writers put other figures there (libsndfile
    // writes an IMA ADPCM file's count divided by its channels).
    if (isBlockCoded(m_info.format) && m_riff.blockFrames > 0 && m_riff.factFrames < m_info.frames
        && m_riff.factFrames > m_info.frames - m_riff.blockFrames)
        m_info.frames = m_riff.factFrames;
    if (m_info.frames <= 0)
        return fail(encodeFailureText(EncodeFailure::NoAudio));
    if (m_info.samplerate > HighestSampleRate)
        return fail(QString::fromUtf8("El archivo declara una frecuencia de muestreo imposible (%1 Hz)")
                        .arg(m_info.samplerate));
    m_failure.clear();
    return true;
}

sf_count_t WavSource::read(float* out, sf_count_t frames)
{
    if (!m_snd)
        return 0;
    // Never past the length the file declares (the fill of a last block lies beyond it).
    frames = std::min(frames, m_info.frames - m_position);
    if (frames <= 0)
        return 0;
    const sf_count_t got = sf_readf_float(m_snd.get(), out, frames);
    if (got <= 0)
        return 0;
    const std::size_t channels = std::size_t(m_info.channels);
    const sf_count_t counted = m_countLimit < 0 ? got : std::clamp<sf_count_t>(m_countLimit - m_position, 0, got);
    m_cleaned += cleanSamples(out, std::size_t(counted) * channels);
    m_cleanedPast += cleanSamples(out + std::size_t(counted) * channels, std::size_t(got - counted) * channels);
    m_position += got;
    return got;
}

bool WavSource::seek(sf_count_t frame)
{
    if (!m_snd || sf_seek(m_snd.get(), frame, SEEK_SET) != frame)
        return false;
    m_position = frame;
    return true;
}

bool WavSource::readFailed() const
{
    return !m_snd || sf_error(m_snd.get()) != SF_ERR_NO_ERROR;
}

std::vector<ChannelWeight> WavSource::mixWeights() const
{
    static constexpr std::array kWaveOrder = {
        SF_CHANNEL_MAP_FRONT_LEFT,
        SF_CHANNEL_MAP_FRONT_RIGHT,
        SF_CHANNEL_MAP_FRONT_CENTER,
        SF_CHANNEL_MAP_LFE,
        SF_CHANNEL_MAP_REAR_LEFT,
        SF_CHANNEL_MAP_REAR_RIGHT,
        SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER,
        SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER,
        SF_CHANNEL_MAP_REAR_CENTER,
        SF_CHANNEL_MAP_SIDE_LEFT,
        SF_CHANNEL_MAP_SIDE_RIGHT,
        SF_CHANNEL_MAP_TOP_CENTER,
        SF_CHANNEL_MAP_TOP_FRONT_LEFT,
        SF_CHANNEL_MAP_TOP_FRONT_CENTER,
        SF_CHANNEL_MAP_TOP_FRONT_RIGHT,
        SF_CHANNEL_MAP_TOP_REAR_LEFT,
        SF_CHANNEL_MAP_TOP_REAR_CENTER,
        SF_CHANNEL_MAP_TOP_REAR_RIGHT,
    };
    const int channels = std::max(m_info.channels, 0);
    std::vector<int> map(std::size_t(channels), SF_CHANNEL_MAP_INVALID);
    if (!m_snd
        || sf_command(m_snd.get(), SFC_GET_CHANNEL_MAP_INFO, map.data(), int(map.size() * sizeof(int))) != SF_TRUE) {
        for (std::size_t i = 0; i < map.size(); ++i)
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
