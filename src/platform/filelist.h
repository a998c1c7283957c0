#pragma once

#include <QListWidget>

class FileSystem;

class FileList : public QListWidget {
    Q_OBJECT
public:
    explicit FileList(QWidget* parent = nullptr);
    void setFileSystem(FileSystem* files) { m_files = files; }
    QString pattern() const;
    void setPattern(const QString& patterns);  // "*.wav" or "*.wav;*.mp3"
    QString path() const;
    bool setPath(const QString& folder);
    void refresh();

private:
    FileSystem* m_files = nullptr;
};
