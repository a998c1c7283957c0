#include "platform/systeminfo.h"

#include <QOperatingSystemVersion>
#include <QStringList>
#include <QSysInfo>

#include <algorithm>

namespace {

QString leadingDigits(const QString& part)
{
    qsizetype n = 0;
    while (n < part.size() && part.at(n).isDigit())
        ++n;
    // A number too long for its type is of no use to anyone reading it; it counts as missing.
    return part.left(std::min<qsizetype>(n, 9));
}

}  // namespace

ReleaseNumbers releaseNumbers(const QString& release)
{
    const QStringList parts = release.split(u'.');
    const auto part = [&parts](int i) { return i < parts.size() ? leadingDigits(parts.at(i)) : QString(); };
    ReleaseNumbers numbers;
    const QString major = part(0);
    const QString minor = part(1);
    // Through text, so that 4.1 is the float nearest to four and one tenth.
    numbers.version = QString(major.isEmpty() ? QStringLiteral("0") : major)
                          .append(minor.isEmpty() ? QString() : u'.' + minor)
                          .toFloat();
    numbers.build = part(2).toInt();
    return numbers;
}

qint16 QtSystemInfo::platform() const
{
    return QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows ? WindowsNT : Undefined;
}

float QtSystemInfo::version() const
{
    return releaseNumbers(QSysInfo::kernelVersion()).version;
}

int QtSystemInfo::build() const
{
    return releaseNumbers(QSysInfo::kernelVersion()).build;
}
