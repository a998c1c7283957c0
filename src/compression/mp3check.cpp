#include "compression/mp3check.h"

#include "compression/mp3frames.h"
#include "compression/pendingfile.h"
#include "platform/cpustate.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

namespace {

// Read back in pieces of this size: a few hundred per minute of audio at most.
constexpr qint64 kReadPiece = 64 * 1024;

QString reasonNoFrames() { return QString::fromUtf8("el MP3 no contiene ningún marco de audio"); }
QString reasonBadFrame(std::size_t frame)
{
    return QString::fromUtf8("el marco %1 del MP3 está dañado o toma su audio de donde no está").arg(frame + 1);
}
QString reasonCutFrame() { return QString::fromUtf8("el MP3 termina a mitad de un marco"); }
QString reasonDecoder(long long frame, const char* what)
{
    return QString::fromUtf8("el descodificador MP3 se detuvo en el marco %1 (%2)").arg(frame + 1).arg(QString::fromUtf8(what));
}
QString reasonDecodedFrames(long long decoded, std::size_t frames)
{
    return QString::fromUtf8("el descodificador MP3 leyó %1 de sus %2 marcos").arg(decoded).arg(frames);
}
QString reasonInfoCount(std::size_t frames, quint32 announced)
{
    return QString::fromUtf8("el MP3 tiene %1 marcos y su marco Info anuncia %2").arg(frames).arg(announced);
}
QString reasonLength(long long decoded, long long wanted)
{
    return QString::fromUtf8("el MP3 descodificado tiene %1 muestras por canal y el WAV %2").arg(decoded).arg(wanted);
}
QString reasonNoInfo() { return QString::fromUtf8("el MP3 no tiene marco Info con su retardo y su relleno"); }
QString reasonUnreadable() { return QString::fromUtf8("el MP3 no se pudo leer de nuevo"); }

quint32 big32(const unsigned char* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// The figures of a Xing or Info frame that tell a player how long the stream is.
struct InfoFrame {
    std::optional<quint32> frames;
    int delay = -1;
    int padding = -1;
};

std::optional<InfoFrame> parseInfoFrame(const std::vector<unsigned char>& frame)
{
    if (frame.size() < 4)
        return std::nullopt;
    const std::optional<mp3::FrameInfo> header = mp3::parseHeader(frame.data());
    if (!header)
        return std::nullopt;
    std::size_t p = std::size_t(header->headerBytes() + header->sideInfoBytes);
    if (p + 8 > frame.size() || (std::memcmp(&frame[p], "Info", 4) != 0 && std::memcmp(&frame[p], "Xing", 4) != 0))
        return std::nullopt;
    const quint32 flags = big32(&frame[p + 4]);
    p += 8;
    InfoFrame info;
    if (flags & 1) {
        if (p + 4 > frame.size())
            return std::nullopt;
        info.frames = big32(&frame[p]);
        p += 4;
    }
    p += (flags & 2 ? 4 : 0) + (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0);
    // LAME's extension: the delay and padding in 12 bits each, 21 bytes into it.
    if (p + 24 <= frame.size() && std::memcmp(&frame[p], "LAME", 4) == 0) {
        const unsigned char* d = &frame[p + 21];
        info.delay = (d[0] << 4) | (d[1] >> 4);
        info.padding = ((d[1] & 0x0F) << 8) | d[2];
    }
    return info;
}

}  // namespace

// The file's bytes in order: an ID3v2 tag is passed over, the first frame is LAME's Info frame (its
// final content is only written at the end, so it is read from the file then), and every later frame
// goes both through the program's own frame reader, which checks headers and reservoir pointers, and
// through libmpg123, which decodes it.
class Mp3Check::Decoder {
public:
    explicit Decoder(bool infoFirst) : m_infoFirst(infoFirst)
    {
        m_handle = mpg123_new(nullptr, nullptr);
        if (!m_handle) {
            m_problem = reasonDecoder(0, "sin memoria");
            return;
        }
        // No resynchronisation (a lost frame is an error), no gapless trimming (lengths are counted
        // here), and one channel out: the check needs the frames decoded, not the stereo image, and
        // mixing down spares half the synthesis.
        mpg123_param(m_handle, MPG123_FLAGS, MPG123_QUIET | MPG123_NO_RESYNC | MPG123_IGNORE_INFOFRAME | MPG123_MONO_MIX,
                     0);
        mpg123_format_none(m_handle);
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i)
            mpg123_format(m_handle, rates[i], MPG123_MONO, MPG123_ENC_SIGNED_16);
        if (mpg123_open_feed(m_handle) != MPG123_OK)
            m_problem = reasonDecoder(0, mpg123_strerror(m_handle));
    }
    ~Decoder()
    {
        if (m_handle)
            mpg123_delete(m_handle);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // The next bytes of the file.
    void add(const unsigned char* p, std::size_t n)
    {
        while (n > 0 && m_problem.isEmpty()) {
            if (m_at < m_skipTo) {
                const std::size_t k = std::size_t(std::min<qint64>(qint64(n), m_skipTo - m_at));
                p += k;
                n -= k;
                m_at += qint64(k);
                continue;
            }
            if (m_phase == Phase::Audio) {
                feed(p, n);
                m_at += qint64(n);
                return;
            }
            const std::size_t want = m_phase == Phase::Tag ? 10 : 4;
            if (m_head.size() < want) {
                const std::size_t k = std::min(n, want - m_head.size());
                m_head.insert(m_head.end(), p, p + k);
                p += k;
                n -= k;
                m_at += qint64(k);
                if (m_head.size() < want)
                    return;
            }
            if (m_phase == Phase::Tag) {
                m_phase = Phase::FirstFrame;
                if (std::memcmp(m_head.data(), "ID3", 3) == 0) {
                    const qint64 size = (qint64(m_head[6] & 0x7F) << 21) | (qint64(m_head[7] & 0x7F) << 14)
                        | (qint64(m_head[8] & 0x7F) << 7) | qint64(m_head[9] & 0x7F);
                    m_skipTo = 10 + size + ((m_head[5] & 0x10) ? 10 : 0);
                    m_head.clear();
                }
                continue;
            }
            // The first frame: its header is in m_head, which starts at the frame.
            m_infoAt = m_at - qint64(m_head.size());
            const std::optional<mp3::FrameInfo> first = mp3::parseHeader(m_head.data());
            if (!first) {
                m_problem = reasonBadFrame(0);
                return;
            }
            m_phase = Phase::Audio;
            if (m_infoFirst) {
                m_audioAt = m_infoAt + first->bytes;
                m_skipTo = m_audioAt;
            } else {
                m_audioAt = m_infoAt;
                feed(m_head.data(), m_head.size());
            }
            m_head.clear();
        }
    }

    // The file is over.
    void end()
    {
        if (!m_problem.isEmpty())
            return;
        if (m_phase != Phase::Audio || m_frames.frameCount() == 0)
            m_problem = reasonNoFrames();
        else if (!m_frames.complete())
            m_problem = reasonCutFrame();
        else if (std::size_t(m_decoded) != m_frames.frameCount())
            m_problem = reasonDecodedFrames(m_decoded, m_frames.frameCount());
    }

    const QString& problem() const { return m_problem; }
    qint64 infoAt() const { return m_infoAt; }
    qint64 audioAt() const { return m_audioAt; }
    std::size_t frames() const { return m_frames.frameCount(); }
    long long samples() const { return m_samples; }
    long rate() const { return m_rate; }

private:
    void feed(const unsigned char* p, std::size_t n)
    {
        if (!m_frames.add(p, n)) {
            m_problem = reasonBadFrame(m_frames.frameCount());
            return;
        }
        m_frames.forgetBefore(m_frames.frameCount());
        if (mpg123_feed(m_handle, p, n) != MPG123_OK) {
            m_problem = reasonDecoder(m_decoded, mpg123_strerror(m_handle));
            return;
        }
        for (;;) {
            off_t number = 0;
            unsigned char* audio = nullptr;
            size_t bytes = 0;
            const int r = mpg123_decode_frame(m_handle, &number, &audio, &bytes);
            if (r == MPG123_NEED_MORE)
                return;
            if (r == MPG123_NEW_FORMAT) {
                int channels = 0, encoding = 0;
                mpg123_getformat(m_handle, &m_rate, &channels, &encoding);
                continue;
            }
            if (r != MPG123_OK) {
                m_problem = reasonDecoder(m_decoded, r == MPG123_ERR ? mpg123_strerror(m_handle) : mpg123_plain_strerror(r));
                return;
            }
            ++m_decoded;
            m_samples += (long long)(bytes / sizeof(short));
        }
    }

    enum class Phase { Tag, FirstFrame, Audio };
    const bool m_infoFirst;
    mpg123_handle* m_handle = nullptr;
    Phase m_phase = Phase::Tag;
    std::vector<unsigned char> m_head;
    qint64 m_at = 0;  // file offset of the next byte given
    qint64 m_skipTo = 0;
    qint64 m_infoAt = -1;
    qint64 m_audioAt = -1;
    mp3::FrameStream m_frames{false};
    long long m_decoded = 0;
    long long m_samples = 0;
    long m_rate = 0;
    QString m_problem;
};

Mp3Check::Mp3Check(const PendingFile& file)
    : m_file(file)
    , m_decoder(std::make_unique<Decoder>(true))
{
    try {
        m_thread = std::thread([this] {
            platform::clearUpperVectorState();  // the worker that made this thread may have used it
            run();
        });
    } catch (const std::system_error&) {
        // Then the whole file is decoded at the end, on the caller's thread.
    }
}

Mp3Check::~Mp3Check()
{
    {
        std::lock_guard lock(m_mutex);
        m_finishing = true;
        m_quit = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void Mp3Check::written(qint64 offset, qint64 size)
{
    if (size <= 0)
        return;
    const qint64 end = offset + size;
    std::lock_guard lock(m_mutex);
    // Until the decoder has found the audio, anything it had may matter.
    const qint64 from = m_infoEnd >= 0 ? m_infoEnd : 0;
    if (offset < m_fed && end > from)
        m_stale = true;
    qint64 start = offset;
    qint64 stop = end;
    auto it = m_written.upper_bound(offset);
    if (it != m_written.begin() && std::prev(it)->second >= offset) {
        --it;
        start = it->first;
        stop = std::max(stop, it->second);
        it = m_written.erase(it);
    }
    while (it != m_written.end() && it->first <= stop) {
        stop = std::max(stop, it->second);
        it = m_written.erase(it);
    }
    m_written.emplace(start, stop);
    m_changed.notify_all();
}

qint64 Mp3Check::readyEnd() const
{
    auto it = m_written.upper_bound(m_fed);
    if (it == m_written.begin())
        return m_fed;
    --it;
    return std::max(m_fed, it->second);
}

bool Mp3Check::decodeRange(Decoder& decoder, qint64 from, qint64 to) const
{
    std::vector<unsigned char> piece(std::size_t(std::min(kReadPiece, std::max<qint64>(to - from, 1))));
    for (qint64 at = from; at < to && decoder.problem().isEmpty();) {
        const qint64 n = std::min<qint64>(qint64(piece.size()), to - at);
        if (!m_file.readAt(at, reinterpret_cast<char*>(piece.data()), n))
            return false;
        decoder.add(piece.data(), std::size_t(n));
        at += n;
    }
    return true;
}

void Mp3Check::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || m_finishing || readyEnd() > m_fed; });
        const qint64 end = readyEnd();
        if (m_quit || m_stale || end <= m_fed)
            return;
        const qint64 from = m_fed;
        m_fed = end;  // claimed: bytes written again while they are read make the result stale too
        lock.unlock();
        const bool read = decodeRange(*m_decoder, from, end);
        lock.lock();
        if (m_decoder->audioAt() >= 0)
            m_infoEnd = m_decoder->audioAt();
        if (!read)
            m_stale = true;
        if (!m_decoder->problem().isEmpty())
            return;
    }
}

QString Mp3Check::finish(const Mp3Expectation& expected)
{
    {
        std::lock_guard lock(m_mutex);
        m_finishing = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();

    const bool whole = m_written.size() == 1 && m_written.begin()->first == 0;
    const qint64 end = m_written.empty() ? 0 : m_written.rbegin()->second;
    // A problem found on the way stands unless the bytes it was found in were written again.
    if (m_stale || !whole || m_fed != end) {
        m_decoder = std::make_unique<Decoder>(true);
        if (!decodeRange(*m_decoder, 0, end))
            return reasonUnreadable();
    }
    m_decoder->end();

    // The Info frame is complete only now.
    std::optional<InfoFrame> info;
    if (m_decoder->infoAt() >= 0 && m_decoder->audioAt() > m_decoder->infoAt()) {
        std::vector<unsigned char> frame(std::size_t(m_decoder->audioAt() - m_decoder->infoAt()));
        if (!m_file.readAt(m_decoder->infoAt(), reinterpret_cast<char*>(frame.data()), qint64(frame.size())))
            return reasonUnreadable();
        info = parseInfoFrame(frame);
        if (info && mp3::parseHeader(frame.data())->bytes != int(frame.size()))
            info.reset();
    }
    if (!info && m_decoder->infoAt() >= 0) {
        // LAME writes no Info frame where the frames are too small for one: the first frame is audio.
        m_decoder = std::make_unique<Decoder>(false);
        if (!decodeRange(*m_decoder, 0, end))
            return reasonUnreadable();
        m_decoder->end();
    }
    if (!m_decoder->problem().isEmpty())
        return m_decoder->problem();

    if (info && info->frames && *info->frames != m_decoder->frames())
        return reasonInfoCount(m_decoder->frames(), *info->frames);
    const int delay = info && info->delay >= 0 ? info->delay : expected.encoderDelay;
    const int padding = info && info->padding >= 0 ? info->padding : expected.encoderPadding;
    if (delay < 0 || padding < 0)
        return reasonNoInfo();
    const long long length = m_decoder->samples() - delay - padding;
    const long outRate = m_decoder->rate();
    if (expected.sourceRate <= 0 || outRate <= 0)
        return reasonLength(length, expected.sourceFrames);
    const bool resampled = outRate != expected.sourceRate;
    const long long wanted = resampled
        ? (long long)((__int128)expected.sourceFrames * outRate / expected.sourceRate)
        : expected.sourceFrames;
    if (std::llabs(length - wanted) > (resampled ? 1 : 0))
        return reasonLength(length, wanted);
    return {};
}
