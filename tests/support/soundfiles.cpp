/*
 * Generates small sound files for the tests: PCM through writeSoundFile(), MP3 through LAME, WMA
 * through a GStreamer pipeline, and MIDI byte by byte. The two WAV writers share writeWav() and
 * differ in how much of the file is tone. Each writer returns false when its file could not be
 * made, so a test can check this before playing it.
 */
#include <gst/gst.h>

#include "soundfiles.h"

#include "wavwrite.h"

#include <QByteArray>
#include <QFile>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <lame/lame.h>
#include <sndfile.h>

namespace soundfiles {

namespace {

// A sine tone for its first toneFrames, then silence to the end.
bool writeWav(const QString& path, sf_count_t toneFrames, sf_count_t frames, int channels, int sndfileFormat,
              double frequency, double amplitude, int rate)
{
    // A format of 0 selects 16-bit WAV; any other value goes to libsndfile as it is.
    return writeSoundFile(path, sndfileFormat ? sndfileFormat : (SF_FORMAT_WAV | SF_FORMAT_PCM_16), channels, rate,
                          frames, [&](sf_count_t i, int) {
                              return i < toneFrames
                                         ? float(amplitude * std::sin(2 * M_PI * frequency * double(i) / rate))
                                         : 0.0f;
                          });
}

}  // namespace

bool writeToneWav(const QString& path, double seconds, int channels, int sndfileFormat, double frequency,
                  double amplitude, int rate)
{
    const sf_count_t frames = sf_count_t(seconds * rate);
    // The tone length equals the file length, so no silence follows.
    return writeWav(path, frames, frames, channels, sndfileFormat, frequency, amplitude, rate);
}

bool writeBeepWav(const QString& path, double toneSeconds, double silenceSeconds, double frequency)
{
    constexpr int Rate = 44100;
    // The second length is the total, not the silence: 0.5 s of tone and 0.25 s of silence give
    // 22050 and 33075 frames.
    return writeWav(path, sf_count_t(toneSeconds * Rate), sf_count_t((toneSeconds + silenceSeconds) * Rate), 2, 0,
                    frequency, 0.5, Rate);
}

bool writeToneMp3(const QString& path, double seconds, double frequency)
{
    lame_t lame = lame_init();
    lame_set_in_samplerate(lame, 44100);
    lame_set_num_channels(lame, 2);
    lame_set_brate(lame, 128);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        return false;
    }
    const int frames = int(seconds * 44100);
    QVector<short> left(frames), right(frames);
    for (int i = 0; i < frames; ++i)
        left[i] = right[i] = short(12000 * std::sin(2 * M_PI * frequency * i / 44100.0));
    // LAME's worst case for one encode call is 1.25 times the frames plus 7200 bytes; the second
    // 7200 is for the flush. One second needs 55125 + 14400 = 69525 bytes.
    QByteArray out(int(1.25 * frames + 7200) + 7200, '\0');
    int size = lame_encode_buffer(lame, left.data(), right.data(), frames, reinterpret_cast<unsigned char*>(out.data()),
                                  int(out.size()));
    if (size >= 0)
        size += lame_encode_flush(lame, reinterpret_cast<unsigned char*>(out.data()) + size, int(out.size()) - size);
    // The Info frame at the start, filled in now that the length is known: the file declares its length.
    unsigned char tag[2880];
    // Must come after the flush, when the totals are final, and before lame_close(). The tag frame
    // overwrites the placeholder of the same size that LAME put at the start of the stream.
    const size_t tagSize = lame_get_lametag_frame(lame, tag, sizeof tag);
    if (size > 0 && tagSize > 0 && tagSize <= size_t(size))
        std::copy(tag, tag + tagSize, reinterpret_cast<unsigned char*>(out.data()));
    lame_close(lame);
    QFile file(path);
    return size > 0 && file.open(QIODevice::WriteOnly) && file.write(out.constData(), size) == size;
}

bool writeToneWma(const QString& path, double seconds, const QString& title, const QString& artist)
{
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return false;
    // The length is set in whole buffers, rounded down: one second gives 43 buffers of 1024
    // samples.
    const int buffers = int(seconds * 44100 / 1024);
    const QByteArray description = QStringLiteral("audiotestsrc num-buffers=%1 samplesperbuffer=1024 ! audioconvert ! "
                                                  "avenc_wmav2 ! asfmux name=mux ! filesink location=\"%2\"")
                                       .arg(buffers)
                                       .arg(path)
                                       .toUtf8();
    GstElement* pipeline = gst_parse_launch(description.constData(), nullptr);
    if (!pipeline)
        return false;
    // The tags are set before the pipeline starts, so that the muxer has them when it writes the
    // file header. gst_bin_get_by_name() returns a reference of its own, which is released below.
    if (GstElement* mux = gst_bin_get_by_name(GST_BIN(pipeline), "mux")) {
        if (!title.isEmpty())
            gst_tag_setter_add_tags(GST_TAG_SETTER(mux), GST_TAG_MERGE_REPLACE, GST_TAG_TITLE,
                                    title.toUtf8().constData(), nullptr);
        if (!artist.isEmpty())
            gst_tag_setter_add_tags(GST_TAG_SETTER(mux), GST_TAG_MERGE_REPLACE, GST_TAG_ARTIST,
                                    artist.toUtf8().constData(), nullptr);
        gst_object_unref(mux);
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Waits for the end of the stream, so the file is complete on success. After 30 seconds msg is
    // null, which counts as a failure.
    GstMessage* msg =
        gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg)
        gst_message_unref(msg);
    gst_object_unref(bus);
    // An element must be in the NULL state before its last reference goes; this also closes the
    // file.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

namespace {

// Writes the highest byte first: 500000 in three bytes becomes 07 A1 20.
void appendBigEndian(QByteArray& out, quint32 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xff));
}

// MIDI's variable-length number has seven bits to a byte, with the top bit set on all but the
// last. 480 becomes 83 60: 3 * 128 + 96.
void appendVariable(QByteArray& out, quint32 value)
{
    QByteArray bytes;
    bytes.prepend(char(value & 0x7f));
    while ((value >>= 7) != 0)
        bytes.prepend(char((value & 0x7f) | 0x80));
    out.append(bytes);
}

}  // namespace

bool writeMidi(const QString& path, int notes, int noteMs)
{
    // 480 ticks to the quarter note at 500,000 us per quarter: one tick is 1.0417 ms.
    const int ticksPerQuarter = 480;
    // Integer arithmetic: 500 ms gives 480 ticks, 100 ms gives 96, and fractions are dropped.
    const quint32 ticks = quint32(noteMs * ticksPerQuarter / 500);
    QByteArray track;
    appendVariable(track, 0);
    track.append("\xff\x51\x03", 3);  // tempo
    appendBigEndian(track, 500000, 3);
    appendVariable(track, 0);
    // The explicit length is needed because the data contains a zero byte, which would otherwise
    // end the string.
    track.append("\xc0\x00", 2);  // program 0: piano
    for (int i = 0; i < notes; ++i) {
        // The keys run 60, 64, 68 and then start again at 60.
        const char key = char(60 + (i * 4) % 12);
        // No delay before the note: it starts on the tick where the one before it ends.
        appendVariable(track, 0);
        track.append(char(0x90)).append(key).append(char(100));
        appendVariable(track, ticks);
        track.append(char(0x80)).append(key).append(char(64));
    }
    appendVariable(track, 0);
    track.append("\xff\x2f\x00", 3);  // end of track

    QByteArray file("MThd", 4);
    appendBigEndian(file, 6, 4);
    appendBigEndian(file, 0, 2);  // format 0
    appendBigEndian(file, 1, 2);  // one track
    appendBigEndian(file, ticksPerQuarter, 2);
    file.append("MTrk", 4);
    // The chunk length precedes the events, which is why the track is built in its own buffer
    // first.
    appendBigEndian(file, quint32(track.size()), 4);
    file.append(track);
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(file) == file.size();
}

}  // namespace soundfiles
