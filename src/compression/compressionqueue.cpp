#include "compression/compressionqueue.h"

#include "paths/mp3encoder_paths.h"
#include "platform/audiolength.h"
#include "platform/dialogs.h"
#include "platform/filesystem.h"
#include "platform/listtext.h"

#include <QDir>
#include <QListWidget>
#include <algorithm>

namespace queue {

AddPlan planAdd(const QSet<QString>& queued, int count, const QString& folder, const QStringList& selectedNames,
                int limit)
{
    return planAdd(queued, count, QList<FolderFiles>{{folder, selectedNames}}, limit);
}

AddPlan planAdd(const QSet<QString>& queued, int count, const QList<FolderFiles>& groups, int limit)
{
    AddPlan plan;
    const int room = std::max(0, limit - count);
    QSet<QString> addedNow;  // paths added in this pass take part in the test of the later ones
    for (const FolderFiles& group : groups) {
        for (const QString& name : group.names) {
            const QString path = mp3encoder::rutacompleta(group.folder, name);
            if (queued.contains(path) || addedNow.contains(path)) {
                ++plan.duplicates;
                continue;
            }
            if (plan.names.size() >= room) {
                ++plan.overLimit;
                continue;
            }
            plan.names.append(name);
            plan.fullPaths.append(path);
            addedNow.insert(path);
        }
    }
    return plan;
}

Dropped planDrop(const FileSystem& files, const QStringList& nativePaths, const QString& patterns)
{
    const QStringList filters = patterns.split(u';', Qt::SkipEmptyParts);
    Dropped drop;
    const auto append = [&drop](const QString& folder, const QStringList& names) {
        if (names.isEmpty())
            return;
        // Files of one folder dropped side by side make one group, as a selection in the file list does.
        if (!drop.files.isEmpty() && drop.files.last().folder == folder)
            drop.files.last().names += names;
        else
            drop.files.append({folder, names});
    };
    for (const QString& native : nativePaths) {
        const QString path = files.toProgram(native);
        if (path.isEmpty()) {
            drop.unreachable.append(native);
            continue;
        }
        if (files.folderExists(path)) {
            append(path, files.files(path, patterns).value_or(QStringList()));
            continue;
        }
        const qsizetype cut = path.lastIndexOf(u'\\');
        const QString name = path.mid(cut + 1);
        if (name.isEmpty() || !QDir::match(filters, name) || !files.fileExists(path))
            continue;
        // A root keeps its backslash, as the folder list writes it.
        const QString folder = path.left(cut == 2 ? 3 : cut);
        append(folder, {name});
    }
    return drop;
}

QList<QPair<int, int>> removalRuns(QList<int> selectedPositions)
{
    std::sort(selectedPositions.begin(), selectedPositions.end());
    selectedPositions.erase(std::unique(selectedPositions.begin(), selectedPositions.end()), selectedPositions.end());
    QList<QPair<int, int>> runs;
    for (auto it = selectedPositions.crbegin(); it != selectedPositions.crend(); ++it) {
        if (!runs.isEmpty() && runs.last().first == *it + 1) {
            --runs.last().first;
            ++runs.last().second;
        } else {
            runs.append({*it, 1});
        }
    }
    return runs;
}

}  // namespace queue

namespace {

QList<int> selectedRows(const QListWidget* list)
{
    QList<int> rows;
    for (const QItemSelectionRange& range : list->selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.append(row);
    }
    return rows;
}

}  // namespace

CompressionQueue::CompressionQueue(QListWidget* names, QListWidget* fullPaths, Dialogs* dialogs, QObject* parent,
                                   AudioLengthHints* lengths)
    : QObject(parent)
    , m_names(names)
    , m_paths(fullPaths)
    , m_dialogs(dialogs)
    , m_lengths(lengths)
{
    m_names->setUniformItemSizes(true);
    m_paths->setUniformItemSizes(true);
    for (int i = 0; i < m_paths->count(); ++i)
        m_index.insert(m_paths->item(i)->text());
}

int CompressionQueue::count() const
{
    return m_paths->count();
}

QString CompressionQueue::name(int position) const
{
    return textAt(m_names, position);
}

QString CompressionQueue::fullPath(int position) const
{
    return textAt(m_paths, position);
}

int CompressionQueue::add(const QString& folder, const QStringList& selectedNames)
{
    return add(QList<queue::FolderFiles>{{folder, selectedNames}});
}

int CompressionQueue::add(const QList<queue::FolderFiles>& groups, Beeps beeps)
{
    const queue::AddPlan plan = queue::planAdd(m_index, count(), groups);
    if (!plan.names.isEmpty()) {
        m_names->setUpdatesEnabled(false);
        m_paths->setUpdatesEnabled(false);
        m_names->addItems(plan.names);
        m_paths->addItems(plan.fullPaths);
        for (const QString& path : plan.fullPaths) {
            m_index.insert(path);
            if (m_lengths)
                m_lengths->probe(path);
        }
        m_names->setUpdatesEnabled(true);
        m_paths->setUpdatesEnabled(true);
    }
    if (m_dialogs) {
        const int times = beeps == Beeps::Once ? std::min(plan.duplicates, 1) : plan.duplicates;
        for (int i = 0; i < times; ++i)
            m_dialogs->beep();
        if (plan.overLimit > 0) {
            m_dialogs->message(Dialogs::Icon::Exclamation,
                               QString::fromUtf8("La lista de compresión admite como máximo %1 archivos. "
                                                 "No se agregaron %2 de los archivos seleccionados.")
                                   .arg(MaxListEntries)
                                   .arg(plan.overLimit),
                               QString::fromUtf8("Lista de compresión llena"));
        }
    }
    if (!plan.names.isEmpty())
        emit changed();
    return plan.names.size();
}

int CompressionQueue::removeSelected()
{
    const QList<QPair<int, int>> runs = queue::removalRuns(selectedRows(m_names));
    if (runs.isEmpty())
        return 0;
    int removed = 0;
    m_names->setUpdatesEnabled(false);
    m_paths->setUpdatesEnabled(false);
    for (const auto& [first, length] : runs) {
        for (int row = first; row < first + length; ++row)
            m_index.remove(m_paths->item(row)->text());
        // Whole runs at once, List1 first: one model change per run instead of one per entry.
        m_names->model()->removeRows(first, length);
        m_paths->model()->removeRows(first, length);
        removed += length;
    }
    m_names->setUpdatesEnabled(true);
    m_paths->setUpdatesEnabled(true);
    emit changed();
    return removed;
}

void CompressionQueue::clear()
{
    if (m_names->count() == 0 && m_paths->count() == 0)
        return;
    m_names->clear();
    m_paths->clear();
    m_index.clear();
    emit changed();
}
