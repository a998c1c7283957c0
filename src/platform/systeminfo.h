#pragma once

#include <QString>

// The running operating system, as the about window reports it: three separate reads, so a caller
// reads only what it needs.
class SystemInfo {
public:
    // The families the about window names.
    enum Platform : qint16 { Undefined = 0, Windows9x = 1, WindowsNT = 2 };

    virtual ~SystemInfo() = default;
    virtual qint16 platform() const = 0;
    virtual float version() const = 0;  // major and minor as one number: 4.10 gives 4.1, 10.0 gives 10
    virtual int build() const = 0;
};

// Every Windows that Qt 6 runs on descends from NT; no other system belongs to either family, so
// everything else is undefined rather than passed off as one of them. The version and build stay
// truthful on any system: Windows' own numbers, or the kernel's release elsewhere.
class QtSystemInfo : public SystemInfo {
public:
    qint16 platform() const override;
    float version() const override;
    int build() const override;
};

// The version and build in a release text such as "10.0.19045" or "6.1.0-18-amd64": the leading
// digits of its first three parts, a missing part counting as 0. The minor number's digits follow
// the point as written, so "4.10" gives 4.1, "4.1" also 4.1 and "10.0" gives 10.
struct ReleaseNumbers {
    float version = 0;
    int build = 0;
};
ReleaseNumbers releaseNumbers(const QString& release);
