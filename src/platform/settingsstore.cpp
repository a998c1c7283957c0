#include "platform/settingsstore.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThreadPool>

#include <atomic>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The settings folder, when it is there, must be a folder of this user's.
bool ownFolder(const QString& folder)
{
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return errno == ENOENT;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

// The file itself, when it is there, must be a file of its own, not a link to one somewhere else.
bool plainFile(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT;
    return S_ISREG(info.st_mode);
}

// The whole file, written beside the old one and renamed over it: the rename replaces a link put in
// the file's place since it was checked, never the link's target.
bool writeWhole(const QString& folder, const QString& path, const QHash<QString, QString>& values)
{
    if (!QDir().mkpath(folder) || !ownFolder(folder) || !plainFile(path))
        return false;
    QTemporaryFile next(folder + u'/' + QFileInfo(path).fileName() + QStringLiteral(".XXXXXX"));
    if (!next.open())
        return false;
    next.close();
    {
        QSettings settings(next.fileName(), QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
        // A format error is about what was read of a hand-damaged file; the value was written all the same.
        if (settings.status() == QSettings::AccessError)
            return false;
    }
    // The user's settings are the user's alone to read.
    if (::chmod(QFile::encodeName(next.fileName()).constData(), 0600) != 0
        || std::rename(QFile::encodeName(next.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    next.setAutoRemove(false);
    return true;
}

}  // namespace

// The writing side: one thread, the writes done in the order they were asked for.
struct IniSettingsStore::Writer {
    QThreadPool thread;
    std::atomic<bool> failed{false};  // a plain save's write failed, to be told by the next save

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
    , m_replies(std::make_unique<QObject>())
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
    const QString path = fileFor(application);
    // A link, or a file in a folder of someone else's, is not this user's settings: as if absent.
    if (!ownFolder(m_folder) || !plainFile(path))
        return *m_values.insert(application, std::move(values));
    const QSettings settings(path, QSettings::IniFormat);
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
    const QString path = fileFor(application);
    if (!plainFile(path) || !ownFolder(m_folder))
        return false;
    const QFileInfo file(path);
    if (file.exists())
        return file.isWritable() && QFileInfo(m_folder).isWritable();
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

void IniSettingsStore::write(const QString& application, Written written)
{
    Writer* writer = m_writer.get();
    QObject* replies = m_replies.get();
    // A copy of the values as they are now: shared until the next change here, never touched there.
    const QHash<QString, QString> values = valuesOf(application).text;
    writer->thread.start(
        [writer, replies, folder = m_folder, path = fileFor(application), values, written = std::move(written)] {
            const bool kept = writeWhole(folder, path, values);
            if (written)
                QMetaObject::invokeMethod(
                    replies, [written, kept] { written(kept); }, Qt::QueuedConnection);
            else if (!kept)
                writer->failed = true;
        });
}

bool IniSettingsStore::save(const QString& application, const QString& section, const QString& key,
                            const QString& value)
{
    // A write that failed since the last save is told now, once.
    const bool earlierFailed = m_writer->failed.exchange(false);
    if (!writable(application))
        return false;
    valuesOf(application).text.insert(section + u'/' + key, value);
    write(application, {});
    return !earlierFailed;
}

void IniSettingsStore::saveGroup(const QString& application, const QString& section, const Entries& entries,
                                 Written written)
{
    if (!writable(application)) {
        if (written)
            QMetaObject::invokeMethod(
                m_replies.get(), [written] { written(false); }, Qt::QueuedConnection);
        return;
    }
    Values& values = valuesOf(application);
    for (const auto& [key, value] : entries)
        values.text.insert(section + u'/' + key, value);
    write(application, std::move(written));
}

QString IniSettingsStore::read(const QString& application, const QString& section, const QString& key,
                               const QString& fallback) const
{
    const Values& values = valuesOf(application);
    const auto found = values.text.find(section + u'/' + key);
    return found == values.text.end() ? fallback : *found;
}
