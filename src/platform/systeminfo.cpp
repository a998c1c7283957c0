#include "platform/systeminfo.h"

#include <QOperatingSystemVersion>
#include <QSysInfo>

int QtSystemInfo::platform() const
{
    // Every system this runs on today descends from the NT line or is a Unix; neither is 9x.
    return QSysInfo::productType() == QLatin1String("windows") ? 2 : 0;
}

QString QtSystemInfo::version() const
{
    const QStringList parts = QSysInfo::kernelVersion().split(u'.');
    return parts.mid(0, 2).join(u'.');
}

int QtSystemInfo::build() const
{
    const QStringList parts = QSysInfo::kernelVersion().split(QLatin1Char('.'));
    if (parts.size() < 3)
        return 0;
    QString digits;
    for (QChar c : parts.at(2)) {
        if (!c.isDigit())
            break;
        digits += c;
    }
    return digits.toInt();
}
