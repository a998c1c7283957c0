#include "platform/filelist.h"

FileList::FileList(QWidget* parent)
    : QListWidget(parent)
{
}

QString FileList::pattern() const
{
    return QString();
}

void FileList::setPattern(const QString&)
{
}

QString FileList::path() const
{
    return QString();
}

bool FileList::setPath(const QString&)
{
    return false;
}

void FileList::refresh()
{
}
