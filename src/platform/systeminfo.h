#pragma once

#include <QString>

// The running operating system, as the about window reports it.
class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    virtual int platform() const = 0;      // 2 for the NT family, 1 for the 9x family, 0 otherwise
    virtual QString version() const = 0;   // "major.minor"
    virtual int build() const = 0;
};

class QtSystemInfo : public SystemInfo {
public:
    int platform() const override;
    QString version() const override;
    int build() const override;
};
