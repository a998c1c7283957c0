/*
 * Reads audio file lengths on one background thread, so callers don't wait for a file to open.
 * probe() queues a path, run() takes the paths in order and stores each result, and lookup()
 * returns what is stored so far; one mutex guards all of it.
 */
#include "encoder/wavlengthprober.h"

#include "encoder/wavsource.h"

WavLengthProber::WavLengthProber(PathMapper toNative)
    : m_toNative(std::move(toNative))
{}

WavLengthProber::~WavLengthProber()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_waiting.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void WavLengthProber::probe(const QString& path)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_waitingSet.contains(path))
            return;
        m_waiting.push_back(path);
        m_waitingSet.insert(path);
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                // Without the thread no length is ever known, and the encoder sizes the bar without it.
                m_waiting.clear();
                // Left in the set, the path would be turned away as a duplicate, and no later call
                // could retry the thread.
                m_waitingSet.clear();
                return;
            }
        }
    }
    m_wake.notify_one();
}

std::optional<AudioLength> WavLengthProber::lookup(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    return m_known.value(path);
}

void WavLengthProber::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || !m_waiting.empty(); });
        if (m_quit)
            return;
        const QString path = m_waiting.front();
        m_waiting.pop_front();
        // Removed before the file is read, so a probe() during the read queues it again.
        m_waitingSet.remove(path);
        lock.unlock();

        std::optional<AudioLength> length;
        const QString native = m_toNative ? m_toNative(path) : path;
        WavSource source;
        if (!native.isEmpty() && source.open(native))
            length = AudioLength{source.frames(), source.sampleRate(), source.channels()};

        lock.lock();
        // A failed open stores an empty length, which lookup() returns for an unknown path too.
        m_known.insert(path, length);
    }
}
