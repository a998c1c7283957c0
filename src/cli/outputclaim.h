#pragma once

#include <QString>

#include <sys/types.h>

// A name for one MP3 in an output tree that many copies of the program may be writing at once.
//
// The claim is an empty file made under the name with O_EXCL, locked (flock) for as long as its
// owner works on it: no other copy can make the same name, and the encoder's finished MP3 replaces
// the empty file in one rename. A name that holds anything else (an MP3 made before, or by another
// copy) is never taken: the claim moves on to "name (2).mp3", "(3)" and so on, as the window does
// within one batch. An empty file that nobody holds (left by a copy that was killed) is taken over.
class OutputClaim {
public:
    OutputClaim() = default;
    ~OutputClaim();  // an unkept claim is given up
    OutputClaim(OutputClaim&& other) noexcept;
    OutputClaim& operator=(OutputClaim&& other) noexcept;

    // Claims the first free name from wanted on. False, with the reason in Spanish, when the folder
    // takes no new file.
    bool claim(const QString& wanted, QString* error);
    QString path() const { return m_path; }
    bool held() const { return m_fd >= 0; }

    // The MP3 took the name: the lock goes, the file stays.
    void keep();
    // Nothing was made: the empty file goes, if it is still the claim's own.
    void giveUp();

private:
    bool takeOver(const QString& path);

    QString m_path;
    int m_fd = -1;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
};
