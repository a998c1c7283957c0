/*
 * Builds once, and then hands out, a table of test files for reading WAVs: ordinary ones in many
 * formats, rates, channel counts and lengths, damaged ones, and some that are no WAV at all. A
 * sound is a function of frame and channel. A writer closure turns it into a file through
 * libsndfile or through chunks laid out by hand, and some writers then alter the bytes of the
 * finished file. Building the table stores these closures and renders no audio; the work happens
 * when an entry's writer is called with a path. Sounds, noise and header texts come from fixed
 * numbers, not from a clock or a global generator.
 */
#include "corpuswavs.h"

#include <QByteArray>
#include <QFile>

#include <lame/lame.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// ---- Sounds: sample value (full scale 1) of a frame and a channel, the same on every call.

using Sound = std::function<double(sf_count_t frame, int channel)>;

// The result depends on the three arguments alone, so blocks may be rendered in any order and the
// second half of a sound can be asked for without the first.
double noiseAt(std::uint64_t seed, sf_count_t frame, int channel)
{
    // splitmix64 of the position: random access, and no library's distribution in the way.
    std::uint64_t z = seed * 0x9E3779B97F4A7C15ULL + std::uint64_t(frame) * 0xBF58476D1CE4E5B9ULL
                      + std::uint64_t(channel) * 0x94D049BB133111EBULL;
    // Unsigned arithmetic wraps modulo 2^64 by definition, so overflow in these products is part
    // of the mixing.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    // The top 53 bits fill a double's mantissa exactly: 0 to 2^53 - 1 divided by 2^52 is 0 up to
    // just below 2, so the result lies in [-1, 1) and never reaches +1.
    return double(z >> 11) / double(1ULL << 52) - 1.0;
}

// A few wandering tones and a little noise, different on every channel: LAME works as on real music.
Sound music(int rate, unsigned seed = 1)
{
    // Captures are by value, because the returned Sound outlives this call and is kept in the
    // table.
    return [rate, seed](sf_count_t i, int c) {
        const double t = double(i) / rate;
        // With seed 1 the base pitch is 180 * 1.07 = 192.6 Hz on channel 0 and 240.75 Hz on
        // channel 1, swinging by up to 30 percent over time. Only seed % 5 reaches the pitch, so
        // seeds 5 and 10 share their tones and differ in the noise alone.
        const double hz = 180.0 * (1 + 0.07 * (seed % 5)) * (1 + 0.25 * c) * (1 + 0.3 * std::sin(t * 0.9));
        // The three amplitudes add up to 0.46, so the music stays below half of full scale unless
        // it is scaled.
        return 0.3 * std::sin(2 * M_PI * hz * t) + 0.12 * std::sin(2 * M_PI * 2.97 * hz * t + c)
               + 0.04 * noiseAt(seed, i, c);
    };
}

Sound silence()
{
    return [](sf_count_t, int) { return 0.0; };
}

Sound constant(double v)
{
    return [v](sf_count_t, int) { return v; };
}

Sound noise(unsigned seed, double amplitude)
{
    return [seed, amplitude](sf_count_t i, int c) { return amplitude * noiseAt(seed, i, c); };
}

// Full scale, a different pitch on each channel.
Sound square(int rate)
{
    return [rate](sf_count_t i, int c) {
        // Whole frames per cycle: at 44.1 kHz 147 for channel 0 and 107 for channel 1. The floor
        // of 2 keeps the modulo below from dividing by zero at very low rates and leaves one high
        // and one low frame.
        const sf_count_t period = std::max<sf_count_t>(2, rate / (300 + 110 * c));
        return (i % period) < period / 2 ? 1.0 : -1.0;
    };
}

Sound scaled(Sound s, double gain)
{
    // The gain is applied to the double, so the product may pass full scale; what becomes of it
    // then depends on the sample format written.
    return [s = std::move(s), gain](sf_count_t i, int c) { return gain * s(i, c); };
}

// `first` before frame `from`, `then` after it.
Sound switchAt(sf_count_t from, Sound first, Sound then)
{
    // Both sounds get the absolute frame number, so `then` is heard from its own frame `from`
    // onwards, not from its beginning.
    return [from, first = std::move(first), then = std::move(then)](sf_count_t i, int c) {
        return i < from ? first(i, c) : then(i, c);
    };
}

// Every `every`th sample of each channel replaced by `v` (a NaN, an infinity).
Sound sprinkled(Sound s, sf_count_t every, double v)
{
    // Adding the channel staggers the hits: with every = 97, channel 0 is replaced at frames 0,
    // 97, 194 and channel 1 at 96, 193. `every` must not be 0.
    return [s = std::move(s), every, v](sf_count_t i, int c) { return (i + c) % every == 0 ? v : s(i, c); };
}

// ---- libsndfile writers.

struct SndOptions {
    // One SF_CHANNEL_MAP_ value per channel, in interleaving order; empty leaves the map unset.
    std::vector<int> channelMap;
    bool ambisonic = false;
    bool broadcast = false;
    // SF_STR_ ids with their texts. Only the pointers are kept until the file is written, so the
    // texts need static lifetime, as string literals have.
    std::vector<std::pair<int, const char*>> strings;
};

// Renders a sound through libsndfile. False means the format was refused, the file could not be
// opened, or a write or the close failed; in the last two cases a partial file can remain at the
// path.
bool sndWrite(const QString& path, int format, int channels, int rate, sf_count_t frames, const Sound& sound,
              const SndOptions& options = {})
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    // Refuses combinations the library cannot write, such as GSM 6.10 in stereo, before a file is
    // created.
    if (!sf_format_check(&info))
        return false;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f)
        return false;
    // A PEAK chunk carries the time of writing; without it two runs write the same bytes.
    sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Without clipping, a value beyond full scale would wrap round to the opposite sign when
    // converted to integers.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if (!options.channelMap.empty()) {
        // sf_command takes a non-const pointer, so the const options are copied first. Its size
        // argument counts bytes: six channels give 24, not 6.
        std::vector<int> map = options.channelMap;
        sf_command(f, SFC_SET_CHANNEL_MAP_INFO, map.data(), int(map.size() * sizeof(int)));
    }
    if (options.ambisonic)
        sf_command(f, SFC_WAVEX_SET_AMBISONIC, nullptr, SF_AMBISONIC_B_FORMAT);
    if (options.broadcast) {
        // Zeroed first, so the fields not set here hold zeros and not whatever was on the stack,
        // which would differ between runs.
        SF_BROADCAST_INFO bext{};
        std::snprintf(bext.description, sizeof bext.description, "%s", "Toma 3, sala grande");
        std::snprintf(bext.originator, sizeof bext.originator, "%s", "Grabadora de campo");
        // Fixed-width fields without a terminator.
        std::memcpy(bext.origination_date, "2019-04-01", sizeof bext.origination_date);
        // The array holds exactly these eight characters; sizeof the destination leaves the
        // literal's own terminator out.
        std::memcpy(bext.origination_time, "12:00:00", sizeof bext.origination_time);
        // The reference is a count of samples, here 158,760,000, which fits the low 32-bit word;
        // the high word stays 0.
        bext.time_reference_low = 44100 * 3600;
        bext.version = 1;
        sf_command(f, SFC_SET_BROADCAST_INFO, &bext, sizeof bext);
    }
    // Strings, like the commands above, are set before the first samples so that they can still go
    // into the header ahead of the audio.
    for (const auto& [id, text] : options.strings)
        sf_set_string(f, id, text);
    // Rendering in blocks keeps memory small for long files: 44,100 frames go out as ten blocks of
    // 4096 and a last one of 3140. With 0 frames the loop is skipped and only headers are written.
    constexpr sf_count_t Block = 4096;
    std::vector<double> block(size_t(Block * channels));
    bool wrote = true;
    for (sf_count_t done = 0; done < frames && wrote;) {
        const sf_count_t n = std::min(Block, frames - done);
        for (sf_count_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                block[size_t(i * channels + c)] = sound(done + i, c);
        // libsndfile returns the number of frames taken; a short count ends the loop, and the
        // function then returns false.
        wrote = sf_writef_double(f, block.data(), n) == n;
        done += n;
    }
    // The close comes first in the condition, so the handle is released even after a failed write.
    // Closing also completes the header sizes, hence its result counts as well.
    return sf_close(f) == 0 && wrote;
}

// MP3 frames of a sound, as LAME writes them at 160 kbit/s, for a WAV that wraps them.
QByteArray lameStream(int channels, int rate, sf_count_t frames, const Sound& sound)
{
    lame_t lame = lame_init();
    lame_set_num_channels(lame, channels);
    lame_set_in_samplerate(lame, rate);
    lame_set_brate(lame, 160);
    // Turns off the information frame LAME would otherwise put first, so the stream holds just
    // frames of sound.
    lame_set_bWriteVbrTag(lame, 0);
    QByteArray out;
    // An empty array is the sign of failure here; the encoder has to be closed on this path too.
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        return out;
    }
    // The whole sound is held in memory at once and encoded in a single call, which suits the one
    // second it is used for.
    std::vector<float> pcm(size_t(frames * channels));
    for (sf_count_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            pcm[size_t(i * channels + c)] = float(sound(i, c));
    // LAME asks for 1.25 times the samples plus 7200 bytes in the worst case; the rest is spare
    // room. For 44,100 frames this is 55,125 + 7200 + 16,384 = 78,709 bytes.
    std::vector<unsigned char> mp3(size_t(frames * 5 / 4 + 7200 + 16384));
    int n = lame_encode_buffer_interleaved_ieee_float(lame, pcm.data(), int(frames), mp3.data(), int(mp3.size()));
    // Negative results are LAME's error codes, not lengths, and must not reach append.
    if (n >= 0)
        out.append(reinterpret_cast<const char*>(mp3.data()), n);
    // The encoder holds back samples until it has whole frames; the flush pads and emits the last
    // ones. Reusing the buffer is fine because its bytes have already been copied out.
    n = lame_encode_flush(lame, mp3.data(), int(mp3.size()));
    if (n >= 0)
        out.append(reinterpret_cast<const char*>(mp3.data()), n);
    lame_close(lame);
    return out;
}

// ---- Files written byte by byte, for the headers no library writes.

QByteArray le16(quint32 v)
{
    // Only the low 16 bits survive, so larger values are cut silently: 0x1FFFE is written as FE
    // FF.
    const char bytes[2] = {char(v & 0xFF), char((v >> 8) & 0xFF)};
    return QByteArray(bytes, 2);
}

QByteArray le32(quint32 v)
{
    // Low half first: 44100, which is 0xAC44, becomes 44 AC 00 00.
    return le16(v & 0xFFFF) + le16(v >> 16);
}

// A new value needs a case in bytesOf and in samples, and a look at tagOf and bitsOf, whose
// fallbacks take it for PCM that fills its container.
enum class Enc { U8, S16, S16BE, S24, S32, F32, F64, S12in16, S20in24 };

// Size of the container, not of the significant bits: 12-bit samples take 2 bytes and 20-bit
// samples 3.
int bytesOf(Enc e)
{
    switch (e) {
    case Enc::U8:
        return 1;
    case Enc::S16:
    case Enc::S16BE:
    case Enc::S12in16:
        return 2;
    case Enc::S24:
    case Enc::S20in24:
        return 3;
    case Enc::S32:
    case Enc::F32:
        return 4;
    case Enc::F64:
        return 8;
    }
    return 0;
}

// Integer samples of `bits` significant bits, left-justified in `bytes` bytes, little-endian.
QByteArray intSample(double v, int bits, int bytes)
{
    // Example with 12 bits in 2 bytes: 0.5 gives 0.5 * 2048 = 1024, shifted left by 4 to 0x4000,
    // written 00 40. The four lowest bits stay 0.
    const double top = std::ldexp(1.0, bits - 1);
    // The positive side has one step fewer: 1.0 would be 2048 in 12 bits and is held at 2047,
    // while -1.0 reaches -2048. NaN and both infinities become 0, since converting them to an
    // integer is undefined.
    const double scaled = std::isfinite(v) ? std::clamp(std::round(v * top), -top, top - 1) : 0.0;
    const qint64 value = qint64(scaled) << (bytes * 8 - bits);
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
    return out;
}

// Interleaves the channels frame by frame, with no header and no padding; chunkBytes adds those.
QByteArray samples(Enc e, int channels, sf_count_t frames, const Sound& sound)
{
    QByteArray out;
    // The exact final size, for example 22,050 * 2 * 2 = 88,200 bytes, so that appending small
    // pieces does not reallocate.
    out.reserve(qsizetype(frames * channels * bytesOf(e)));
    for (sf_count_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double v = sound(i, c);
            switch (e) {
            case Enc::U8:
                // 8-bit WAV samples are unsigned around 128: -1 gives 0, silence 128, and +1 would
                // give 256 and is held at 255.
                out += char(quint8(std::clamp(std::round(v * 128) + 128, 0.0, 255.0)));
                break;
            case Enc::S16:
                out += intSample(v, 16, 2);
                break;
            case Enc::S16BE: {
                const QByteArray s = intSample(v, 16, 2);
                out += s[1];
                out += s[0];
                break;
            }
            case Enc::S24:
                out += intSample(v, 24, 3);
                break;
            case Enc::S32:
                out += intSample(v, 32, 4);
                break;
            case Enc::S12in16:
                out += intSample(v, 12, 2);
                break;
            case Enc::S20in24:
                out += intSample(v, 20, 3);
                break;
            case Enc::F32: {
                const float f = float(v);
                out += QByteArray(reinterpret_cast<const char*>(&f), 4);
                break;
            }
            case Enc::F64:
                out += QByteArray(reinterpret_cast<const char*>(&v), 8);
                break;
            }
        }
    }
    return out;
}

// Maps noise in [-1, 1) to 0 to 255; the same seed gives the same bytes, so a random-looking file
// can be made again exactly.
QByteArray randomBytes(unsigned seed, qsizetype n)
{
    QByteArray out(n, '\0');
    for (qsizetype i = 0; i < n; ++i)
        out[i] = char(std::uint64_t(noiseAt(seed, i, 0) * 128 + 128) & 0xFF);
    return out;
}

// The fmt chunk's body of a plain format; -1 block align or byte rate are worked out as a writer would.
QByteArray fmtBody(int tag, int channels, quint32 rate, int bits, int blockAlign = -1, qint64 byteRate = -1)
{
    // Bits are rounded up to whole bytes: 16-bit stereo gives 4, and so does 12-bit stereo. Only
    // negative values are worked out, so a caller can ask for a block align of 0 and get it.
    if (blockAlign < 0)
        blockAlign = channels * ((bits + 7) / 8);
    // Needs the final block align, hence the order. A spoiled one carries over: for 44.1 kHz a
    // block align of 3 gives 132,300 and one of 0 gives 0. 64-bit arithmetic avoids a signed
    // overflow, and the field then keeps the low 32 bits.
    if (byteRate < 0)
        byteRate = qint64(rate) * blockAlign;
    // These six fields make the 16-byte body; formats with an extension append their size word and
    // extra fields to it.
    return le16(quint32(tag)) + le16(quint32(channels)) + le32(rate) + le32(quint32(byteRate))
           + le16(quint32(blockAlign)) + le16(quint32(bits));
}

QByteArray subFormat(int tag)
{
    // The explicit length is needed because the literal contains zero bytes, where a plain C
    // string would end. With the 2-byte tag the identifier has its 16 bytes.
    return le16(quint32(tag)) + QByteArray("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
}

QByteArray fmtExtensible(int channels, quint32 rate, int containerBits, int validBits, quint32 mask,
                         const QByteArray& sub, int cbSize = 22)
{
    // The body is 40 bytes: 16 common ones, the size word, and the 2 + 4 + 16 = 22 bytes that this
    // word counts. The container bits set the block align; the valid bits are only stated.
    return fmtBody(0xFFFE, channels, rate, containerBits) + le16(quint32(cbSize)) + le16(quint32(validBits))
           + le32(mask) + sub;
}

struct Chunk {
    // Must be four characters, trailing space included as in "fmt "; nothing pads or checks it.
    QByteArray id;
    QByteArray body;
    // Negative means the true body size is written, so 0 counts as a lie and not as unset.
    qint64 declared = -1;  // the size field, when it lies
    bool pad = true;       // the pad byte after an odd body
};

// A false size changes the field alone; the body is written whole. Padding goes by the real body
// and is not counted in the size: 7 bytes are declared as 7 and followed by one zero.
QByteArray chunkBytes(const Chunk& c)
{
    QByteArray out = c.id + le32(quint32(c.declared >= 0 ? c.declared : c.body.size())) + c.body;
    if (c.pad && c.body.size() % 2)
        out += '\0';
    return out;
}

// Keeps the chunks apart until bytes() joins them, so an entry can insert, swap or replace chunks
// and the true sizes are worked out afterwards.
struct Riff {
    std::vector<Chunk> chunks;
    qint64 declared = -1;  // RIFF size field, when it lies
    QByteArray magic = "RIFF";
    QByteArray form = "WAVE";
    qsizetype cutTo = -1;  // the file ends here

    // The size field counts the form type and the chunks but not the first 8 bytes: musicRiff()
    // gives 4 + 24 + 88,208 = 88,236 in a file of 88,244 bytes. The cut comes last, so the headers
    // of a cut file still promise the full length.
    QByteArray bytes() const
    {
        QByteArray body = form;
        for (const Chunk& c : chunks)
            body += chunkBytes(c);
        QByteArray out = magic + le32(quint32(declared >= 0 ? declared : body.size())) + body;
        return cutTo >= 0 ? out.left(cutTo) : out;
    }
};

// Replaces any earlier file at the path. An empty array writes 0 bytes, which equals its size and
// counts as success.
bool save(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

int tagOf(Enc e)
{
    // WAVE format tags: 1 is integer PCM and 3 is IEEE float.
    return e == Enc::F32 || e == Enc::F64 ? 3 : 1;
}

// The significant bits that go into the fmt chunk; the container width comes from bytesOf.
int bitsOf(Enc e)
{
    return e == Enc::S12in16 ? 12 : e == Enc::S20in24 ? 20 : bytesOf(e) * 8;
}

// The usual fmt and data chunks of a PCM or float file, for the entries that then spoil it.
Riff plainRiff(Enc e, int channels, int rate, sf_count_t frames, const Sound& sound)
{
    // Entries rely on this order: chunks[0] is fmt and chunks[1] is data. An insertion ahead of
    // either shifts its index.
    Riff r;
    r.chunks.push_back({"fmt ", fmtBody(tagOf(e), channels, quint32(rate), bitsOf(e), channels * bytesOf(e))});
    r.chunks.push_back({"data", samples(e, channels, frames, sound)});
    return r;
}

// The default hand-made file: half a second of 16-bit stereo music at 44.1 kHz.
Riff musicRiff()
{
    return plainRiff(Enc::S16, 2, 44100, 22050, music(44100, 7));
}

// Makes the body of a LIST chunk; the caller adds the outer header. Each text carries its zero
// terminator inside its size, so "Nadie" counts 6 bytes and needs no pad, while an 8-byte text
// counts 9 and gets one.
QByteArray infoList(const std::vector<std::pair<QByteArray, QByteArray>>& tags)
{
    QByteArray body = "INFO";
    for (const auto& [id, text] : tags)
        body += chunkBytes({id, text + '\0'});
    return body;
}

// ---- The table.

constexpr int CD = 44100;
constexpr sf_count_t Short = CD;      // one second
constexpr sf_count_t Long = CD * 10;  // split over two instances, mono or stereo
constexpr int Wav = SF_FORMAT_WAV;

using Writer = std::function<bool(const QString&)>;

Writer snd(int format, int channels, int rate, sf_count_t frames, Sound sound, SndOptions options = {})
{
    // Copies all arguments into the closure, since it runs after build() has returned. The sound
    // is stored as a function, not as samples.
    return [=](const QString& path) { return sndWrite(path, format, channels, rate, frames, sound, options); };
}

// `make` runs each time the file is written, so samples made by hand take no memory while the
// table is merely held.
Writer hand(std::function<Riff()> make)
{
    return [make = std::move(make)](const QString& path) { return save(path, make().bytes()); };
}

// Unlike the other writers this one holds finished bytes, made while the table is built.
Writer raw(QByteArray bytes)
{
    return [bytes = std::move(bytes)](const QString& path) { return save(path, bytes); };
}

// A file libsndfile writes, then changed in place by `spoil`.
Writer spoiled(Writer write, std::function<void(QByteArray&)> spoil)
{
    // The file is written, read back whole, altered in memory and written again; if the first
    // writing fails, nothing is altered.
    return [write = std::move(write), spoil = std::move(spoil)](const QString& path) {
        if (!write(path))
            return false;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        QByteArray bytes = f.readAll();
        // Released before save opens the same path again and truncates it.
        f.close();
        spoil(bytes);
        return save(path, bytes);
    };
}

// Overwrites four bytes with a little-endian value and keeps the length; a position out of range
// leaves the bytes untouched.
void put32(QByteArray& bytes, qsizetype at, quint32 v)
{
    if (at >= 0 && at + 4 <= bytes.size())
        bytes.replace(at, 4, le32(v));
}

std::vector<CorpusWav> build()
{
    // The order of rows becomes the number in the file name, so a row inserted in the middle
    // renumbers all that follow.
    std::vector<std::pair<QString, std::pair<QString, Writer>>> rows;
    const auto add = [&rows](const QString& name, const QString& purpose, Writer w) {
        rows.push_back({name, {purpose, std::move(w)}});
    };
    // Names are plain ASCII; purposes may hold UTF-8.
    const auto addText = [&add](const char* name, const char* purpose, Writer w) {
        add(QString::fromLatin1(name), QString::fromUtf8(purpose), std::move(w));
    };
    // Tied to 44.1 kHz: written at another rate, its tones would shift in pitch. Entries at other
    // rates therefore call music with their own.
    const Sound m = music(CD);

    // Every sample format libsndfile writes in a WAV, one second of stereo music unless said.
    addText("u8", "8-bit unsigned PCM", snd(Wav | SF_FORMAT_PCM_U8, 2, CD, Short, m));
    addText("pcm16", "16-bit PCM, the common case", snd(Wav | SF_FORMAT_PCM_16, 2, CD, Short, m));
    addText("pcm24", "24-bit PCM", snd(Wav | SF_FORMAT_PCM_24, 2, CD, Short, m));
    addText("pcm32", "32-bit PCM", snd(Wav | SF_FORMAT_PCM_32, 2, CD, Short, m));
    addText("float", "32-bit float", snd(Wav | SF_FORMAT_FLOAT, 2, CD, Short, m));
    addText("double", "64-bit float", snd(Wav | SF_FORMAT_DOUBLE, 2, CD, Short, m));
    addText("ulaw", "u-law", snd(Wav | SF_FORMAT_ULAW, 2, CD, Short, m));
    addText("alaw", "A-law", snd(Wav | SF_FORMAT_ALAW, 2, CD, Short, m));
    addText("ima-adpcm", "IMA ADPCM with its fact chunk and a padded last block",
            snd(Wav | SF_FORMAT_IMA_ADPCM, 2, CD, Short, m));
    addText("ms-adpcm", "Microsoft ADPCM with its fact chunk and a padded last block",
            snd(Wav | SF_FORMAT_MS_ADPCM, 2, CD, Short, m));
    addText("gsm610-mono", "GSM 6.10, mono at 8 kHz as telephones record it",
            snd(Wav | SF_FORMAT_GSM610, 1, 8000, 8000, music(8000)));
    addText("g721-mono", "G.721 32 kbit/s ADPCM, mono at 8 kHz",
            snd(Wav | SF_FORMAT_G721_32, 1, 8000, 8000, music(8000)));
    addText("nms-adpcm-mono", "NMS ADPCM 32 kbit/s, mono at 8 kHz",
            snd(Wav | SF_FORMAT_NMS_ADPCM_32, 1, 8000, 8000, music(8000)));
    addText("mpeg3-in-wav", "a WAV whose samples are MPEG layer III (format tag 0x55)", hand([] {
                Riff r;
                // The header below depends on the 160 kbit/s in lameStream: that is 20,000 bytes a
                // second, and 144 * 160,000 / 44,100 gives 522 whole bytes per frame. A change of
                // bitrate has to be carried into both fields.
                const QByteArray mp3 = lameStream(2, CD, Short, music(CD));
                // MPEGLAYER3WAVEFORMAT: the extension gives the frame size and LAME's delay.
                r.chunks.push_back({"fmt ", fmtBody(0x55, 2, CD, 0, 1, 20000) + le16(12) + le16(1) + le32(2) + le16(522)
                                                + le16(1) + le16(1393)});
                // Counts sample frames per channel, not bytes, since the length of compressed data
                // does not tell the playing time.
                r.chunks.push_back({"fact", le32(quint32(Short))});
                r.chunks.push_back({"data", mp3});
                return r;
            }));
    addText("wavex-pcm16", "WAVE_FORMAT_EXTENSIBLE, 16-bit stereo",
            snd(SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 2, CD, Short, m));
    // The map has one entry for each of the six channels; from it libsndfile makes the channel
    // mask.
    addText("wavex-pcm24-5.1", "WAVE_FORMAT_EXTENSIBLE, 24-bit 5.1 with its channel mask",
            snd(SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 6, 48000, 48000, music(48000),
                {{SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT, SF_CHANNEL_MAP_FRONT_CENTER,
                  SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT},
                 false,
                 false,
                 {}}));
    addText("wavex-ambisonic", "WAVE_FORMAT_EXTENSIBLE, ambisonic B-format (its own sub-format GUID)",
            snd(SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 4, CD, Short, m, {{}, true, false, {}}));
    // The positions follow the order of the mask's bits, rear pair before side pair, which is how
    // an extensible WAV interleaves its channels.
    addText(
        "wavex-7.1", "WAVE_FORMAT_EXTENSIBLE, 16-bit 7.1 with side channels",
        snd(SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 8, 48000, 48000, music(48000),
            {{SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT, SF_CHANNEL_MAP_FRONT_CENTER, SF_CHANNEL_MAP_LFE,
              SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT},
             false,
             false,
             {}}));
    addText("rf64-pcm16", "RF64 (the 64-bit WAV) named .wav", snd(SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2, CD, Short, m));
    addText("w64-named-wav", "Sony Wave64 named .wav: not a RIFF WAV",
            snd(SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2, CD, Short, m));
    addText("flac-named-wav", "FLAC named .wav", snd(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, CD, Short, m));
    addText("rifx-big-endian", "RIFX: a WAV with big-endian samples and sizes",
            snd(Wav | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 2, CD, Short, m));
    addText("bwf-bext", "Broadcast WAV: a bext chunk before the samples",
            snd(Wav | SF_FORMAT_PCM_24, 2, 48000, 48000, music(48000), {{}, false, true, {}}));
    addText("info-tags", "LIST/INFO title, artist and comment written by libsndfile",
            snd(Wav | SF_FORMAT_PCM_16, 2, CD, Short, m,
                {{},
                 false,
                 false,
                 {{SF_STR_TITLE, "Canción de cuna"},
                  {SF_STR_ARTIST, "Niño Ñandú"},
                  {SF_STR_COMMENT, "Grabado en São Paulo"}}}));

    // Channels: 16-bit music at 44.1 kHz.
    addText("ch1", "one channel", snd(Wav | SF_FORMAT_PCM_16, 1, CD, Short, m));
    addText("ch3", "three channels, no channel mask", snd(Wav | SF_FORMAT_PCM_16, 3, CD, Short, m));
    addText("ch8", "eight channels, no channel mask", snd(Wav | SF_FORMAT_PCM_16, 8, CD, Short, m));
    addText("ch18-hand", "eighteen channels in a plain fmt chunk",
            hand([] { return plainRiff(Enc::S16, 18, CD, 4410, music(CD)); }));
    addText("wavex-mask-short", "WAVE_FORMAT_EXTENSIBLE whose mask names two positions for six channels", hand([] {
                Riff r = plainRiff(Enc::S16, 6, CD, 22050, music(CD));
                // Mask 0x3 is front left and front right, leaving four channels without a
                // position. The body grows from 16 to 40 bytes, and bytes() adjusts the sizes.
                r.chunks[0].body = fmtExtensible(6, CD, 16, 16, 0x3, subFormat(1));
                return r;
            }));

    // Sample rates: one second of mono 16-bit music at each.
    for (const int rate : {8000, 11025, 16000, 22050, 32000, 48000, 96000, 192000, 384000}) {
        // As many frames as the rate, so each file lasts one second.
        add(QStringLiteral("rate-%1").arg(rate), QStringLiteral("mono at %1 Hz").arg(rate),
            snd(Wav | SF_FORMAT_PCM_16, 1, rate, rate, music(rate)));
    }
    addText("rate-7999", "a rate no MP3 has, just below the lowest",
            snd(Wav | SF_FORMAT_PCM_16, 1, 7999, 7999, music(7999)));
    addText("rate-768000", "768 kHz, the highest rate any converter writes",
            snd(Wav | SF_FORMAT_PCM_16, 1, 768000, 76800, music(768000)));
    addText("rate-768001", "one hertz above it: a damaged header",
            hand([] { return plainRiff(Enc::S16, 1, 768001, 7680, music(768001)); }));
    // At this rate 64 frames last 64 seconds, although the data is only 128 bytes.
    addText("rate-1", "one hertz", hand([] { return plainRiff(Enc::S16, 1, 1, 64, music(1)); }));
    // The sound is made for 44.1 kHz on purpose: music(0) would divide by zero, yield only NaN,
    // and intSample would turn that into silence.
    addText("rate-0", "a rate of zero", hand([] { return plainRiff(Enc::S16, 2, 0, 4410, music(CD)); }));
    // The value passes through int as -1, and plainRiff's conversion to quint32 restores all 32
    // bits. The byte rate, four times as much, is cut to 0xFFFFFFFC.
    addText("rate-ffffffff", "a rate of 0xFFFFFFFF",
            hand([] { return plainRiff(Enc::S16, 2, int(0xFFFFFFFFu), 4410, music(CD)); }));

    // Lengths.
    addText("frames-0", "no frames at all: a well-formed header and an empty data chunk",
            snd(Wav | SF_FORMAT_PCM_16, 2, CD, 0, m));
    // A constant instead of music, which is almost silent at frame 0 because its tones start near
    // zero on the first channel.
    addText("frames-1", "one frame", snd(Wav | SF_FORMAT_PCM_16, 2, CD, 1, constant(0.5)));
    addText("frames-1-8ch-384k", "one frame of eight channels at 384 kHz",
            snd(Wav | SF_FORMAT_PCM_24, 8, 384000, 1, constant(0.25)));
    addText("frames-1ms", "one millisecond", snd(Wav | SF_FORMAT_PCM_16, 2, CD, 44, m));
    addText("frames-1152", "exactly one MP3 frame", snd(Wav | SF_FORMAT_PCM_16, 1, CD, 1152, m));
    addText("frames-1-ima", "one frame of IMA ADPCM: a block almost all padding",
            snd(Wav | SF_FORMAT_IMA_ADPCM, 1, CD, 1, constant(0.5)));

    // Long enough to be split over two instances, mono or stereo.
    addText("long-pcm16", "ten seconds of stereo music", snd(Wav | SF_FORMAT_PCM_16, 2, CD, Long, m));
    addText("long-mono", "ten seconds of mono music", snd(Wav | SF_FORMAT_PCM_16, 1, CD, Long, m));
    addText("long-48k-float", "ten seconds, 48 kHz float",
            snd(Wav | SF_FORMAT_FLOAT, 2, 48000, 480000, music(48000, 3)));
    addText("long-22k-mono", "twenty seconds, 22.05 kHz mono (MPEG-2 frames)",
            snd(Wav | SF_FORMAT_PCM_16, 1, 22050, 441000, music(22050, 5)));
    addText("long-8k-mono", "twenty seconds, 8 kHz mono (MPEG-2.5 frames)",
            snd(Wav | SF_FORMAT_PCM_16, 1, 8000, 160000, music(8000)));
    addText("long-ima-adpcm", "ten seconds of IMA ADPCM: a fact count short of the last block",
            snd(Wav | SF_FORMAT_IMA_ADPCM, 2, CD, Long - 17, m));
    addText("long-ms-adpcm", "ten seconds of Microsoft ADPCM, mono", snd(Wav | SF_FORMAT_MS_ADPCM, 1, CD, Long - 5, m));
    addText("long-6ch-48k", "ten seconds of six channels at 48 kHz",
            snd(Wav | SF_FORMAT_PCM_16, 6, 48000, 480000, music(48000)));
    addText("long-wavex-float", "ten seconds, WAVE_FORMAT_EXTENSIBLE float",
            snd(SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 2, CD, Long, music(CD, 4)));
    addText("long-rf64", "ten seconds of RF64", snd(SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2, CD, Long, music(CD, 5)));
    addText("long-silence", "ten seconds of digital silence", snd(Wav | SF_FORMAT_PCM_16, 2, CD, Long, silence()));
    addText("long-square", "ten seconds of full-scale square waves",
            snd(Wav | SF_FORMAT_PCM_16, 2, CD, Long, square(CD)));
    // Scaled by 0.001 the music peaks at 0.00046, about 15 steps of 16 bits; the noise takes over
    // at frame 220,500.
    addText("long-onset-at-half", "near silence, then loud noise from the middle on, where the second instance starts",
            snd(Wav | SF_FORMAT_PCM_16, 2, CD, Long, switchAt(Long / 2, scaled(m, 0.001), noise(9, 0.9))));
    // The hits are counted from the start of the file, so on channel 0 the first NaN falls at
    // frame 220,578, which is 97 * 2274, not at the switch itself.
    addText("long-nan-second-half", "float whose second half is sprinkled with NaN",
            snd(Wav | SF_FORMAT_FLOAT, 2, CD, Long, switchAt(Long / 2, m, sprinkled(m, 97, std::nan("")))));
    addText("long-list-after-data", "ten seconds with a LIST/INFO chunk after the samples", hand([] {
                Riff r = plainRiff(Enc::S16, 2, CD, Long, music(CD, 6));
                r.chunks.push_back({"LIST", infoList({{"INAM", "Después"}, {"IART", "Nadie"}})});
                return r;
            }));
    addText("long-cut", "ten seconds promised, the file cut at six", hand([] {
                Riff r = plainRiff(Enc::S16, 2, CD, Long, music(CD, 8));
                // 44 header bytes are 12 for RIFF, 24 for fmt and 8 for the data header. Six
                // seconds at 4 bytes a frame add 1,058,400, while the data header still promises
                // 1,764,000.
                r.cutTo = 44 + 6 * CD * 4;
                return r;
            }));
    addText("long-data-size-0", "ten seconds behind a data size of 0 (a recorder that never went back)", hand([] {
                Riff r = plainRiff(Enc::S16, 2, CD, Long, music(CD, 9));
                // Both size fields say 0, as in a header written before recording; the samples are
                // there all the same.
                r.chunks[1].declared = 0;
                r.declared = 0;
                return r;
            }));
    addText("long-data-size-ffffffff", "ten seconds behind a data size of 0xFFFFFFFF", hand([] {
                Riff r = plainRiff(Enc::S16, 2, CD, Long, music(CD, 10));
                // The literal is unsigned, so in the 64-bit field it is 4,294,967,295 and not -1,
                // which would mean that the true size is used.
                r.chunks[1].declared = 0xFFFFFFFF;
                r.declared = 0xFFFFFFFF;
                return r;
            }));

    // What the samples hold: 16-bit stereo at 44.1 kHz unless said.
    addText("silence", "digital silence", snd(Wav | SF_FORMAT_PCM_16, 2, CD, Short, silence()));
    addText("noise-full-scale", "white noise at full scale", snd(Wav | SF_FORMAT_PCM_16, 2, CD, Short, noise(4, 1.0)));
    addText("clip-float", "float at twice full scale", snd(Wav | SF_FORMAT_FLOAT, 2, CD, Short, scaled(m, 2.0)));
    // 1e30 is far beyond full scale but below the float limit of about 3.4e38, so the samples
    // remain finite.
    addText("float-huge", "float samples of 1e30", snd(Wav | SF_FORMAT_FLOAT, 2, CD, Short, scaled(square(CD), 1e30)));
    addText("float-nan", "float, every sample NaN", snd(Wav | SF_FORMAT_FLOAT, 2, CD, Short, constant(std::nan(""))));
    addText("float-nan-sprinkled", "float music with a NaN every 101 samples",
            snd(Wav | SF_FORMAT_FLOAT, 2, CD, Short, sprinkled(m, 101, std::nan(""))));
    addText("float-inf", "float, +Inf and -Inf on alternate channels",
            snd(Wav | SF_FORMAT_FLOAT, 2, CD, Short, [](sf_count_t, int c) { return c ? -HUGE_VAL : HUGE_VAL; }));
    // The outer call is asked first: at frame 0 of channel 0, and every 53 * 89 = 4717 frames
    // after it, both would hit and the infinity wins.
    addText("double-nan-inf", "double with NaN and infinities among music",
            snd(Wav | SF_FORMAT_DOUBLE, 2, CD, Short, sprinkled(sprinkled(m, 53, std::nan("")), 89, -HUGE_VAL)));
    addText("dc-half", "a constant half of full scale", snd(Wav | SF_FORMAT_PCM_16, 2, CD, Short, constant(0.5)));
    // intSample turns -1.0 into exactly -32768, written 00 80.
    addText("dc-negative-full", "the most negative 16-bit value throughout",
            hand([] { return plainRiff(Enc::S16, 2, CD, CD, constant(-1.0)); }));
    addText("sweep", "a sine sweep from 20 Hz to 20 kHz",
            snd(Wav | SF_FORMAT_PCM_24, 1, CD, Short, [](sf_count_t i, int) {
                const double t = double(i) / CD;
                // The pitch is 20 * 1000^t: 20 Hz at the start, about 632 Hz at half a second and
                // 20 kHz at the end. The sine needs the phase, the integral of that pitch, hence
                // the - 1 and the division by log(1000).
                return 0.8 * std::sin(2 * M_PI * 20 * (std::pow(1000.0, t) - 1) / std::log(1000.0));
            }));

    // Chunks: half a second of 16-bit stereo music written by hand, then changed.
    addText("junk-before-fmt", "a JUNK chunk before fmt, as some recorders reserve room", hand([] {
                Riff r = musicRiff();
                r.chunks.insert(r.chunks.begin(), {"JUNK", QByteArray(28, '\0')});
                return r;
            }));
    addText("odd-chunk-unpadded", "an odd-sized chunk without its pad byte", hand([] {
                Riff r = musicRiff();
                // The body ends at byte 12 + 24 + 8 + 7 = 51, so the data header starts at an odd
                // offset; a reader that skips a pad byte lands one byte too far.
                r.chunks.insert(r.chunks.begin() + 1, {"abcd", QByteArray(7, 'x'), -1, false});
                return r;
            }));
    addText("info-latin1", "LIST/INFO texts in Windows-1252", hand([] {
                Riff r = musicRiff();
                // The escapes are single Windows-1252 bytes and not valid UTF-8. The second text
                // is split in two literals because a following "a" would be read as another hex
                // digit of the escape.
                r.chunks.insert(r.chunks.begin() + 1, {"LIST", infoList({{"INAM", "Canci\xf3n"},
                                                                         {"IART", "Pe\xf1"
                                                                                  "a"}})});
                return r;
            }));
    addText("info-list-lying", "a LIST chunk whose inner sizes run past its own end", hand([] {
                Riff r = musicRiff();
                // The body is 4 + 4 + 4 + 5 = 17 bytes and the outer size says so; only the inner
                // size, 5000, is false.
                QByteArray body = "INFO" + QByteArray("INAM") + le32(5000) + "corto";
                r.chunks.insert(r.chunks.begin() + 1, {"LIST", body});
                return r;
            }));
    addText("chunks-after-data", "unknown chunks and an id3 chunk after the samples", hand([] {
                Riff r = musicRiff();
                // A 10-byte tag header whose size field says 10, followed by 10 zero bytes. The
                // explicit length keeps the zeros inside the literal.
                r.chunks.push_back({"id3 ", QByteArray("ID3\x03\0\0\0\0\0\x0a", 10) + QByteArray(10, '\0')});
                r.chunks.push_back({"zzzz", QByteArray(33, 'z')});
                return r;
            }));
    addText("data-before-fmt", "the data chunk before the fmt chunk", hand([] {
                Riff r = musicRiff();
                // Swapping whole chunks keeps each size correct; only the order is unusual, as the
                // samples come before their description.
                std::swap(r.chunks[0], r.chunks[1]);
                return r;
            }));
    addText("two-fmt", "a second fmt chunk that says mono 8 kHz", hand([] {
                Riff r = musicRiff();
                // The first fmt chunk describes the samples; this one stands between it and the
                // data and contradicts it.
                r.chunks.insert(r.chunks.begin() + 1, {"fmt ", fmtBody(1, 1, 8000, 16)});
                return r;
            }));
    addText("two-data", "two data chunks", hand([] {
                Riff r = musicRiff();
                // push_back with an element of the same vector is allowed by the standard, even
                // when the vector has to grow.
                r.chunks.push_back(r.chunks[1]);
                return r;
            }));
    addText("fmt-14", "a 14-byte fmt chunk without bits per sample", hand([] {
                Riff r = musicRiff();
                // Drops the last field, the bits per sample; the chunk size follows and says 14.
                r.chunks[0].body.chop(2);
                return r;
            }));
    addText("fmt-huge-size", "a fmt chunk whose size runs past the end of the file", hand([] {
                Riff r = musicRiff();
                r.chunks[0].declared = 0x7FFFFFF0;
                return r;
            }));
    addText("no-fmt", "no fmt chunk", hand([] {
                Riff r = musicRiff();
                r.chunks.erase(r.chunks.begin());
                return r;
            }));
    addText("no-data", "no data chunk", hand([] {
                Riff r = musicRiff();
                r.chunks.pop_back();
                return r;
            }));
    // The size 4 counts nothing but the form type. The length 12 is given because the zeros would
    // end a C string.
    addText("riff-only", "twelve bytes: RIFF, a size and WAVE", raw(QByteArray("RIFF\x04\0\0\0WAVE", 12)));
    addText("riff-size-0", "a RIFF size of 0", hand([] {
                Riff r = musicRiff();
                r.declared = 0;
                return r;
            }));
    addText("riff-size-short", "a RIFF size that ends inside the fmt chunk", hand([] {
                Riff r = musicRiff();
                // Counted from byte 8, the size ends at byte 28, while the fmt body runs from byte
                // 20 to 36.
                r.declared = 20;
                return r;
            }));
    addText("data-size-0-short", "half a second of samples behind a data size of 0", hand([] {
                Riff r = musicRiff();
                // Here the RIFF size stays true, so it contradicts the data size and reveals the
                // samples.
                r.chunks[1].declared = 0;
                return r;
            }));
    addText("data-size-odd", "a 16-bit data chunk with one byte too many", hand([] {
                Riff r = musicRiff();
                // The body becomes 88,201 bytes, which the size states; being odd, it also gets a
                // pad byte after it.
                r.chunks[1].body += 'x';
                return r;
            }));
    addText("cut-20", "cut inside the fmt chunk's header", hand([] {
                Riff r = musicRiff();
                r.cutTo = 20;
                return r;
            }));
    addText("cut-44", "cut right after the data chunk's header", hand([] {
                Riff r = musicRiff();
                r.cutTo = 44;
                return r;
            }));
    addText("cut-mid-sample", "cut in the middle of a sample", hand([] {
                Riff r = musicRiff();
                // 1001 bytes of samples are 250 whole stereo frames and one byte of the next.
                r.cutTo = 44 + 1001;
                return r;
            }));
    addText("cut-ima-adpcm", "IMA ADPCM cut in the middle of a block",
            spoiled(snd(Wav | SF_FORMAT_IMA_ADPCM, 2, CD, Short, m), [](QByteArray& b) { b.chop(b.size() / 3 + 77); }));
    addText("form-wavx", "RIFF whose form type is not WAVE", hand([] {
                Riff r = musicRiff();
                r.form = "WAVX";
                return r;
            }));
    addText("block-align-0", "a block align of 0", hand([] {
                Riff r = musicRiff();
                r.chunks[0].body = fmtBody(1, 2, CD, 16, 0);
                return r;
            }));
    addText("block-align-wrong", "a block align of 3 for 16-bit stereo", hand([] {
                Riff r = musicRiff();
                r.chunks[0].body = fmtBody(1, 2, CD, 16, 3);
                return r;
            }));
    addText("bits-0", "0 bits per sample", hand([] {
                Riff r = musicRiff();
                // The block align is given as 4 because it would otherwise be worked out from 0
                // bits as 0, and two fields would be wrong instead of one.
                r.chunks[0].body = fmtBody(1, 2, CD, 0, 4);
                return r;
            }));
    addText("bits-64-int", "64-bit integer PCM", hand([] {
                Riff r = musicRiff();
                // Only the header changes: the 88,200 bytes of 16-bit samples now read as 5512
                // frames of 16 bytes with 8 bytes left over.
                r.chunks[0].body = fmtBody(1, 2, CD, 64, 16);
                return r;
            }));
    addText("bits-12", "12-bit samples in 16-bit containers", hand([] {
                Riff r = plainRiff(Enc::S12in16, 2, CD, 22050, music(CD, 7));
                return r;
            }));
    addText("wavex-20in24", "WAVE_FORMAT_EXTENSIBLE, 20 valid bits in 24", hand([] {
                Riff r = plainRiff(Enc::S20in24, 2, CD, 22050, music(CD, 7));
                // Block align comes from the 24-bit container, 2 * 3 = 6 bytes, which matches what
                // S20in24 writes.
                r.chunks[0].body = fmtExtensible(2, CD, 24, 20, 0x3, subFormat(1));
                return r;
            }));
    addText("wavex-valid-over", "WAVE_FORMAT_EXTENSIBLE claiming 32 valid bits in 16", hand([] {
                Riff r = musicRiff();
                r.chunks[0].body = fmtExtensible(2, CD, 16, 32, 0x3, subFormat(1));
                return r;
            }));
    addText("wavex-unknown-guid", "WAVE_FORMAT_EXTENSIBLE with a sub-format nobody knows", hand([] {
                Riff r = musicRiff();
                r.chunks[0].body = fmtExtensible(2, CD, 16, 16, 0x3, QByteArray(16, '\x5a'));
                return r;
            }));
    addText("wavex-float-guid-16bit", "WAVE_FORMAT_EXTENSIBLE float sub-format over 16-bit samples", hand([] {
                Riff r = musicRiff();
                r.chunks[0].body = fmtExtensible(2, CD, 16, 16, 0x3, subFormat(3));
                return r;
            }));
    addText("channels-0", "zero channels", hand([] {
                Riff r = musicRiff();
                r.chunks[0].body = fmtBody(1, 0, CD, 16, 4);
                return r;
            }));
    addText("channels-65535", "65,535 channels", hand([] {
                Riff r = musicRiff();
                // The true block align, 131,070, does not fit its 16-bit field and is written as
                // 65,534; the byte rate is likewise cut to 32 bits.
                r.chunks[0].body = fmtBody(1, 65535, CD, 16);
                return r;
            }));
    addText("tag-unknown", "format tag 0x1234", hand([] {
                Riff r = musicRiff();
                r.chunks[0].body = fmtBody(0x1234, 2, CD, 16);
                return r;
            }));
    addText("ulaw-hand-random", "u-law header over random bytes", hand([] {
                Riff r;
                // The appended word is an extension size of 0, which makes the fmt body 18 bytes.
                // Any byte is a valid u-law code, so the random data decodes to noise.
                r.chunks.push_back({"fmt ", fmtBody(7, 1, 8000, 8) + le16(0)});
                r.chunks.push_back({"fact", le32(16000)});
                r.chunks.push_back({"data", randomBytes(11, 16000)});
                return r;
            }));
    addText("ima-adpcm-random", "IMA ADPCM header over random blocks", hand([] {
                Riff r;
                // A 2048-byte stereo block has a 4-byte header per channel; the other 2040 bytes
                // hold 2040 four-bit codes for each, and the header holds one more sample, giving
                // 2041 frames. The fact chunk and the 20 blocks agree with that.
                r.chunks.push_back({"fmt ", fmtBody(0x11, 2, CD, 4, 2048, 89240) + le16(2) + le16(2041)});
                r.chunks.push_back({"fact", le32(2041 * 20)});
                r.chunks.push_back({"data", randomBytes(12, 2048 * 20)});
                return r;
            }));
    addText("ms-adpcm-no-coefs", "Microsoft ADPCM whose fmt extension lists no coefficients", hand([] {
                Riff r;
                // A 512-byte mono block has a 7-byte header with two samples, and 505 bytes hold
                // 1010 more, so 1012 frames. The extension's 4 bytes are this count and a
                // coefficient count of 0.
                r.chunks.push_back({"fmt ", fmtBody(2, 1, CD, 4, 512, 22000) + le16(4) + le16(1012) + le16(0)});
                r.chunks.push_back({"data", randomBytes(14, 512 * 10)});
                return r;
            }));
    addText("adpcm-fact-too-big", "IMA ADPCM whose fact chunk claims ten times its frames",
            spoiled(snd(Wav | SF_FORMAT_IMA_ADPCM, 1, CD, Short, m), [](QByteArray& b) {
                // Finds the chunk by its id; 8 bytes further, past id and size, lies the frame
                // count. If the id is absent the file stays as written.
                const qsizetype fact = b.indexOf("fact");
                if (fact >= 0)
                    put32(b, fact + 8, quint32(Short * 10));
            }));
    addText("adpcm-fact-zero", "Microsoft ADPCM whose fact chunk says 0 frames",
            spoiled(snd(Wav | SF_FORMAT_MS_ADPCM, 2, CD, Short, m), [](QByteArray& b) {
                const qsizetype fact = b.indexOf("fact");
                if (fact >= 0)
                    put32(b, fact + 8, 0);
            }));
    addText("chunk-past-eof", "before the data, a chunk whose size runs past the end of the file", hand([] {
                Riff r = musicRiff();
                // The size is nearly 4 GB, while the chunk really holds the 4 bytes INFO and the
                // fmt and data chunks around it are intact.
                r.chunks.insert(r.chunks.begin() + 1, {"LIST", QByteArray("INFO"), 0xFFFFFFF0});
                return r;
            }));
    addText("rf64-ds64-lies", "RF64 whose ds64 chunk promises 2^40 bytes of data",
            spoiled(snd(SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2, CD, Short / 2, m), [](QByteArray& b) {
                // After id and size, ds64 holds the 64-bit RIFF size and then, from offset 16, the
                // 64-bit data size with its low word first. 0 and 0x100 there mean 0x100 * 2^32 =
                // 2^40.
                const qsizetype ds64 = b.indexOf("ds64");
                if (ds64 >= 0) {
                    put32(b, ds64 + 16, 0);
                    put32(b, ds64 + 20, 0x100);
                }
            }));

    // Not WAVs at all.
    addText("empty", "an empty file", raw({}));
    addText("text", "a text file named .wav", raw(QByteArray("Esto no es un archivo de sonido.\n").repeated(40)));
    // The lambda is called on the spot, so these bytes exist from the building of the table. Each
    // of the 40 headers starts a stretch of 4 + 413 = 417 bytes, with another seed for each so
    // that no two are filled alike.
    addText("mp3-named-wav", "an ID3 tag and MPEG frame headers named .wav", raw([] {
                QByteArray b = QByteArray("ID3\x03\0\0\0\0\0\0", 10);
                for (int i = 0; i < 40; ++i)
                    b += QByteArray("\xFF\xFB\x90\x64", 4) + randomBytes(unsigned(20 + i), 413);
                return b;
            }()));
    addText("riff-random-body", "RIFF....WAVE followed by random bytes",
            raw(QByteArray("RIFF\xf8\xff\0\0WAVE", 12) + randomBytes(16, 65528)));

    std::vector<CorpusWav> table;
    int n = 0;
    for (auto& [name, rest] : rows) {
        ++n;
        // Numbers start at 1 and are padded to three digits, so the names sort in table order: the
        // first is 001-u8.wav.
        table.push_back({QStringLiteral("%1-%2.wav").arg(n, 3, 10, QLatin1Char('0')).arg(name), rest.first,
                         std::move(rest.second)});
    }
    return table;
}

}  // namespace

const std::vector<CorpusWav>& corpusWavs()
{
    // Built on the first call, safely even if several threads make it together, and kept until the
    // program ends, so callers may hold on to the reference.
    static const std::vector<CorpusWav> table = build();
    return table;
}
