/*
 * Turns a WAV's texts into the bytes of one ID3v2.3 tag. Frames are gathered in a buffer first,
 * because the tag header must state their total size; each text picks its own encoding, and empty
 * texts add no frame.
 */
#include "encoder/lameid3.h"

#include "encoder/wavriff.h"
#include "platform/mp3header.h"

#include <QRegularExpression>

namespace {

constexpr qsizetype kMaxTextChars = 32 * 1024;  // a tag text longer than this is damage, not a title

bool isAscii(const QString& s)
{
    for (const QChar c : s)
        if (c.unicode() > 0x7F)
            return false;
    return true;
}

// Encoding byte followed by the text; `terminated` adds the end mark a description needs.
QByteArray encodedText(const QString& text, bool utf16, bool terminated)
{
    QByteArray out;
    if (!utf16) {
        out = text.toLatin1();
        if (terminated)
            out.append('\0');
        return out;
    }
    // Byte-order mark for little-endian, so the loop below must write each unit's low byte first.
    out.append('\xFF').append('\xFE');
    for (const QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    if (terminated)
        out.append('\0').append('\0');
    return out;
}

void appendBigEndian32(QByteArray& out, quint32 v)
{
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

// `id` must hold at least four characters. The size counts the body alone, without the ten header
// bytes: the title "Abc" gives a body of 4 and a frame of 14.
void appendFrame(QByteArray& tag, const char* id, const QByteArray& body)
{
    tag.append(id, 4);
    appendBigEndian32(tag, quint32(body.size()));
    tag.append('\0').append('\0');  // no frame flags
    tag.append(body);
}

void appendTextFrame(QByteArray& tag, const char* id, QString text)
{
    text.truncate(kMaxTextChars);
    if (text.isEmpty())
        return;
    const bool utf16 = !isAscii(text);
    QByteArray body(1, utf16 ? '\x01' : '\x00');
    body.append(encodedText(text, utf16, false));
    appendFrame(tag, id, body);
}

void appendComment(QByteArray& tag, QString text)
{
    text.truncate(kMaxTextChars);
    if (text.isEmpty())
        return;
    const bool utf16 = !isAscii(text);
    QByteArray body(1, utf16 ? '\x01' : '\x00');
    body.append("XXX", 3);  // language unknown
    // The empty description still needs its end mark, in the encoding the first byte announces, or
    // a reader could not tell where the comment starts.
    body.append(encodedText(QString(), utf16, true));
    body.append(encodedText(text, utf16, false));
    appendFrame(tag, "COMM", body);
}

}  // namespace

QByteArray buildId3v2Tag(const WavTags& tags)
{
    QByteArray frames;
    appendTextFrame(frames, "TIT2", tags.title);
    appendTextFrame(frames, "TPE1", tags.artist);
    appendTextFrame(frames, "TALB", tags.album);
    // ID3v2.3 keeps only the year (exactly four digits); INFO dates often carry more.
    static const QRegularExpression year(QStringLiteral("^\\s*(\\d{4})"));
    // "1998-05" gives "1998"; a date that does not start with four digits gives no TYER frame.
    const QRegularExpressionMatch m = year.match(tags.date);
    if (m.hasMatch())
        appendTextFrame(frames, "TYER", m.captured(1));
    appendComment(frames, tags.comment);
    appendTextFrame(frames, "TCON", tags.genre);
    appendTextFrame(frames, "TRCK", tags.track);
    if (frames.isEmpty())
        return {};

    // The explicit length keeps the zero bytes, which would otherwise end the string.
    QByteArray tag("ID3\x03\x00\x00", 6);
    unsigned char size[4];
    // Unlike the frame sizes, this one carries seven bits per byte: 300 becomes 00 00 02 2C.
    mp3::putSyncsafe(size, quint32(frames.size()));
    tag.append(reinterpret_cast<const char*>(size), 4);
    tag.append(frames);
    return tag;
}
