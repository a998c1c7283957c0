#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

class QObject;

// Per-user text values addressed by application, section and key.
class SettingsStore {
public:
    using Entries = QList<std::pair<QString, QString>>;  // key, value
    using Written = std::function<void(bool kept)>;

    virtual ~SettingsStore() = default;
    // False when the value could not be kept (the file cannot be written: read-only folder, full disk).
    virtual bool save(const QString& application, const QString& section, const QString& key, const QString& value) = 0;
    // Keeps the values of one section as one change: the file takes all of them at once, or none.
    // Reads give them at once. Later, on the thread that made the store and never from within this
    // call, written (if any) learns whether they are in the file; it is not called once the store is gone.
    virtual void saveGroup(const QString& application, const QString& section, const Entries& entries,
                           Written written) = 0;
    virtual QString read(const QString& application, const QString& section, const QString& key,
                         const QString& fallback = QString()) const = 0;
};

// One INI file per application in the user's configuration folder (or in folder, when given).
//
// Each file is read once, on first use; the values live in memory from then on. Saves change the
// memory at once and are written to the file by a thread of the store's own, in order, so the window
// that saves never waits for the disk, however large the file. Every write puts the whole file beside
// the old one and renames it into place, so a crash leaves the old file or the new one, never a mix.
// A save fails at once where the file cannot be written; a write that fails later (a full disk) fails
// the next save, or reports to its group's caller. Destroying the store waits for the writes still to come.
//
// The file is neither read nor written through a symbolic link, nor in a folder another user owns:
// whoever can change such a link or folder would choose which file this user's program overwrites.
class IniSettingsStore : public SettingsStore {
public:
    explicit IniSettingsStore(QString folder = QString());
    ~IniSettingsStore() override;
    bool save(const QString& application, const QString& section, const QString& key, const QString& value) override;
    void saveGroup(const QString& application, const QString& section, const Entries& entries,
                   Written written) override;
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
    // Queues the write of the application's whole file as it stands in memory now.
    void write(const QString& application, Written written);

    QString m_folder;
    mutable QHash<QString, Values> m_values;
    struct Writer;
    std::unique_ptr<Writer> m_writer;
    std::unique_ptr<QObject> m_replies;  // where the writes' results come back, on the store's thread
};
