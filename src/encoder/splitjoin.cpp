/*
 * Makes one stream in the file out of the two instances' streams once the join frame has been
 * chosen. After the second thread has ended, the frame positions of the two streams are checked
 * against each other, the bytes the join frame takes from earlier frames are patched into the
 * first stream, and both sides of the join are written. The filler bits and the Info frame are
 * then rewritten in the file itself. The order matters: patching needs bytes still held in
 * m_pending, and the Info frame's checksum is read back from the finished audio.
 */
#include "encoder/splitjoin.h"

#include "encoder/infoframe.h"
#include "encoder/pendingfile.h"

#include <algorithm>

namespace splitjoin {

namespace {

// A run of bytes of one stream: (stream offset, length).
using Piece = std::pair<std::size_t, std::size_t>;

// The last `count` slot bytes before frame `index`, gathered from the raw bytes of its stream, earliest
// first. `at(i)` gives frame i's offset and header facts; `bytes` starts at stream offset `base`.
template <typename FrameAt>
bool slotTail(const std::vector<unsigned char>& bytes, std::size_t base, std::size_t index, int count, FrameAt at,
              std::vector<Piece>& pieces)
{
    // Walks back from the frame before `index`, taking whole slots and, at the last one reached,
    // only its end. With a count of 500 and slots of 300 bytes, that is 300 from frame index - 1
    // and the last 200 of index - 2, listed with the 200 first. A count of 0 succeeds with no
    // pieces; running out of frames fails.
    pieces.clear();
    int left = count;
    for (std::size_t i = index; left > 0 && i-- > 0;) {
        const auto [offset, info] = at(i);
        if (offset == std::size_t(-1))
            return false;
        const std::size_t slotBegin = offset + std::size_t(info.headerBytes() + info.sideInfoBytes);
        const int take = std::min(left, info.slotBytes());
        const std::size_t from = offset + std::size_t(info.bytes) - std::size_t(take);
        // For m_pending, anything before `base` has been flushed already and can no longer be
        // patched in memory.
        if (from < base || from < slotBegin || from + std::size_t(take) > base + bytes.size())
            return false;
        pieces.insert(pieces.begin(), {from, std::size_t(take)});
        left -= take;
    }
    return left == 0;
}

}  // namespace

Outcome FirstInstance::waitForSecond()
{
    // With the thread ended, m_shared and m_secondHead can be read without the lock from here on,
    // and a later stopSecond() has nothing left to join.
    m_second.join();
    if (m_stopRequested.load())
        return {Kind::Stopped};
    if (m_shared.failure != Kind::Done)
        return {m_shared.failure, m_shared.writeErrno};
    m_radioGain = m_shared.radioGain;
    if (m_shared.endPadding < 0 || m_own.empty()
        || m_own.front().offset != m_frames.leadingBytes() + std::size_t(m_plan.bytesBefore)
        || m_join - m_secondFrom >= m_shared.marks.size())
        return {Kind::NotJoined};
    // The second stream's first frame lands where this stream's frame of the same number starts.
    const Mark& theirJoin = m_shared.marks[m_join - m_secondFrom];
    // Both streams must have the same number of bytes between frame m_secondFrom and the join. If
    // that frame starts at 50000 here and at 400 in theirs, a join at 20400 in theirs must be at
    // 70000 here.
    if (m_own.front().offset + (theirJoin.offset - m_shared.marks.front().offset)
        != m_own[m_join - m_secondFrom].offset)
        return {Kind::NotJoined};
    return {};
}

bool FirstInstance::spliceReservoir()
{
    const std::size_t joinInSecond = m_join - m_secondFrom;
    const Mark& theirJoin = m_shared.marks[joinInSecond];
    auto theirAt = [&](std::size_t i) { return std::pair{m_shared.marks[i].offset, m_shared.marks[i].info}; };
    auto ownAt = [&](std::size_t i) {
        // m_own begins at frame m_secondFrom, so a reservoir reaching further back makes slotTail
        // fail.
        return i < m_secondFrom ? std::pair{std::size_t(-1), mp3::FrameInfo{}}
                                : std::pair{m_own[i - m_secondFrom].offset, m_own[i - m_secondFrom].info};
    };
    std::vector<Piece> theirPieces;
    std::vector<Piece> ownPieces;
    // Both calls ask for the same count, so the totals match even where the slots are cut
    // differently.
    if (!slotTail(m_secondHead, 0, joinInSecond, theirJoin.mainDataBegin, theirAt, theirPieces)
        || !slotTail(m_pending, m_pendingAt, m_join, theirJoin.mainDataBegin, ownAt, ownPieces))
        return false;
    std::vector<unsigned char> carried;
    for (const auto& [from, length] : theirPieces)
        carried.insert(carried.end(), m_secondHead.begin() + std::ptrdiff_t(from),
                       m_secondHead.begin() + std::ptrdiff_t(from + length));
    std::size_t copied = 0;
    for (const auto& [from, length] : ownPieces) {
        // The carried bytes are laid out again along this stream's slots, stepping over its
        // headers and side info: 200 + 300 bytes there may become 250 + 250 here.
        std::copy_n(carried.begin() + std::ptrdiff_t(copied), length,
                    m_pending.begin() + std::ptrdiff_t(from - m_pendingAt));
        copied += length;
    }
    return true;
}

Outcome FirstInstance::writeJoined()
{
    const Mark& theirJoin = m_shared.marks[m_join - m_secondFrom];
    const std::size_t ownJoinOffset = m_own[m_join - m_secondFrom].offset;
    // What m_pending holds from the join on is not written: the second stream's frames take its
    // place.
    if (const int err = flushBefore(ownJoinOffset))
        return {Kind::WriteFailed, err};
    // Only the part of the second stream kept in m_secondHead is written here; what follows
    // m_secondHeadEnd has to be in the file already.
    if (theirJoin.offset < m_secondHeadEnd) {
        if (!m_out.writeAt(m_streamStart + qint64(ownJoinOffset),
                           reinterpret_cast<const char*>(m_secondHead.data() + theirJoin.offset),
                           qint64(m_secondHeadEnd - theirJoin.offset)))
            return {Kind::WriteFailed, m_out.savedErrno()};
    }
    return {};
}

std::size_t FirstInstance::joinedBytes() const
{
    // The second stream counts without its own lead: 400 + 4000000 + (3000400 - 400) gives
    // 7000400.
    return m_frames.leadingBytes() + std::size_t(m_plan.bytesBefore) + (m_shared.streamBytes - m_shared.lead);
}

Outcome FirstInstance::alignFiller()
{
    const std::size_t joinInSecond = m_join - m_secondFrom;
    const bool theirPhase = m_shared.marks[joinInSecond].fillerPhase;
    if (theirPhase == m_own[joinInSecond].fillerPhase)
        return {};
    // Read through once to be sure every stretch reads as LAME's filler, then rewrite: a file
    // left half rewritten would decode as neither.
    const std::size_t from = m_own.front().offset;
    const std::size_t to = joinedBytes();
    std::vector<char> buffer(kWriteChunk);
    std::vector<unsigned char> settled;
    for (const bool flip : {false, true}) {
        // The bytes fed in start at frame m_secondFrom, so the join comes joinInSecond frames into
        // them.
        mp3::FillerFlip filler(joinInSecond, theirPhase, flip, get_lame_short_version());
        std::size_t writeAt = from;
        const auto writeSettled = [&]() {
            filler.takeSettled(settled);
            if (!flip || settled.empty())
                return true;
            const bool ok = m_out.writeAt(m_streamStart + qint64(writeAt),
                                          reinterpret_cast<const char*>(settled.data()), qint64(settled.size()));
            // Settled bytes can lag behind those read, so the write position advances on its own
            // count and not with `at`.
            writeAt += settled.size();
            return ok;
        };
        for (std::size_t at = from; at < to;) {
            const std::size_t n = std::min(buffer.size(), to - at);
            if (!m_out.readAt(m_streamStart + qint64(at), buffer.data(), qint64(n)))
                return {Kind::NotJoined};
            if (!filler.add(reinterpret_cast<const unsigned char*>(buffer.data()), n)) {
                // In the first pass nothing has been changed yet, so the join stands and only the
                // difference is reported. In the second the file may be partly rewritten, and it
                // has to be encoded again.
                if (flip)
                    return {Kind::NotJoined};
                m_fillerDiffers = true;
                return {};
            }
            at += n;
            if (!writeSettled())
                return {Kind::WriteFailed, m_out.savedErrno()};
        }
        if (!filler.finish()) {
            if (flip)
                return {Kind::NotJoined};
            m_fillerDiffers = true;
            return {};
        }
        // finish() can settle bytes held back until the end, so they are collected once more.
        if (!writeSettled())
            return {Kind::WriteFailed, m_out.savedErrno()};
    }
    return {};
}

Outcome FirstInstance::rewriteInfoFrame()
{
    const std::size_t lead = m_frames.leadingBytes();
    infoframe::JoinedStream stream;
    stream.frames = m_secondFrom + m_shared.frames;
    stream.bytes = joinedBytes();
    stream.kbps = m_own.front().info.bitRate;
    stream.endPadding = m_shared.endPadding;
    stream.lastModeByte = m_shared.lastModeByte;
    infoframe::Frame tag{};
    const std::optional<infoframe::Layout> layout = infoframe::fromLame(m_lame, tag, lead, m_radioGain);
    if (!layout)
        return {Kind::NotJoined};
    infoframe::setJoinedCounts(tag, *layout, stream);
    // The range starts after the Info frame, so writing that frame below does not change the
    // checksum.
    const std::optional<std::uint16_t> music = musicCrc(lead, stream.bytes);
    if (!music)
        return {Kind::NotJoined};
    infoframe::setMusicCrc(tag, *layout, *music);
    infoframe::seal(tag, *layout);
    if (!m_out.writeAt(m_streamStart, reinterpret_cast<const char*>(tag.data()), qint64(lead)))
        return {Kind::WriteFailed, m_out.savedErrno()};
    return {};
}

std::optional<std::uint16_t> FirstInstance::musicCrc(std::size_t from, std::size_t to) const
{
    std::uint16_t crc = 0;
    std::vector<char> buffer(kWriteChunk);
    qint64 at = m_streamStart + qint64(from);
    const qint64 end = m_streamStart + qint64(to);
    while (at < end) {
        const qint64 n = std::min<qint64>(qint64(buffer.size()), end - at);
        if (!m_out.readAt(at, buffer.data(), n))
            return std::nullopt;
        // The running value goes into the next call, so the result does not depend on how the
        // range is cut into chunks.
        crc = infoframe::crc16(crc, reinterpret_cast<const unsigned char*>(buffer.data()), std::size_t(n));
        at += n;
    }
    return crc;
}

}  // namespace splitjoin
