#include "platform/drivelist.h"

#include "platform/filesystem.h"

#include <QDir>

DriveList::DriveList(QWidget* parent)
    : QComboBox(parent)
{
    setEditable(false);
    connect(this, &QComboBox::activated, this, &DriveList::onActivated);
}

void DriveList::setFileSystem(FileSystem* files)
{
    m_files = files;
    refresh();
    if (m_files) {
        const int current = findData(QString(m_files->currentDrive().toLower()) + u':');
        if (current >= 0) {
            setCurrentIndex(current);
            m_shown = current;
        }
    }
}

QString DriveList::drive() const
{
    return currentData().toString();
}

void DriveList::setDrive(const QString& pathOrDrive)
{
    const QChar letter = FileSystem::driveOf(pathOrDrive);
    if (letter.isNull())
        return;
    const int index = findData(QString(letter.toLower()) + u':');
    if (index < 0)
        return;
    setCurrentIndex(index);
    if (index != m_shown) {
        m_shown = index;
        emit driveChanged();
    }
}

void DriveList::refresh()
{
    const QString shown = drive();
    const QSignalBlocker quiet(this);
    clear();
    if (!m_files)
        return;
    const DriveMap& map = m_files->driveMap();
    for (QChar letter : m_files->drives()) {
        const QString text = QString(letter.toLower()) + u':';
        addItem(text + QStringLiteral(" [") + QDir::toNativeSeparators(map.folder(letter)) + u']', text);
    }
    m_shown = shown.isEmpty() ? -1 : findData(shown);
    if (m_shown >= 0)
        setCurrentIndex(m_shown);
    else
        setCurrentIndex(-1);
}

void DriveList::onActivated(int index)
{
    if (index != m_shown) {
        m_shown = index;
        emit driveChanged();
    }
}
