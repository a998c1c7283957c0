/*
 * Decides which files may enter the compression queue and holds the queue as a flat list model.
 * The functions in the queue namespace work on plain values: planDrop turns dropped paths into
 * folder groups, planAdd sifts groups against the queued paths and the limit, and removalRuns puts
 * deletions in a workable order. BatchQueue changes m_entries and m_index together, because the
 * duplicate test relies on both holding the same paths. Both add overloads end in the private
 * append, which tests neither duplicates nor the limit itself. changed() follows once the model is
 * consistent again.
 */
#include "batch/batchqueue.h"

#include "paths/mp3encoder_paths.h"
#include "platform/audiolength.h"
#include "platform/filesystem.h"

#include <QDir>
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
    // With limit 100 and count 98 there is room for 2: of three new files, two go in and overLimit
    // becomes 1.
    const int room = std::max(0, limit - count);
    QSet<QString> addedNow;  // paths added in this pass take part in the test of the later ones
    for (const FolderFiles& group : groups) {
        for (const QString& name : group.names) {
            const QString path = mp3encoder::rutacompleta(group.folder, name);
            // Tested before the room, so a file already queued counts as a duplicate even when the
            // queue is full.
            if (queued.contains(path) || addedNow.contains(path)) {
                ++plan.duplicates;
                continue;
            }
            if (plan.names.size() >= room) {
                ++plan.overLimit;
                continue;
            }
            // names and fullPaths must grow together, since BatchQueue::add pairs them by index.
            plan.names.append(name);
            plan.fullPaths.append(path);
            addedNow.insert(path);
        }
    }
    return plan;
}

Dropped planDrop(const FileSystem& files, const QStringList& nativePaths, const QString& patterns)
{
    // "*.wav;" gives one filter, not an empty second one. Empty patterns give no filter, so no
    // single file matches.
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
        // A folder whose listing yields no value adds nothing, and the rest of the drop goes on.
        if (files.folderExists(path)) {
            append(path, files.files(path, patterns).value_or(QStringList()));
            continue;
        }
        // For C:\MUSICA\canto.wav the cut is 9, giving C:\MUSICA and canto.wav. For C:\canto.wav
        // it is 2, and the folder is taken three characters long: C:\.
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
    // std::unique only drops equal neighbours, hence the sort first. A position left in twice
    // would start a second run and remove one row too many.
    selectedPositions.erase(std::unique(selectedPositions.begin(), selectedPositions.end()), selectedPositions.end());
    QList<QPair<int, int>> runs;
    // Walking down from the highest position, a neighbour just below extends the current run: 2,
    // 3, 7, 8 is visited as 8, 7, 3, 2 and gives {7, 2}, then {2, 2}.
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

BatchQueue::BatchQueue(const FileSystem* files, AudioLengthHints* lengths, QObject* parent, int limit)
    : QAbstractListModel(parent)
    , m_files(files)
    , m_lengths(lengths)
    , m_limit(limit)
{}

QString BatchQueue::name(int position) const
{
    return position >= 0 && position < count() ? m_entries.at(position).name : QString();
}

QString BatchQueue::fullPath(int position) const
{
    return position >= 0 && position < count() ? m_entries.at(position).programPath : QString();
}

QString BatchQueue::nativePath(int position) const
{
    return position >= 0 && position < count() ? m_entries.at(position).nativePath : QString();
}

queue::AddPlan BatchQueue::add(const QList<queue::FolderFiles>& groups)
{
    const queue::AddPlan plan = queue::planAdd(m_index, count(), groups, m_limit);
    QList<QueueEntry> entries;
    entries.reserve(plan.names.size());
    for (qsizetype i = 0; i < plan.names.size(); ++i) {
        const QString& path = plan.fullPaths.at(i);
        // Without a file system the program path doubles as the native one.
        entries.append({path, plan.names.at(i), m_files ? m_files->toNative(path) : path});
    }
    append(std::move(entries));
    return plan;
}

int BatchQueue::add(const QList<QueueEntry>& entries)
{
    QList<QueueEntry> fresh;
    QSet<QString> addedNow;
    for (const QueueEntry& e : entries) {
        // fresh is counted too, as its entries are not in m_entries yet. Unlike planAdd, nothing
        // past the limit is counted, so the loop can end here.
        if (count() + fresh.size() >= m_limit)
            break;
        if (m_index.contains(e.programPath) || addedNow.contains(e.programPath))
            continue;
        // m_index only learns these paths in append, so repeats within the same call have to be
        // caught here.
        addedNow.insert(e.programPath);
        fresh.append(e);
    }
    const int added = int(fresh.size());
    append(std::move(fresh));
    return added;
}

void BatchQueue::append(QList<QueueEntry> entries)
{
    if (entries.isEmpty())
        return;
    // The last row is inclusive: three entries joining five are announced as rows 5 to 7. An empty
    // list would give a last row before the first, which is why it returns above.
    beginInsertRows({}, count(), count() + int(entries.size()) - 1);
    for (QueueEntry& e : entries) {
        // The path is read for the index and the probe before the entry is moved away below.
        m_index.insert(e.programPath);
        if (m_lengths)
            m_lengths->probe(e.programPath);
        m_entries.append(std::move(e));
    }
    endInsertRows();
    emit changed();
}

int BatchQueue::remove(const QList<int>& positions)
{
    QList<int> valid;
    for (int p : positions) {
        if (p >= 0 && p < count())
            valid.append(p);
    }
    const QList<QPair<int, int>> runs = queue::removalRuns(valid);
    if (runs.isEmpty())
        return 0;
    int removed = 0;
    // The runs come highest first, so a removal never shifts the rows of a run still to come.
    for (const auto& [first, length] : runs) {
        // Whole runs at once: one model change per run instead of one per entry.
        beginRemoveRows({}, first, first + length - 1);
        // The paths are read from the entries, so they must leave the index before the entries
        // themselves go.
        for (int row = first; row < first + length; ++row)
            m_index.remove(m_entries.at(row).programPath);
        m_entries.remove(first, length);
        endRemoveRows();
        removed += length;
    }
    emit changed();
    return removed;
}

void BatchQueue::clear()
{
    if (m_entries.isEmpty())
        return;
    beginResetModel();
    m_entries.clear();
    m_index.clear();
    endResetModel();
    emit changed();
}

int BatchQueue::rowCount(const QModelIndex& parent) const
{
    // A valid parent is one of the rows, and rows of a flat list have no children.
    return parent.isValid() ? 0 : count();
}

QVariant BatchQueue::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const QueueEntry& e = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return e.name;
    case PathRole:
        return e.programPath;
    case NativeRole:
        return e.nativePath;
    default:
        return {};
    }
}
