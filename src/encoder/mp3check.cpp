#include "encoder/mp3check.h"

#include "encoder/mp3frames.h"
#include "encoder/mpg123feed.h"
#include "encoder/pendingfile.h"
#include "platform/cpustate.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

namespace {

// Read back in pieces of this size: a few hundred per minute of audio at most.
constexpr qint64 kReadPiece = 64 * 1024;
// The start of the file is kept as written, for the Info frame, which is complete only at the end:
// reading it back is not needed then (some volumes give back wrong bytes for a file still open).
constexpr qint64 kHeadBytes = 64 * 1024;
// Copied bytes the decoder may lag behind by before the rest is read back from the file instead.
constexpr qint64 kMaxQueued = 8 * 1024 * 1024;

QString reasonNoFrames()
{
    return QString::fromUtf8("el MP3 no contiene ningún marco de audio");
}
QString reasonBadFrame(std::size_t frame)
{
    return QString::fromUtf8("el marco %1 del MP3 está dañado o toma su audio de donde no está").arg(frame + 1);
}
QString reasonCutFrame()
{
    return QString::fromUtf8("el MP3 termina a mitad de un marco");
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
QString reasonNoInfo()
{
    return QString::fromUtf8("el MP3 no tiene marco Info con su retardo y su relleno");
}
QString reasonUnreadable()
{
    return QString::fromUtf8("el MP3 no se pudo leer de nuevo");
}

// The figures of a Xing or Info frame that tell a player how long the stream is; nothing when the
// frame count it announces is cut off.
std::optional<mp3::XingTag> parseInfoFrame(const std::vector<unsigned char>& frame)
{
    std::optional<mp3::XingTag> tag = mp3::parseXingTag(frame.data(), frame.size());
    if (tag && (tag->flags & 1) && !tag->frames)
        return std::nullopt;
    return tag;
}

// Whether a first frame is an Info frame, or the room LAME keeps for one (the header, then zeros).
bool isInfoRoom(const std::vector<unsigned char>& frame)
{
    const std::optional<mp3::FrameInfo> header = mp3::parseHeader(frame.data());
    if (!header || frame.size() < std::size_t(header->bytes))
        return false;
    if (mp3::parseXingTag(frame.data(), frame.size()))
        return true;
    return std::all_of(frame.begin() + 4, frame.end(), [](unsigned char b) { return b == 0; });
}

// Where the audio frames start, after an ID3v2 tag and the first frame (LAME's Info frame, or its
// room): -1 while the bytes do not tell yet.
qint64 audioStart(const std::vector<unsigned char>& head)
{
    if (head.size() < 10)
        return -1;
    const std::optional<mp3::Id3v2Size> id3 = mp3::id3v2Size(head.data(), head.size());
    const qint64 at = id3 ? id3->totalBytes() : 0;
    if (at + 4 > qint64(head.size()))
        return -1;
    const std::optional<mp3::FrameInfo> first = mp3::parseHeader(head.data() + at);
    return first ? at + first->bytes : -1;
}

}  // namespace

// The file's bytes in order: an ID3v2 tag is passed over, the first frame is LAME's Info frame (its
// final content is only written at the end, so it is read from the file then), and every later frame
// goes both through the program's own frame reader, which checks headers and reservoir pointers, and
// through libmpg123, which decodes it.
class Mp3Check::Decoder {
public:
    // The first frame is taken for LAME's Info frame when it is one, or still its empty room (LAME
    // fills it in at the end), unless told it is audio.
    // With a setup, the decoded sound is held against the source.
    Decoder(bool firstIsAudio, const std::optional<SoundMatchSetup>& sound)
        : m_firstIsAudio(firstIsAudio)
        , m_problem(m_mpg123.problem())
    {
        if (sound && sound->allowedNoise > 0) {
            m_match = std::make_unique<SoundMatchThread>(*sound);
            m_mpg123.setSound([m = m_match.get()](const float* p, std::size_t n) { m->addDecoded(p, n); });
        }
    }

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
            const std::size_t want = m_phase == Phase::Tag ? 10 : m_firstBytes > 0 ? m_firstBytes : 4;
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
                if (const std::optional<mp3::Id3v2Size> id3 = mp3::id3v2Size(m_head.data(), m_head.size())) {
                    m_skipTo = id3->totalBytes();
                    m_head.clear();
                }
                continue;
            }
            // The first frame: m_head starts at it, with its header first, then all of it.
            if (m_firstBytes == 0) {
                m_infoAt = m_at - qint64(m_head.size());
                const std::optional<mp3::FrameInfo> first = mp3::parseHeader(m_head.data());
                if (!first) {
                    m_problem = reasonBadFrame(0);
                    return;
                }
                m_firstBytes = std::size_t(first->bytes);
                continue;
            }
            m_phase = Phase::Audio;
            if (!m_firstIsAudio && isInfoRoom(m_head)) {
                m_audioAt = m_infoAt + qint64(m_firstBytes);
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
        else if (std::size_t(m_mpg123.decoded()) != m_frames.frameCount())
            m_problem = reasonDecodedFrames(m_mpg123.decoded(), m_frames.frameCount());
    }

    const QString& problem() const { return m_problem; }
    qint64 infoAt() const { return m_infoAt; }
    qint64 audioAt() const { return m_audioAt; }
    std::size_t frames() const { return m_frames.frameCount(); }
    long long samples() const { return m_mpg123.samples(); }
    long rate() const { return m_mpg123.rate(); }
    // Why the sound differs from the source's, or empty; only once the stream is over.
    QString soundProblem() { return m_match ? m_match->finish() : QString(); }

private:
    void feed(const unsigned char* p, std::size_t n)
    {
        if (!m_frames.add(p, n)) {
            m_problem = reasonBadFrame(m_frames.frameCount());
            return;
        }
        m_frames.forgetBefore(m_frames.frameCount());
        if (!m_mpg123.feed(p, n))
            m_problem = m_mpg123.problem();
    }

    enum class Phase { Tag, FirstFrame, Audio };
    const bool m_firstIsAudio;
    std::size_t m_firstBytes = 0;
    std::unique_ptr<SoundMatchThread> m_match;  // before m_mpg123, which hands it the sound
    Mpg123Feed m_mpg123;
    Phase m_phase = Phase::Tag;
    std::vector<unsigned char> m_head;
    qint64 m_at = 0;  // file offset of the next byte given
    qint64 m_skipTo = 0;
    qint64 m_infoAt = -1;
    qint64 m_audioAt = -1;
    mp3::FrameStream m_frames{false};
    QString m_problem;
};

Mp3Check::Mp3Check(const PendingFile& file)
    : m_file(file)
    , m_decoder(newDecoder(false))
{
    try {
        m_thread = std::thread([this] {
            platform::clearUpperVectorState();  // the worker that made this thread may have used it
            run();
        });
    } catch (const std::system_error&) {
        // Then the queue is decoded at the end, on the caller's thread.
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

std::unique_ptr<Mp3Check::Decoder> Mp3Check::newDecoder(bool firstIsAudio) const
{
    return std::make_unique<Decoder>(firstIsAudio, m_sound);
}

void Mp3Check::compareWith(const SoundMatchSetup& setup)
{
    std::lock_guard lock(m_mutex);
    if (m_frontier > 0 || !m_ahead.empty())
        return;  // the decoder has started already; the sound can only be held against it from the start
    m_sound = setup;
    m_decoder = newDecoder(false);
}

void Mp3Check::written(qint64 offset, const char* data, qint64 size)
{
    if (size <= 0)
        return;
    const qint64 end = offset + size;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::lock_guard lock(m_mutex);
    m_fileEnd = std::max(m_fileEnd, end);
    if (offset < kHeadBytes) {
        const qint64 stop = std::min(end, kHeadBytes);
        if (qint64(m_head.size()) < stop)
            m_head.resize(std::size_t(stop));
        std::copy(bytes, bytes + (stop - offset), m_head.begin() + std::ptrdiff_t(offset));
    }
    if (offset < m_frontier) {
        // Bytes taken already: only the ID3 tag and the Info frame may change afterwards.
        const qint64 audio = audioStart(m_head);
        if (audio < 0 || end > audio)
            m_stale = true;
        if (end <= m_frontier)
            return;
        bytes += m_frontier - offset;
        offset = m_frontier;
    }
    if (offset > m_frontier) {
        // Ahead of a gap: kept as a range, read back once the gap is filled.
        qint64 start = offset;
        qint64 stop = end;
        auto it = m_ahead.upper_bound(offset);
        if (it != m_ahead.begin() && std::prev(it)->second >= offset) {
            --it;
            start = it->first;
            stop = std::max(stop, it->second);
            it = m_ahead.erase(it);
        }
        while (it != m_ahead.end() && it->first <= stop) {
            stop = std::max(stop, it->second);
            it = m_ahead.erase(it);
        }
        m_ahead.emplace(start, stop);
        return;
    }
    // Right at the frontier: the decoder takes a copy, unless it has fallen far behind, when the bytes
    // are read back from the file instead of piling up in memory.
    Piece piece;
    piece.at = offset;
    piece.end = end;
    if (m_queuedBytes + (end - offset) <= kMaxQueued) {
        piece.bytes.assign(bytes, bytes + (end - offset));
        m_queuedBytes += end - offset;
    }
    m_queue.push_back(std::move(piece));
    m_frontier = end;
    // The gap before runs written ahead may be filled now.
    for (auto it = m_ahead.begin(); it != m_ahead.end() && it->first <= m_frontier; it = m_ahead.erase(it)) {
        if (it->second > m_frontier) {
            m_queue.push_back({m_frontier, it->second, {}});
            m_frontier = it->second;
        }
    }
    m_changed.notify_all();
}

bool Mp3Check::decodeRange(Decoder& decoder, qint64 from, qint64 to) const
{
    std::vector<unsigned char> piece(std::size_t(std::min(kReadPiece, std::max<qint64>(to - from, 1))));
    for (qint64 at = from; at < to && decoder.problem().isEmpty() && !m_quit.load(std::memory_order_relaxed);) {
        const qint64 n = std::min<qint64>(qint64(piece.size()), to - at);
        if (!m_file.readAt(at, reinterpret_cast<char*>(piece.data()), n))
            return false;
        decoder.add(piece.data(), std::size_t(n));
        at += n;
    }
    return true;
}

void Mp3Check::drain(std::unique_lock<std::mutex>& lock)
{
    while (!m_queue.empty() && !m_quit && !m_stale && m_decoder->problem().isEmpty()) {
        Piece piece = std::move(m_queue.front());
        m_queue.pop_front();
        m_queuedBytes -= qint64(piece.bytes.size());
        lock.unlock();
        bool read = true;
        if (piece.bytes.empty()) {
            read = decodeRange(*m_decoder, piece.at, piece.end);
        } else {
            // In steps, so that a file abandoned (stopped by the user) does not wait for a whole write.
            for (std::size_t at = 0; at < piece.bytes.size() && !m_quit.load(std::memory_order_relaxed);) {
                const std::size_t n = std::min(std::size_t(kReadPiece), piece.bytes.size() - at);
                m_decoder->add(piece.bytes.data() + at, n);
                at += n;
            }
        }
        lock.lock();
        if (!read)
            m_stale = true;
    }
}

void Mp3Check::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || m_finishing || !m_queue.empty(); });
        drain(lock);
        if (m_quit || m_finishing || m_stale || !m_decoder->problem().isEmpty())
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
    std::unique_lock lock(m_mutex);
    drain(lock);  // what the thread left, or everything when it could not be started

    // Bytes written again after they were decoded, or a gap never filled: the file as it stands now
    // is read back and decoded from its start.
    if (m_stale || !m_ahead.empty()) {
        m_decoder = newDecoder(false);
        if (!decodeRange(*m_decoder, 0, m_fileEnd))
            return reasonUnreadable();
    }
    m_decoder->end();

    // The Info frame is complete only now.
    std::optional<mp3::XingTag> info;
    if (m_decoder->infoAt() >= 0 && m_decoder->audioAt() > m_decoder->infoAt()) {
        std::vector<unsigned char> frame(std::size_t(m_decoder->audioAt() - m_decoder->infoAt()));
        if (m_decoder->audioAt() <= qint64(m_head.size()))
            std::copy_n(m_head.begin() + std::ptrdiff_t(m_decoder->infoAt()), frame.size(), frame.begin());
        else if (!m_file.readAt(m_decoder->infoAt(), reinterpret_cast<char*>(frame.data()), qint64(frame.size())))
            return reasonUnreadable();
        info = parseInfoFrame(frame);
        if (info && mp3::parseHeader(frame.data())->bytes != int(frame.size()))
            info.reset();
    }
    if (!info && m_decoder->audioAt() > m_decoder->infoAt()) {
        // An audio frame that looked like the Info frame's empty room: everything again, from the file.
        m_decoder = newDecoder(true);
        if (!decodeRange(*m_decoder, 0, m_fileEnd))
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
    const long long wanted = resampled ? (long long)((__int128)expected.sourceFrames * outRate / expected.sourceRate)
                                       : expected.sourceFrames;
    // A resampled stream may end a sample either side of the exact ratio. A source only a few frames long
    // comes out of LAME's resampler longer still, by up to 16 source frames' worth: far less than the
    // frame a faulty join repeats or drops.
    const long long surplus =
        resampled ? std::max<long long>(1, (16LL * outRate + expected.sourceRate - 1) / expected.sourceRate) : 0;
    if (length < wanted - (resampled ? 1 : 0) || length > wanted + surplus)
        return reasonLength(length, wanted);
    return m_decoder->soundProblem();
}
