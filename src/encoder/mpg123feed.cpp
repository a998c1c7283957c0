#include "encoder/mpg123feed.h"

#include <mpg123.h>

namespace {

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
    // caller), and one channel out: the check needs the frames decoded, not the stereo image, and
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
    for (;;) {
        off_t number = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int r = mpg123_decode_frame(m_handle, &number, &audio, &bytes);
        if (r == MPG123_NEED_MORE)
            return true;
        if (r == MPG123_NEW_FORMAT) {
            int channels = 0, encoding = 0;
            mpg123_getformat(m_handle, &m_rate, &channels, &encoding);
            continue;
        }
        if (r != MPG123_OK) {
            m_problem =
                reasonDecoder(m_decoded, r == MPG123_ERR ? mpg123_strerror(m_handle) : mpg123_plain_strerror(r));
            return false;
        }
        ++m_decoded;
        m_samples += (long long)(bytes / sizeof(short));
    }
}
