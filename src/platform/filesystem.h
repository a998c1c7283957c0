#pragma once

#include "platform/drivemap.h"

#include <QStringList>
#include <optional>

// Drives, folders and files in program paths, over a DriveMap. Tests give it a map of
// temporary folders, so they exercise the same code the program runs.
class FileSystem {
public:
    explicit FileSystem(DriveMap map)
        : m_map(std::move(map))
    {}
    virtual ~FileSystem() = default;

    const DriveMap& driveMap() const { return m_map; }
    void setDriveMap(DriveMap map) { m_map = std::move(map); }

    QList<QChar> drives() const { return m_map.letters(); }
    // A drive is ready when its folder exists and can be read.
    virtual bool isReady(QChar drive) const;
    // The drive whose folder holds the working directory, else C.
    virtual QChar currentDrive() const;

    // Program path <-> native path. toNative gives an empty text for a path on no known drive;
    // toProgram gives an empty text for a native path outside every drive or whose names hold
    // a backslash (those cannot be written as program paths).
    QString toNative(const QString& programPath) const;
    QString toProgram(const QString& nativePath) const;
    static QChar driveOf(const QString& programPath);  // upper-case letter, or null
    static QString rootOf(QChar drive);                // "C:\"

    // Subfolders and files of a folder, sorted by name without regard to case, hidden entries
    // left out. nullopt when the folder cannot be read. Patterns are matched without regard to
    // case ("*.wav" lists CANTO.WAV); several are separated by ';'.
    virtual std::optional<QStringList> subfolders(const QString& programFolder) const;
    virtual std::optional<QStringList> files(const QString& programFolder, const QString& patterns) const;

    virtual bool folderExists(const QString& programPath) const;
    virtual bool fileExists(const QString& programPath) const;
    // Makes exactly one folder level; false when it exists, its parent is missing or it cannot be written.
    virtual bool makeFolder(const QString& programPath);

private:
    DriveMap m_map;
};
