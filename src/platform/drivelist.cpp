/*
 * A combo box whose entries show a shortened label but carry the plain drive text, such as "c:",
 * as the item data that lookups match. It stays empty until setFileSystem supplies the drives. A
 * user's pick and setDrive both compare the new index with m_shown and report only a difference,
 * while refresh rebuilds the list silently.
 */
#include "platform/drivelist.h"

#include "platform/filesystem.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QStorageInfo>

DriveList::DriveList(QWidget* parent)
    : QComboBox(parent)
{
    setEditable(false);
    // activated fires for the user's picks only, so setCurrentIndex calls in this class never come
    // back through onActivated.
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

QString DriveList::shortLabel(const QString& folder)
{
    // A mounted volume by its own label; any other folder by its own name; the root as itself.
    const QStorageInfo volume(folder);
    const QString clean = QDir::cleanPath(folder);
    // QStorageInfo finds the volume that contains the folder, so the roots must match: otherwise a
    // home folder would be given the label of the disk it lies on.
    if (volume.isValid() && QDir::cleanPath(volume.rootPath()) == clean && !volume.name().isEmpty()
        && clean != QStringLiteral("/"))
        return volume.name();
    const QString name = QFileInfo(clean).fileName();
    return name.isEmpty() ? QDir::toNativeSeparators(clean) : name;
}

void DriveList::refresh()
{
    // Read before clear() discards it; the index may differ after the rebuild, so the drive is
    // found again by its text.
    const QString shown = drive();
    const QSignalBlocker quiet(this);
    clear();
    if (!m_files)
        return;
    const DriveMap& map = m_files->driveMap();
    const QFontMetrics metrics(font());
    for (QChar letter : m_files->drives()) {
        const QString text = QString(letter.toLower()) + u':';
        // The letter with a short name for its folder, cut to what the box shows beside the arrow.
        const int room = width() - metrics.horizontalAdvance(text + QStringLiteral(" []")) - ArrowRoom;
        addItem(text + QStringLiteral(" [") + metrics.elidedText(shortLabel(map.folder(letter)), Qt::ElideRight, room)
                    + u']',
                text);
    }
    // A drive that has gone gives -1. The selection must then be cleared explicitly, because Qt
    // selects the first item added to an empty box.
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
