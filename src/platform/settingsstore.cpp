#include "platform/settingsstore.h"

#include <QSettings>
#include <QStandardPaths>

IniSettingsStore::IniSettingsStore(QString folder)
    : m_folder(std::move(folder))
{
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/TRAVOLEN");
}

QString IniSettingsStore::fileFor(const QString& application) const
{
    return m_folder + u'/' + application + QStringLiteral(".ini");
}

bool IniSettingsStore::save(const QString& application, const QString& section, const QString& key,
                            const QString& value)
{
    QSettings settings(fileFor(application), QSettings::IniFormat);
    settings.setValue(section + u'/' + key, value);
    settings.sync();
    // A format error is about what was read of a hand-damaged file; the value was written all the same.
    return settings.status() != QSettings::AccessError;
}

QString IniSettingsStore::read(const QString& application, const QString& section, const QString& key,
                               const QString& fallback) const
{
    const QSettings settings(fileFor(application), QSettings::IniFormat);
    const QString name = section + u'/' + key;
    const QVariant value = settings.value(name);
    // An entry whose text the reader cannot make sense of is still an entry: it reads as empty, never
    // as the value it replaced.
    if (!value.isValid())
        return settings.contains(name) ? QString() : fallback;
    // An unquoted comma in a hand-edited file makes the INI reader split the text; it is one text here.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(u',');
    return value.toString();
}
