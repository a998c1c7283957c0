#pragma once

#include "platform/pathmapper.h"

#include "platform/audiolength.h"

#include <QHash>
#include <QSet>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Reads the headers of queued WAV files on a thread of its own, one at a time, in the order asked.
// The thread starts with the first request and ends with the object.
class WavLengthProber : public AudioLengthHints {
public:
    // Turns the paths the program speaks in into native ones; none means they are native already.

    explicit WavLengthProber(PathMapper toNative = {});
    ~WavLengthProber() override;  // drops what is still waiting, finishes the header being read

    WavLengthProber(const WavLengthProber&) = delete;
    WavLengthProber& operator=(const WavLengthProber&) = delete;

    // Asking again reads the header again: the file may have been replaced since.
    void probe(const QString& path) override;
    std::optional<AudioLength> lookup(const QString& path) const override;

private:
    void run();

    PathMapper m_toNative;
    std::thread m_thread;
    mutable std::mutex m_mutex;  // guards what follows
    std::condition_variable m_wake;
    std::deque<QString> m_waiting;
    QSet<QString> m_waitingSet;
    QHash<QString, std::optional<AudioLength>> m_known;
    bool m_quit = false;
};
