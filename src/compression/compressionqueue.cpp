/*
 * Shows one BatchQueue in two lists and turns user actions into queue changes with beeps and
 * messages. Each list reads the queue through its own RoleRows proxy, so the rows match the
 * queue's positions and no second copy of the entries has to be kept in step. Additions and
 * removals go to the model, whose changed signal is passed on.
 */
#include "compression/compressionqueue.h"

#include "platform/dialogs.h"

#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QListView>

namespace {

// One role of the queue shown as the rows' text.
class RoleRows : public QIdentityProxyModel {
public:
    RoleRows(BatchQueue* queue, int role, QObject* parent)
        : QIdentityProxyModel(parent)
        , m_role(role)
    {
        setSourceModel(queue);
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Only the display text is redirected to the chosen role; requests for other roles reach
        // the queue unchanged.
        return QIdentityProxyModel::data(index, role == Qt::DisplayRole ? m_role : role);
    }

private:
    int m_role;
};

// The list needs its model set first, since that gives it a selection model. Rows come range by
// range, so they are not necessarily in ascending order, and an empty selection gives an empty
// list.
QList<int> selectedRows(const QListView* list)
{
    QList<int> rows;
    for (const QItemSelectionRange& range : list->selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.append(row);
    }
    return rows;
}

}  // namespace

CompressionQueue::CompressionQueue(BatchQueue* model, QListView* names, QListView* fullPaths, Dialogs* dialogs,
                                   QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_names(names)
    , m_dialogs(dialogs)
    // Made in this order, so on a change the names' list hears of it before the paths' list does.
    , m_nameRows(new RoleRows(model, BatchQueue::NameRole, this))
    , m_pathRows(new RoleRows(model, BatchQueue::PathRole, this))
{
    names->setModel(m_nameRows);
    fullPaths->setModel(m_pathRows);
    for (QListView* view : {names, fullPaths}) {
        view->setUniformItemSizes(true);
        // Entries are the queue's; they are neither edited in place nor dragged about.
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
    // Relaying the model's own signal also covers changes made to the queue without going through
    // this class.
    connect(model, &BatchQueue::changed, this, &CompressionQueue::changed);
}

int CompressionQueue::add(const QString& folder, const QStringList& selectedNames)
{
    // A single folder becomes a group of one and takes the default of one beep per duplicate.
    return add(QList<queue::FolderFiles>{{folder, selectedNames}});
}

int CompressionQueue::add(const QList<queue::FolderFiles>& groups, Beeps beeps)
{
    // The queue is changed before anything is told, and the plan says what happened. Without
    // dialogs the addition still takes place, silently.
    const queue::AddPlan plan = m_model->add(groups);
    if (m_dialogs) {
        // Five duplicates give five beeps, or one with Once; no duplicates give none in either
        // case.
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
    return int(plan.names.size());
}

int CompressionQueue::removeSelected()
{
    // Only the names' list is consulted, so a selection in the paths' list removes nothing. Its
    // proxy keeps the queue's row order, so the rows serve directly as queue positions.
    return m_model->remove(selectedRows(m_names));
}

void CompressionQueue::clear()
{
    m_model->clear();
}
