#pragma once

#include <QLocale>
#include <QString>

class SystemInfo;

// What the about window's three system labels say.
struct SystemTexts {
    QString label1;  // "Sistema:" and the system
    QString label2;  // the year line, ending in the build
    QString label7;  // the heading
    bool operator==(const SystemTexts&) const = default;
};

namespace sistema {

// The version in its shortest form, with the locale's decimal separator: 4 gives "4", 4.1 "4,1" in
// a comma locale.
QString versionText(float version, const QLocale& locale);

// The system text rule for values already read.
SystemTexts texts(qint16 platform, float version, int build, const QLocale& locale);

// Reads the platform, then the version and build only for a family that names them, and applies
// the rule: an undefined or unknown platform is read once and nothing more.
SystemTexts read(const SystemInfo& info, const QLocale& locale);

}  // namespace sistema
