#include "platform/folderlist.h"

FolderList::FolderList(QWidget* parent)
    : QListWidget(parent)
{
}

QString FolderList::path() const
{
    return QString();
}

bool FolderList::setPath(const QString&)
{
    return false;
}

void FolderList::refresh()
{
}
