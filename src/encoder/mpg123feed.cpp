/*
 * Runs libmpg123 in feed mode: the constructor narrows the output to mono in one sample encoding,
 * then each feed() hands over bytes and pulls frames until the library wants more. Every decoded
 * frame raises the counters and reaches the m_sound callback as floats, whichever encoding was
 * chosen. An error leaves its text in m_problem.
 */
#include "encoder/mpg123feed.h"

#include <mpg123.h>

namespace {

// `frame` is the number of frames already decoded, so the text counts from 1: a failure after 41
// good frames names frame 42.
QString reasonDecoder(long long frame, const char* what)
{
    return QString::fromUtf8("el descodificador MP3 se detuvo en el marco %1 (%2)")
        .arg(frame + 1)
        .arg(QString::fromUtf8(what));
}

}  // namespace

Mpg123Feed::Mpg123Feed()
{
    m_handle = mpg123_new(nullptr, nullptr);
    if (!m_handle) {
        m_problem = reasonDecoder(0, "sin memoria");
        return;
    }
    // No resynchronisation (a lost frame is an error), no gapless trimming (lengths are counted by the
    // caller), and one channel out: the check compares the sound, not the stereo image, and mixing
    // down spares half the synthesis. Floats where the library offers them: the source is compared
    // without the clipping and rounding of 16 bits.
    mpg123_param(m_handle, MPG123_FLAGS, MPG123_QUIET | MPG123_NO_RESYNC | MPG123_IGNORE_INFOFRAME | MPG123_MONO_MIX,
                 0);
    const int* encodings = nullptr;
    size_t encodingCount = 0;
    mpg123_encodings(&encodings, &encodingCount);
    int encoding = MPG123_ENC_SIGNED_16;
    for (size_t i = 0; i < encodingCount; ++i)
        if (encodings[i] == MPG123_ENC_FLOAT_32)
            encoding = MPG123_ENC_FLOAT_32;
    // Clears the default formats first, so only mono in the chosen encoding remains. feed()
    // depends on this, as it reads anything that isn't float as 16-bit samples.
    mpg123_format_none(m_handle);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(m_handle, rates[i], MPG123_MONO, encoding);
    if (mpg123_open_feed(m_handle) != MPG123_OK)
        m_problem = reasonDecoder(0, mpg123_strerror(m_handle));
}

Mpg123Feed::~Mpg123Feed()
{
    if (m_handle)
        mpg123_delete(m_handle);
}

bool Mpg123Feed::feed(const unsigned char* p, std::size_t n)
{
    if (mpg123_feed(m_handle, p, n) != MPG123_OK) {
        m_problem = reasonDecoder(m_decoded, mpg123_strerror(m_handle));
        return false;
    }
    // One piece may complete several frames or none; running out of input is the only successful
    // way out.
    for (;;) {
        off_t number = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int r = mpg123_decode_frame(m_handle, &number, &audio, &bytes);
        if (r == MPG123_NEED_MORE)
            return true;
        // Comes before the samples it describes and counts as no frame. It sets the m_encoding
        // that the branch below chooses by.
        if (r == MPG123_NEW_FORMAT) {
            int channels = 0;
            mpg123_getformat(m_handle, &m_rate, &channels, &m_encoding);
            continue;
        }
        if (r != MPG123_OK) {
            m_problem =
                reasonDecoder(m_decoded, r == MPG123_ERR ? mpg123_strerror(m_handle) : mpg123_plain_strerror(r));
            return false;
        }
        ++m_decoded;
        if (m_encoding == MPG123_ENC_FLOAT_32) {
            const std::size_t n = bytes / sizeof(float);
            m_samples += (long long)n;
            if (m_sound)
                m_sound(reinterpret_cast<const float*>(audio), n);
        } else {
            const std::size_t n = bytes / sizeof(short);
            m_samples += (long long)n;
            if (m_sound) {
                m_converted.resize(n);
                const auto* in = reinterpret_cast<const short*>(audio);
                // Brings 16-bit samples to the float scale: -32768 becomes -1.0 and 16384 becomes
                // 0.5.
                for (std::size_t i = 0; i < n; ++i)
                    m_converted[i] = float(in[i]) / 32768.0f;
                m_sound(m_converted.data(), n);
            }
        }
    }
}
