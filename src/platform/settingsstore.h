#pragma once

#include <QHash>
#include <QString>

#include <memory>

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
//
// Each file is read once, on first use; the values live in memory from then on. Saves change the
// memory at once and are written to the file by a thread of the store's own, in order, so the window
// that saves never waits for the disk, however large the file. A save fails at once where the file
// cannot be written; a write that fails later (a full disk) fails the next save. Destroying the store
// waits for the writes still to come.
class IniSettingsStore : public SettingsStore {
public:
    explicit IniSettingsStore(QString folder = QString());
    ~IniSettingsStore() override;
    bool save(const QString& application, const QString& section, const QString& key, const QString& value) override;
    QString read(const QString& application, const QString& section, const QString& key,
                 const QString& fallback = QString()) const override;
    QString fileFor(const QString& application) const;
    // Blocks until every save so far is in its file; for tests and for leaving.
    void waitForWrites();

private:
    struct Values {
        QHash<QString, QString> text;  // "section/key" -> value
    };
    Values& valuesOf(const QString& application) const;
    bool writable(const QString& application) const;

    QString m_folder;
    mutable QHash<QString, Values> m_values;
    struct Writer;
    std::unique_ptr<Writer> m_writer;
};
