/*
 * Checks the parsing of MP3 frame headers, of the Xing or Info tag in a first frame, and of the
 * ID3v2 size field, all on bytes built by hand. Headers are written as hex text, and tagFrame
 * builds a whole frame around one so that the tag's offsets can be worked out on paper.
 * parseHeader gets no length and needs its four bytes to be there, while the tag and ID3 parsers
 * are told how many bytes they may read, which the cut-off rows try out. Rows for refused input
 * carry filler figures, because the slots return before reading them.
 */
#include "platform/mp3header.h"

#include <QTest>

namespace {

// fromHex skips characters that are not hex digits, so a slip in a literal gives a shorter array
// and no error.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// The pointer is borrowed from `b` and is good only while that array lives unchanged. The callers
// here pass named arrays, not temporaries.
const unsigned char* bytes(const QByteArray& b)
{
    return reinterpret_cast<const unsigned char*>(b.constData());
}

// Writes the highest byte first, in place: 1234 becomes 00 00 04 D2. The array must already reach
// to at + 3.
void putBig32(QByteArray& b, qsizetype at, quint32 v)
{
    b[at] = char(v >> 24);
    b[at + 1] = char(v >> 16);
    b[at + 2] = char(v >> 8);
    b[at + 3] = char(v);
}

// A first frame as an encoder leaves it: `header`, zeros, and at `tagAt` a tag called `name` with
// `flags`, 1234 frames, 567890 bytes, a seek table, a quality figure, then LAME's extension with
// 576 samples of delay and 1234 of padding.
QByteArray tagFrame(const char* header, int frameBytes, int tagAt, const char* name, quint32 flags)
{
    QByteArray f(frameBytes, '\0');
    // Each replace puts in as many bytes as it takes out, four for the header, four for the name
    // and nine for the LAME text. So `name` must have four letters, or the offsets after it would
    // shift.
    f.replace(0, 4, hex(header));
    f.replace(tagAt, 4, name);
    putBig32(f, tagAt + 4, flags);
    // `at` walks over the optional fields, and a field whose flag is off takes no room. With the
    // tag at 36 and flags 15 it goes 44, 48, 52, then past the table and the quality figure to
    // 156.
    int at = tagAt + 8;
    if (flags & 1) {
        putBig32(f, at, 1234);
        at += 4;
    }
    if (flags & 2) {
        putBig32(f, at, 567890);
        at += 4;
    }
    at += (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0);
    f.replace(at, 9, "LAME3.100");
    // 576 is 0x240 and 1234 is 0x4D2, twelve bits each. Side by side they are 0x2404D2, so the
    // middle byte holds the last digit of one and the first digit of the other.
    f[at + 21] = char(0x24);  // 576 << 12 | 1234, in three bytes
    f[at + 22] = char(0x04);
    f[at + 23] = char(0xD2);
    return f;
}

}  // namespace

class TestMp3Header : public QObject {
    Q_OBJECT

private slots:
    void header_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("frameBytes");
        QTest::addColumn<int>("sideInfo");
        QTest::addColumn<int>("headerBytes");
        QTest::addColumn<int>("samples");

        const int stereo = int(mp3::ChannelMode::Stereo), joint = int(mp3::ChannelMode::JointStereo);
        const int dual = int(mp3::ChannelMode::DualChannel), mono = int(mp3::ChannelMode::Mono);
        // 144000 * 128 / 44100 = 417.96: 417 bytes, 418 with the padding slot.
        QTest::newRow("MPEG-1 44.1 kHz 128 kbit/s stereo")
            << hex("fffb9000") << true << 1 << 128 << 44100 << stereo << 417 << 32 << 4 << 1152;
        // 0x92 in place of 0x90 sets the padding bit, which adds one byte to 417. The 0x40 in the
        // last byte turns stereo into joint stereo.
        QTest::newRow("MPEG-1 padded") << hex("fffb9240") << true << 1 << 128 << 44100 << joint << 418 << 32 << 4
                                       << 1152;
        // Mono shrinks the side information from 32 bytes to 17 but leaves the frame size alone,
        // which depends on bit rate, sample rate and padding.
        QTest::newRow("MPEG-1 mono") << hex("fffb90c0") << true << 1 << 128 << 44100 << mono << 417 << 17 << 4 << 1152;
        QTest::newRow("MPEG-1 dual channel")
            << hex("fffb9080") << true << 1 << 128 << 44100 << dual << 417 << 32 << 4 << 1152;
        // With a CRC word after the header; 48 kHz at 320 kbit/s is 960 bytes.
        QTest::newRow("MPEG-1 48 kHz 320 kbit/s with CRC")
            << hex("fffae400") << true << 1 << 320 << 48000 << stereo << 960 << 32 << 6 << 1152;
        QTest::newRow("MPEG-1 32 kHz 32 kbit/s")
            << hex("fffb1800") << true << 1 << 32 << 32000 << stereo << 144 << 32 << 4 << 1152;
        // MPEG-2: its own bit rate table, half the rates, 72000 * 64 / 22050 = 208.98.
        QTest::newRow("MPEG-2 22.05 kHz 64 kbit/s stereo")
            << hex("fff38000") << true << 2 << 64 << 22050 << stereo << 208 << 17 << 4 << 576;
        QTest::newRow("MPEG-2 mono") << hex("fff380c0") << true << 2 << 64 << 22050 << mono << 208 << 9 << 4 << 576;
        // 72000 * 160 / 24000 is exactly 480, and the padding byte makes it 481.
        QTest::newRow("MPEG-2 24 kHz 160 kbit/s padded")
            << hex("fff3e600") << true << 2 << 160 << 24000 << stereo << 481 << 17 << 4 << 576;
        // MPEG-2.5: a quarter of the rates, 72000 * 32 / 8000 = 288.
        QTest::newRow("MPEG-2.5 8 kHz 32 kbit/s")
            << hex("ffe34800") << true << 25 << 32 << 8000 << stereo << 288 << 17 << 4 << 576;
        // Version 2.5 is held as 25 to fit an int. 72000 * 32 / 11025 is 208.98, cut down to 208.
        QTest::newRow("MPEG-2.5 11.025 kHz mono")
            << hex("ffe340c0") << true << 25 << 32 << 11025 << mono << 208 << 9 << 4 << 576;

        // From here to the row before the last, each header spoils one field of a good one: the
        // bit rate index is 0 or 15, the sample rate index is 3, or the version, layer or sync
        // bits are wrong.
        QTest::newRow("free format") << hex("fffb0000") << false << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0;
        QTest::newRow("bit rate 15") << hex("fffbf000") << false << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0;
        QTest::newRow("reserved sample rate") << hex("fffb9c00") << false << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0;
        QTest::newRow("reserved version") << hex("ffeb9000") << false << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0;
        QTest::newRow("layer II") << hex("fffd9000") << false << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0;
        QTest::newRow("layer I") << hex("ffff9000") << false << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0;
        QTest::newRow("sync one bit short") << hex("ffdb9000") << false << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0;
        QTest::newRow("ID3 magic") << hex("49443303") << false << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0;
    }
    void header()
    {
        QFETCH(QByteArray, header);
        QFETCH(bool, valid);
        const std::optional<mp3::FrameInfo> f = mp3::parseHeader(bytes(header));
        QCOMPARE(f.has_value(), valid);
        // Sync is a looser test than validity: a reserved version or layer II still has it. The
        // second byte decides here, since the rows with its top three bits set all start with FF.
        // 0xDB lacks the bit 0x20 and so has no sync.
        QCOMPARE(mp3::hasFrameSync(bytes(header)), valid || (header[1] & 0xE0) == 0xE0);
        if (!f)
            return;
        QTEST(f->version, "version");
        QTEST(f->bitRate, "bitRate");
        QTEST(f->sampleRate, "sampleRate");
        QTEST(int(f->mode), "mode");
        QCOMPARE(f->channels, f->mode == mp3::ChannelMode::Mono ? 1 : 2);
        QTEST(f->bytes, "frameBytes");
        QCOMPARE(f->padded, (header[2] & 0x02) != 0);
        QTEST(f->sideInfoBytes, "sideInfo");
        QTEST(f->headerBytes(), "headerBytes");
        QTEST(f->samples(), "samples");
        // What is left after header and side information: 417 - 4 - 32 is 381 bytes for the first
        // row. With a CRC the header counts as 6.
        QCOMPARE(f->slotBytes(), f->bytes - f->headerBytes() - f->sideInfoBytes);
    }

    // The tag lies right after the side information, whose size the header tells.
    void xingTag_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("size");  // of what is given, -1 for all of it
        QTest::addColumn<bool>("found");
        QTest::addColumn<bool>("info");
        QTest::addColumn<int>("frames");  // -1 when absent
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("tocAt");
        QTest::addColumn<int>("lameAt");
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("padding");

        // MPEG-1 stereo: 4 + 32 = 36. Every field: 36 + 8 + 4 + 4 + 100 + 4 = 156.
        QTest::newRow("Info, every field, LAME") << tagFrame("fffb9040", 417, 36, "Info", 15) << -1 << true << true
                                                 << 1234 << 567890 << 52 << 156 << 576 << 1234;
        // Without a table or a quality figure the LAME text follows the counts at once, at 36 + 8
        // + 4 + 4 = 52. An offset of 0 means that the part is absent.
        QTest::newRow("Xing, counts only") << tagFrame("fffb9040", 417, 36, "Xing", 3) << -1 << true << false << 1234
                                           << 567890 << 0 << 52 << 576 << 1234;
        // With no frame count the byte count moves up into its place at 44, and LAME starts at 48.
        QTest::newRow("Xing, bytes only") << tagFrame("fffb9040", 417, 36, "Xing", 2) << -1 << true << false << -1
                                          << 567890 << 0 << 48 << 576 << 1234;
        QTest::newRow("MPEG-1 mono: after 17 bytes") << tagFrame("fffb90c0", 417, 21, "Info", 15) << -1 << true << true
                                                     << 1234 << 567890 << 37 << 141 << 576 << 1234;
        // The tag is looked for at one offset and not searched for: a mono frame has it at 4 + 17
        // = 21, so one at 36 goes unseen.
        QTest::newRow("MPEG-1 mono, tag where stereo has it")
            << tagFrame("fffb90c0", 417, 36, "Info", 15) << -1 << false << false << 0 << 0 << 0 << 0 << 0 << 0;
        QTest::newRow("MPEG-2 stereo: after 17 bytes") << tagFrame("fff38000", 208, 21, "Xing", 7) << -1 << true
                                                       << false << 1234 << 567890 << 37 << 137 << 576 << 1234;
        QTest::newRow("MPEG-2 mono: after 9 bytes") << tagFrame("fff380c0", 208, 13, "Info", 7) << -1 << true << true
                                                    << 1234 << 567890 << 29 << 129 << 576 << 1234;
        // The CRC word makes the header 6 bytes, so the tag lies at 6 + 32 = 38 and what follows
        // shifts by the same two bytes.
        QTest::newRow("with CRC: 2 bytes later") << tagFrame("fffae400", 960, 38, "Info", 15) << -1 << true << true
                                                 << 1234 << 567890 << 54 << 158 << 576 << 1234;
        QTest::newRow("another name") << tagFrame("fffb9040", 417, 36, "Xinf", 15) << -1 << false << false << 0 << 0
                                      << 0 << 0 << 0 << 0;
        // The tag itself is whole, but the bit rate index of its header is 0. Without a valid
        // header there is no side information size, and so no offset to look at.
        QTest::newRow("not a frame") << tagFrame("fffb0040", 417, 36, "Info", 15) << -1 << false << false << 0 << 0 << 0
                                     << 0 << 0 << 0;
        // The flags end at 36 + 8 = 44, so 43 bytes miss the last of them and no tag is reported.
        QTest::newRow("flags cut off") << tagFrame("fffb9040", 417, 36, "Info", 15) << 43 << false << false << 0 << 0
                                       << 0 << 0 << 0 << 0;
        // The frame count ends at 48. One byte less still gives a tag, but this field and the ones
        // after it are absent.
        QTest::newRow("frame count cut off")
            << tagFrame("fffb9040", 417, 36, "Info", 15) << 47 << true << true << -1 << -1 << 0 << 0 << -1 << -1;
        // The table runs from 52 to 152. With 151 bytes both counts are kept, while the table and
        // the LAME part are dropped.
        QTest::newRow("seek table cut off")
            << tagFrame("fffb9040", 417, 36, "Info", 15) << 151 << true << true << 1234 << 567890 << 0 << 0 << -1 << -1;
        // Delay and padding fill bytes 21 to 23 of the LAME part, so 24 bytes of it are needed.
        // With 23 its offset is still reported but the two figures are -1.
        QTest::newRow("LAME's figures cut off") << tagFrame("fffb9040", 417, 36, "Info", 15) << 156 + 23 << true << true
                                                << 1234 << 567890 << 52 << 156 << -1 << -1;
        QTest::newRow("LAME's figures just there") << tagFrame("fffb9040", 417, 36, "Info", 15) << 156 + 24 << true
                                                   << true << 1234 << 567890 << 52 << 156 << 576 << 1234;
    }
    void xingTag()
    {
        QFETCH(QByteArray, frame);
        QFETCH(int, size);
        QFETCH(bool, found);
        // A smaller size hides bytes that are really in the array, so a parser reading past its
        // limit would return their values where the row expects -1.
        const std::optional<mp3::XingTag> tag =
            mp3::parseXingTag(bytes(frame), size < 0 ? std::size_t(frame.size()) : std::size_t(size));
        QCOMPARE(tag.has_value(), found);
        if (!tag)
            return;
        QTEST(tag->info, "info");
        QTEST(tag->frames ? int(*tag->frames) : -1, "frames");
        QTEST(tag->bytes ? int(*tag->bytes) : -1, "bytes");
        QTEST(int(tag->tocAt), "tocAt");
        QTEST(int(tag->lameAt), "lameAt");
        QTEST(tag->delay, "delay");
        QTEST(tag->padding, "padding");
    }

    // The total counts the 10 bytes of the ID3 header on top of the body: 10 + 257 is 267. The
    // flag 0x10 announces a footer of 10 more, hence 277.
    void id3Size_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("total");  // -1: no tag

        // Seven bits to a byte: 02 01 is 2 * 128 + 1.
        QTest::newRow("257 bytes") << hex("49443303000000000201") << qint64(267);
        QTest::newRow("with a footer") << hex("49443304001000000201") << qint64(277);
        QTest::newRow("largest") << hex("4944330300007f7f7f7f") << qint64(10 + 268435455);
        // With the top bit of each byte dropped, 80 80 80 81 leaves 1, and the total is 10 + 1.
        QTest::newRow("top bits ignored") << hex("49443303000080808081") << qint64(11);
        QTest::newRow("each byte weighs 128 times the next") << hex("49443303000001000000") << qint64(10 + (1 << 21));
        QTest::newRow("header cut short") << hex("494433030000000002") << qint64(-1);
        QTest::newRow("no tag") << hex("fffb9000000000000201") << qint64(-1);
    }
    void id3Size()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, total);
        const std::optional<mp3::Id3v2Size> size = mp3::id3v2Size(bytes(head), std::size_t(head.size()));
        QCOMPARE(size ? size->totalBytes() : -1, total);
    }

    void syncsafeRoundTrip_data()
    {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("zero") << 0u << hex("00000000");
        QTest::newRow("257") << 257u << hex("00000201");
        QTest::newRow("128") << 128u << hex("00000100");
        QTest::newRow("largest") << 268435455u << hex("7f7f7f7f");
    }
    // The written bytes are compared with fixed ones before they are read back, so an error shared
    // by writer and reader could not cancel itself out.
    void syncsafeRoundTrip()
    {
        QFETCH(quint32, value);
        QFETCH(QByteArray, field);
        // Filled with FF so that a byte putSyncsafe failed to write would show, even for the value
        // zero.
        unsigned char out[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        mp3::putSyncsafe(out, value);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(out), 4), field);
        // Six bytes of magic, version and flags plus the four of the field make the 10 that
        // id3v2Size needs to report a tag.
        const QByteArray head = hex("494433030000") + field;
        QCOMPARE(mp3::id3v2Size(bytes(head), 10)->bodyBytes, qint64(value));
    }
};

// The parsers need no window, so this runs on a QCoreApplication and without a display.
QTEST_GUILESS_MAIN(TestMp3Header)
#include "tst_mp3header.moc"
