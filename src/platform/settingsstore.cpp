#include "platform/settingsstore.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QThreadPool>

#include <atomic>

#include <map>

// The writing side: one thread, its own QSettings per file (QSettings is not to be shared between
// threads), the saves applied in the order they were made.
struct IniSettingsStore::Writer {
    QThreadPool thread;
    std::map<QString, std::unique_ptr<QSettings>> files;  // touched by the writing thread only
    std::atomic<bool> failed{false};

    Writer()
    {
        thread.setMaxThreadCount(1);
        thread.setExpiryTimeout(-1);
    }
    ~Writer() { thread.waitForDone(); }
};

IniSettingsStore::IniSettingsStore(QString folder)
    : m_folder(std::move(folder))
    , m_writer(std::make_unique<Writer>())
{
    if (m_folder.isEmpty())
        m_folder =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/TRAVOLEN");
}

IniSettingsStore::~IniSettingsStore()
{
    waitForWrites();
}

QString IniSettingsStore::fileFor(const QString& application) const
{
    return m_folder + u'/' + application + QStringLiteral(".ini");
}

void IniSettingsStore::waitForWrites()
{
    m_writer->thread.waitForDone();
}

IniSettingsStore::Values& IniSettingsStore::valuesOf(const QString& application) const
{
    auto found = m_values.find(application);
    if (found != m_values.end())
        return *found;
    Values values;
    const QSettings settings(fileFor(application), QSettings::IniFormat);
    for (const QString& name : settings.allKeys()) {
        const QVariant value = settings.value(name);
        // An entry whose text the reader cannot make sense of is still an entry: it reads as empty,
        // never as the value it replaced.
        if (!value.isValid())
            values.text.insert(name, QString());
        // An unquoted comma in a hand-edited file makes the INI reader split the text; it is one text here.
        else if (value.typeId() == QMetaType::QStringList)
            values.text.insert(name, value.toStringList().join(u','));
        else
            values.text.insert(name, value.toString());
    }
    return *m_values.insert(application, std::move(values));
}

bool IniSettingsStore::writable(const QString& application) const
{
    const QFileInfo file(fileFor(application));
    if (file.exists())
        return file.isFile() && file.isWritable();
    // No file yet: its folder must be there, or makeable, and take new files.
    QFileInfo folder(m_folder);
    while (!folder.exists()) {
        const QString parent = folder.absolutePath();
        if (parent == folder.absoluteFilePath())
            return false;
        folder = QFileInfo(parent);
    }
    return folder.isDir() && folder.isWritable();
}

bool IniSettingsStore::save(const QString& application, const QString& section, const QString& key,
                            const QString& value)
{
    // A write that failed since the last save is told now, once.
    const bool earlierFailed = m_writer->failed.exchange(false);
    if (!writable(application))
        return false;
    const QString name = section + u'/' + key;
    valuesOf(application).text.insert(name, value);
    Writer* writer = m_writer.get();
    const QString path = fileFor(application);
    const QString folder = m_folder;
    writer->thread.start([writer, path, folder, name, value] {
        std::unique_ptr<QSettings>& settings = writer->files[path];
        if (!settings) {
            QDir().mkpath(folder);
            settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
        }
        settings->setValue(name, value);
        settings->sync();
        // A format error is about what was read of a hand-damaged file; the value was written all the same.
        if (settings->status() == QSettings::AccessError)
            writer->failed = true;
    });
    return !earlierFailed;
}

QString IniSettingsStore::read(const QString& application, const QString& section, const QString& key,
                               const QString& fallback) const
{
    const Values& values = valuesOf(application);
    const auto found = values.text.find(section + u'/' + key);
    return found == values.text.end() ? fallback : *found;
}
