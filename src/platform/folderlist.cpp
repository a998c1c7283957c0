/*
 * Shows one open folder as a tree of rows: the drive root, the folders down to the open one, then
 * its subfolders. Double-click, Enter and outside callers all go through setPath, which normalizes
 * the text and leaves it to open to check the drive, read the subfolders, store the path and
 * refill the rows. Every row carries its full program path, used to open it, and its depth, used
 * by the delegate to indent it. A file system has to be set before setPath can succeed.
 */
#include "platform/folderlist.h"

#include "platform/filesystem.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

constexpr int PathRole = Qt::UserRole;
constexpr int LevelRole = Qt::UserRole + 1;
constexpr int IndentPixels = 10;

// Shifts each entry right by its depth, the way the old folder lists draw their tree.
class IndentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem shifted(option);
        // The option is const, so a copy is shifted: an entry at level 2 starts 20 pixels further
        // right.
        shifted.rect.setLeft(option.rect.left() + index.data(LevelRole).toInt() * IndentPixels);
        QStyledItemDelegate::paint(painter, shifted, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The hint grows by the same shift, so the width the view reckons with covers deep entries
        // in full.
        size.rwidth() += index.data(LevelRole).toInt() * IndentPixels;
        return size;
    }
};

}  // namespace

FolderList::FolderList(QWidget* parent)
    : QListWidget(parent)
{
    setItemDelegate(new IndentDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemDoubleClicked, this, &FolderList::openItem);
}

QString FolderList::path() const
{
    return m_path;
}

QString FolderList::normalized(const QString& path)
{
    const QChar drive = FileSystem::driveOf(path);
    if (drive.isNull())
        return QString();
    if (isDriveText(path))
        return FileSystem::rootOf(drive);
    const QString rest = path.mid(2);
    // Text such as "C:MUSICA", with no backslash after the colon, names no folder here.
    if (!rest.startsWith(u'\\'))
        return QString();
    QStringList parts;
    for (const QString& part : rest.split(u'\\', Qt::SkipEmptyParts)) {
        if (part == u'.')
            continue;
        if (part == QStringLiteral("..")) {
            // Going up from the root stays at the root: "C:\A\..\..\B" gives "C:\B".
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return FileSystem::rootOf(drive) + parts.join(u'\\');
}

bool FolderList::setPath(const QString& path)
{
    if (!m_files)
        return false;
    QString folder = normalized(path);
    if (folder.isEmpty())
        return false;
    const QChar drive = FileSystem::driveOf(folder);
    // A drive alone opens the folder this list last had open on it, as a drive's current folder; a drive
    // never opened here, or whose folder has gone since, opens at its root.
    if (isDriveText(path) && m_lastOnDrive.contains(drive)) {
        if (open(m_lastOnDrive.value(drive)))
            return true;
    }
    return open(folder);
}

bool FolderList::open(const QString& folder)
{
    // Everything that can fail comes before the first member is changed, so a failed open leaves
    // path, rows and remembered folders as they were.
    if (!m_files->isReady(FileSystem::driveOf(folder)))
        return false;
    const std::optional<QStringList> subfolders = m_files->subfolders(folder);
    if (!subfolders)
        return false;
    const bool changed = folder != m_path;
    m_path = folder;
    m_lastOnDrive.insert(FileSystem::driveOf(folder), folder);
    fill(*subfolders);
    // Sent after the refill, so a receiver finds the new path and rows together. Opening the same
    // folder again rereads it without a signal.
    if (changed)
        emit pathChanged();
    return true;
}

bool FolderList::isDriveText(const QString& path)
{
    // driveOf has already ensured two characters, and the size test guards at(2). "c:\" is no
    // drive text, as its third character is a backslash.
    return !FileSystem::driveOf(path).isNull() && (path.size() == 2 || path.at(2) == u' ');
}

void FolderList::refresh()
{
    if (m_path.isEmpty() || !m_files)
        return;
    // A folder that went away since it was opened still shows, with no subfolders.
    fill(m_files->subfolders(m_path).value_or(QStringList()));
}

void FolderList::fill(const QStringList& subfolders)
{
    setUpdatesEnabled(false);
    clear();
    // m_path is in normalized form, so its first three characters are the root, such as "C:\".
    const QString root = m_path.left(3);
    const QStringList parts = m_path.mid(3).split(u'\\', Qt::SkipEmptyParts);

    const auto add = [this](const QString& text, const QString& path, int level, QStyle::StandardPixmap icon) {
        auto* item = new QListWidgetItem(style()->standardIcon(icon), text, this);
        item->setData(PathRole, path);
        item->setData(LevelRole, level);
        return item;
    };
    QListWidgetItem* open = add(root.toLower(), root, 0, QStyle::SP_DriveHDIcon);
    QString walked = root;
    for (int i = 0; i < parts.size(); ++i) {
        // The root brings its own backslash, deeper paths do not: "C:\" gives "C:\MUSICA", then
        // "C:\MUSICA\CORO".
        walked = i == 0 ? root + parts[i] : walked + u'\\' + parts[i];
        open = add(parts[i], walked, i + 1, QStyle::SP_DirOpenIcon);
    }
    const QString prefix = parts.isEmpty() ? m_path : m_path + u'\\';
    for (const QString& name : subfolders)
        add(name, prefix + name, parts.size() + 1, QStyle::SP_DirClosedIcon);
    // The last row added by the loop is the open folder itself; at a drive's root it is the root
    // row.
    setCurrentItem(open);
    setUpdatesEnabled(true);
}

void FolderList::openItem(QListWidgetItem* item)
{
    // toString gives a text of its own, which matters because a successful open clears the list
    // and deletes this item.
    if (item)
        setPath(item->data(PathRole).toString());
}

void FolderList::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // With no current row this passes null, which openItem ignores; the key is still consumed.
        openItem(currentItem());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

bool openFirstReady(FolderList* list, const FileSystem& files, const QStringList& folders)
{
    for (const QString& folder : folders) {
        if (list->setPath(folder))
            return true;
    }
    // rootOf gives "C:\", which is not a drive text, so this opens the root itself and not the
    // folder last open on that drive.
    if (list->setPath(FileSystem::rootOf(files.currentDrive())))
        return true;
    for (const QChar drive : files.drives()) {
        if (list->setPath(FileSystem::rootOf(drive)))
            return true;
    }
    return false;
}
