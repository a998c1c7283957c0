/*
 * Builds the strings the about window puts in its three system labels. read takes the numbers from
 * SystemInfo and passes them to texts, which chooses the wording by platform and has compose add
 * the fixed Spanish wording around it. versionText formats the version number on the way. Since
 * texts works on plain values, the wording depends on nothing but its arguments.
 */
#include "info/systemtext.h"

#include "platform/systeminfo.h"

#include <charconv>

namespace sistema {

QString versionText(float version, const QLocale& locale)
{
    // The shortest text that reads back as the same single-precision number: 4.1f is "4.1", not the
    // 4.0999999 a double conversion would show.
    char digits[64];
    // to_chars writes no terminating zero, so the length has to come from result.ptr.
    const auto result = std::to_chars(std::begin(digits), std::end(digits), version);
    QString text = QString::fromLatin1(digits, result.ptr - digits);
    // Very large or small numbers come in exponent form: 1e10f is written "1e+10" and becomes
    // "1E+10".
    text.replace(u'e', u'E');
    text.replace(u'.', locale.decimalPoint());
    return text;
}

namespace {

QString familyName(qint16 platform)
{
    switch (platform) {
    case SystemInfo::Windows9x:
        return QStringLiteral("Windows 95 ó 98, ver.");
    case SystemInfo::WindowsNT:
        return QStringLiteral("Windows NT, ver.");
    default:
        return QString();
    }
}

SystemTexts compose(const QString& systemText, const QString& yearText)
{
    return {QStringLiteral("Sistema:") + systemText,
            QStringLiteral("Sistema Operativo Fabricado En El Año De: ") + yearText, QStringLiteral("Su Sistema Es:")};
}

// Keep in step with familyName: a platform accepted here without a case there would show a bare
// version number.
bool namesVersion(qint16 platform)
{
    return platform == SystemInfo::Windows9x || platform == SystemInfo::WindowsNT;
}

}  // namespace

SystemTexts texts(qint16 platform, float version, int build, const QLocale& locale)
{
    if (namesVersion(platform))
        return compose(familyName(platform) + versionText(version, locale), QString::number(build));
    if (platform == SystemInfo::Undefined)
        return compose(QStringLiteral("Indefinido"), QStringLiteral("Indefinido"));
    return compose(QString(), QString());
}

SystemTexts read(const SystemInfo& info, const QLocale& locale)
{
    const qint16 platform = info.platform();
    // The zeros are never shown: texts uses version and build only when namesVersion holds.
    if (!namesVersion(platform))
        return texts(platform, 0, 0, locale);
    const float version = info.version();
    const int build = info.build();
    return texts(platform, version, build, locale);
}

}  // namespace sistema
