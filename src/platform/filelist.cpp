/*
 * Lists the names FileSystem returns for one folder and pattern, and reads the selection back as
 * sorted rows or texts. Opening a folder and refreshing both query with the stored pattern and
 * hand the result to showNames, which replaces the entries. A file system has to be set first:
 * without one setPath returns false and refresh does nothing.
 */
#include "platform/filelist.h"

#include "platform/filesystem.h"
#include "platform/listlimit.h"

#include <QItemSelectionModel>
#include <algorithm>

FileList::FileList(QWidget* parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Every row has the same height: the view need not measure thousands of names.
    setUniformItemSizes(true);
}

QString FileList::pattern() const
{
    return m_pattern;
}

void FileList::setPattern(const QString& patterns)
{
    if (patterns == m_pattern)
        return;
    // Kept even when no folder is open yet: refresh then returns early, and the next setPath uses
    // the new pattern.
    m_pattern = patterns;
    refresh();
}

QString FileList::path() const
{
    return m_path;
}

bool FileList::setPath(const QString& folder)
{
    if (!m_files)
        return false;
    const std::optional<QStringList> names = m_files->files(folder, m_pattern);
    if (!names)
        return false;
    m_path = folder;
    showNames(*names);
    return true;
}

void FileList::refresh()
{
    if (!m_files || m_path.isEmpty())
        return;
    showNames(m_files->files(m_path, m_pattern).value_or(QStringList()));
}

void FileList::showNames(const QStringList& names)
{
    setUpdatesEnabled(false);
    clear();
    addItems(names.size() > MaxListEntries ? names.first(MaxListEntries) : names);
    setUpdatesEnabled(true);
}

QList<int> FileList::selectedPositions() const
{
    // Walks the selection's ranges rather than asking every row: a select-all is one range.
    QList<int> rows;
    const QItemSelection selection = selectionModel()->selection();
    for (const QItemSelectionRange& range : selection) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

QStringList FileList::selectedNames() const
{
    QStringList names;
    for (int row : selectedPositions())
        names.append(item(row)->text());
    return names;
}
