#pragma once

#include "batch/batchqueue.h"

#include <QObject>
#include <QString>
#include <QStringList>

class Dialogs;
class QIdentityProxyModel;
class QListView;

// The window's face of the compression queue: List1 shows the names of the BatchQueue and
// lstrutacompleta their full paths, two views of the one model (each through a proxy that shows one
// role, so a screen reader reads each list's own texts), always of equal length and paired. What the user does to them comes here and is told back with beeps and messages.
class CompressionQueue : public QObject {
    Q_OBJECT
public:
    CompressionQueue(BatchQueue* model, QListView* names, QListView* fullPaths, Dialogs* dialogs,
                     QObject* parent = nullptr);

    BatchQueue* model() const { return m_model; }
    int count() const { return m_model->count(); }
    QString name(int position) const { return m_model->name(position); }
    QString fullPath(int position) const { return m_model->fullPath(position); }
    bool contains(const QString& fullPath) const { return m_model->contains(fullPath); }

    // Appends the files not queued yet, beeping once for each one that is; selections stay as they
    // were. Past MaxListEntries nothing more goes in and the user is told once. Returns how many went in.
    int add(const QString& folder, const QStringList& selectedNames);
    // How files queued already are told: one beep each, as the transfer button does, or one beep for
    // them all, as a drop of a whole folder needs.
    enum class Beeps { EachDuplicate, Once };
    // The same for the files of several folders at once, with one message at most.
    int add(const QList<queue::FolderFiles>& groups, Beeps beeps = Beeps::EachDuplicate);
    // Removes the entries selected in List1. Returns how many went.
    int removeSelected();
    // Empties the queue: both lists at once.
    void clear();

signals:
    void changed();

private:
    BatchQueue* m_model;
    QListView* m_names;
    Dialogs* m_dialogs;
    QIdentityProxyModel* m_nameRows;
    QIdentityProxyModel* m_pathRows;
};
