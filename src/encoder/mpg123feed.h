#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

struct mpg123_handle_struct;

// libmpg123 over MP3 frames handed to it in pieces of any size, each frame decoded as soon as it is
// whole. It neither resynchronises over a lost frame nor trims the encoder's delay and padding: the
// caller counts what was decoded against what the stream should hold.
class Mpg123Feed {
public:
    Mpg123Feed();  // problem() says why when libmpg123 cannot be set up
    ~Mpg123Feed();
    Mpg123Feed(const Mpg123Feed&) = delete;
    Mpg123Feed& operator=(const Mpg123Feed&) = delete;

    // The next bytes of the stream; false once libmpg123 has met an error, which problem() names.
    bool feed(const unsigned char* p, std::size_t n);
    // Receives every frame's sound as it is decoded: one channel, the mix of the stream's.
    using Sound = std::function<void(const float* samples, std::size_t count)>;
    void setSound(Sound sound) { m_sound = std::move(sound); }

    // Why decoding stopped, in Spanish; empty while it goes on.
    const QString& problem() const { return m_problem; }
    long long decoded() const { return m_decoded; }  // frames
    long long samples() const { return m_samples; }  // per channel
    long rate() const { return m_rate; }             // 0 before the first frame

private:
    mpg123_handle_struct* m_handle = nullptr;
    long long m_decoded = 0;
    long long m_samples = 0;
    long m_rate = 0;
    int m_encoding = 0;
    Sound m_sound;
    std::vector<float> m_converted;
    QString m_problem;
};
