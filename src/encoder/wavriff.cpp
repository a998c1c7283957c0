#include "encoder/wavriff.h"

#include <QIODevice>
#include <QStringDecoder>

#include <limits>

namespace {

constexpr quint32 kNoSize32 = 0xFFFFFFFFu;  // RF64: the real size is in the ds64 chunk
constexpr int kMaxChunks = 4096;            // after the samples: a sane file has a handful
constexpr qint64 kMaxInfoBytes = 1 << 20;   // larger INFO lists are not tags anyone wrote by hand

quint32 le32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

quint64 le64(const char* p)
{
    return quint64(le32(p)) | quint64(le32(p + 4)) << 32;
}

bool readExactly(QIODevice& file, char* into, qint64 n)
{
    return file.read(into, n) == n;
}

void parseInfoList(const QByteArray& list, WavTags& tags)
{
    QString iprt;
    qint64 pos = 4;  // after "INFO"
    while (pos + 8 <= list.size()) {
        const QByteArray id = list.mid(pos, 4);
        const qint64 size = le32(list.constData() + pos + 4);
        pos += 8;
        if (size > list.size() - pos)
            break;
        const QString text = decodeWavInfoText(list.mid(pos, size));
        pos += size + (size & 1);
        if (id == "INAM")
            tags.title = text;
        else if (id == "IART")
            tags.artist = text;
        else if (id == "IPRD")
            tags.album = text;
        else if (id == "ICRD")
            tags.date = text;
        else if (id == "ICMT")
            tags.comment = text;
        else if (id == "IGNR")
            tags.genre = text;
        else if (id == "ITRK")
            tags.track = text;
        else if (id == "IPRT")
            iprt = text;
    }
    if (tags.track.isEmpty())
        tags.track = iprt;
}

// The upper half of Windows-1252 that differs from Latin-1; 0 marks the five unused codes.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

QString decodeWavInfoText(const QByteArray& raw)
{
    QByteArray bytes = raw;
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);

    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        text.clear();
        text.reserve(bytes.size());
        for (const char c : std::as_const(bytes)) {
            const auto b = static_cast<unsigned char>(c);
            const char16_t high = (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : 0;
            text.append(QChar(high ? high : char16_t(b)));
        }
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text.trimmed();
}

// Whether the bytes at `pos` are the head of another chunk (a name of four printable characters and
// a size that fits the file) rather than samples.
static bool chunkFollows(QIODevice& file, qint64 pos, qint64 fileSize)
{
    if (pos + 8 > fileSize)
        return true;  // nothing after it: an empty data chunk, honestly sized
    char ch[8];
    if (!file.seek(pos) || !readExactly(file, ch, 8))
        return true;
    for (int i = 0; i < 4; ++i)
        if (ch[i] < 0x20 || ch[i] > 0x7e)
            return false;
    return pos + 8 + qint64(le32(ch + 4)) <= fileSize;
}

WavRiffInfo scanWavRiff(QIODevice& file)
{
    WavRiffInfo info;
    const qint64 fileSize = file.size();
    if (!file.seek(0))
        return info;

    char head[12];
    if (!readExactly(file, head, 12))
        return info;
    const QByteArray magic(head, 4);
    if ((magic != "RIFF" && magic != "RF64") || QByteArray(head + 8, 4) != "WAVE")
        return info;
    info.isRiffWave = true;

    quint64 ds64DataSize = 0;
    quint64 ds64SampleCount = 0;
    bool haveDs64 = false;
    qint64 pos = 12;
    // Every chunk moves on by at least its 8-byte head, so the walk ends with the file; the count
    // only bounds the walk past the samples, where nothing that matters can come.
    for (int n = 0; (n < kMaxChunks || !info.hasData) && pos + 8 <= fileSize; ++n) {
        char ch[8];
        if (!file.seek(pos) || !readExactly(file, ch, 8))
            break;
        const QByteArray id(ch, 4);
        const quint32 size32 = le32(ch + 4);
        const qint64 body = pos + 8;
        qint64 size = size32;

        if (id == "ds64" && size32 >= 16) {
            char ds[24];
            const qint64 want = size32 >= 24 ? 24 : 16;
            if (!readExactly(file, ds, want))
                break;
            ds64DataSize = le64(ds + 8);
            if (want == 24)
                ds64SampleCount = le64(ds + 16);
            haveDs64 = true;
        } else if (id == "data") {
            if (size32 == kNoSize32 && haveDs64)
                size = qint64(qMin<quint64>(ds64DataSize, quint64(std::numeric_limits<qint64>::max() / 2)));
            else if (size32 == kNoSize32)
                size = fileSize - body;  // written by a streaming tool that never knew the length: not a cut file
            else if (size32 == 0 && !chunkFollows(file, body, fileSize)) {
                size = fileSize - body;  // the same tool, starting from 0
                info.unsizedDataField = pos + 4;
            }
            info.hasData = true;
            info.dataOffset = body;
            info.promisedBytes = size;
            info.presentBytes = qMin(size, fileSize - body);
            if (info.truncated())
                break;  // nothing can follow a chunk that runs past the end
        } else if (id == "fmt " && size32 >= 20) {
            // WAVEFORMATEX with an extension whose first field is the frames per block (MS and IMA ADPCM).
            char fmt[20];
            if (!readExactly(file, fmt, 20))
                break;
            const auto u16 = [&fmt](int at) { return quint32(quint8(fmt[at])) | quint32(quint8(fmt[at + 1])) << 8; };
            const quint32 tag = u16(0);
            if ((tag == 0x0002 || tag == 0x0011) && u16(16) >= 2)
                info.blockFrames = u16(18);
        } else if (id == "fact" && size32 >= 4) {
            char count[4];
            if (!readExactly(file, count, 4))
                break;
            const quint32 frames = le32(count);
            if (frames != kNoSize32)
                info.factFrames = frames;
            else if (haveDs64 && ds64SampleCount < quint64(std::numeric_limits<qint64>::max()))
                info.factFrames = qint64(ds64SampleCount);
        } else if (id == "LIST" && size >= 4 && size <= kMaxInfoBytes && body + size <= fileSize) {
            const QByteArray list = file.read(size);
            if (list.size() != size)
                break;
            if (list.startsWith("INFO"))
                parseInfoList(list, info.tags);
        }
        pos = body + size + (size & 1);
    }
    return info;
}
