#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <QByteArray>

#include <map>

class QSocketNotifier;

// One running copy per user: a later start hands its files to the copy already running, over a
// local socket in a folder only this user can enter, and ends.
//
// The running copy reads what arrives as ordinary socket events, so its user-interface thread never
// waits on a later copy. A socket left behind by a copy that crashed, or a copy that no longer
// answers, never keeps a start from going on alone.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Start {
        HandedOver,  // a running copy took the files: this one ends
        Serving,     // this is the running copy now: later starts reach it
        Alone,       // no private folder, or a copy that does not answer: this one runs on its own
    };

    // folder: a private folder of this user's (privateFolder()); empty means every start runs alone.
    explicit SingleInstance(QString folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands the files (absolute paths; none simply brings the running copy forward) to the running
    // copy, or becomes the running copy. A later copy waits here at most a few seconds, before it has
    // any window.
    Start start(const QStringList& files);

    // The user's runtime folder (runtimeFolder, as $XDG_RUNTIME_DIR names it) when it is really
    // private: a folder, not a link, owned by this user and closed to everyone else. Otherwise a folder
    // of the program's own under the temporary folder, made with the same rights and checked the same
    // way; empty when even that cannot be had (someone else owns it).
    static QString privateFolder(const QString& runtimeFolder);
    // Whether the folder is one only this user can enter: the check privateFolder() applies.
    static bool isPrivate(const QString& folder);

    // The socket's path inside the folder.
    QString socketPath() const;

signals:
    // A later start handed these files over.
    void filesArrived(const QStringList& files);

private:
    // What a later start has sent so far, read as it comes.
    struct Connection {
        QSocketNotifier* notifier = nullptr;
        QByteArray received;
    };
    bool serve();
    void accept();
    void read(int fd);
    void drop(int fd);

    QString m_folder;
    int m_listener = -1;  // the listening socket while this copy serves
    std::map<int, Connection> m_connections;
};
