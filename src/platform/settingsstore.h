#pragma once

#include <QString>

// Per-user text values addressed by application, section and key.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // False when the value could not be kept (the file cannot be written: read-only folder, full disk).
    virtual bool save(const QString& application, const QString& section, const QString& key, const QString& value) = 0;
    virtual QString read(const QString& application, const QString& section, const QString& key,
                         const QString& fallback = QString()) const = 0;
};

// One INI file per application in the user's configuration folder (or in folder, when given).
class IniSettingsStore : public SettingsStore {
public:
    explicit IniSettingsStore(QString folder = QString());
    bool save(const QString& application, const QString& section, const QString& key, const QString& value) override;
    QString read(const QString& application, const QString& section, const QString& key,
                 const QString& fallback = QString()) const override;
    QString fileFor(const QString& application) const;

private:
    QString m_folder;
};
