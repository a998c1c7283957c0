#include "platform/drivelist.h"

DriveList::DriveList(QWidget* parent)
    : QComboBox(parent)
{
}

QString DriveList::drive() const
{
    return QString();
}

void DriveList::setDrive(const QString&)
{
}

void DriveList::refresh()
{
}
