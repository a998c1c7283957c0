#pragma once

#include <QChar>
#include <QMap>
#include <QString>

class SettingsStore;

// The program speaks in drive-letter paths ("C:\TRAVOLEN MUSIC"); this map says which native
// folder each letter stands for. On Windows a letter is itself.
class DriveMap {
public:
    DriveMap() = default;
    explicit DriveMap(QMap<QChar, QString> folders)
        : m_folders(std::move(folders))
    {}

    // C: the user's home, D: the file system's root, E: onwards the mounted removable volumes;
    // any letter can be overridden in the settings file (section "Unidades", key = letter).
    static DriveMap systemDefault(SettingsStore* overrides);

    QList<QChar> letters() const { return m_folders.keys(); }  // upper case, A..Z order
    bool has(QChar letter) const { return m_folders.contains(letter.toUpper()); }
    QString folder(QChar letter) const { return m_folders.value(letter.toUpper()); }
    void set(QChar letter, const QString& nativeFolder) { m_folders.insert(letter.toUpper(), nativeFolder); }

private:
    QMap<QChar, QString> m_folders;
};
