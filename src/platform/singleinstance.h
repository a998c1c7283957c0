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
// answers, never keeps a start from going on alone. It holds only a few connections at once and cuts
// off one that is slow to say what it wants, so idle connections can neither use up its descriptors
// nor keep a later start out.
//
// Nothing is handed to another user: a later start sends only to a listener of this same user, on a
// socket and a lock file of this user's, and otherwise runs on its own with a note on stderr.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Start {
        HandedOver,  // a running copy took the files: this one ends
        Serving,     // this is the running copy now: later starts reach it
        Alone,       // no private folder, a copy that does not answer, or another user's files: this one runs
                     // on its own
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
    // way; empty when even that cannot be had (someone else owns it), and then a note on stderr says
    // why, also given in note.
    static QString privateFolder(const QString& runtimeFolder, QString* note = nullptr);
    // Whether the folder is one only this user can enter: the check privateFolder() applies.
    static bool isPrivate(const QString& folder);

    // The socket's path inside the folder.
    QString socketPath() const;
    // Why start() ran this copy on its own, as told on stderr; empty when it did not, or when nothing
    // was wrong but the running copy's silence.
    QString note() const { return m_note; }

    // At most this many later starts are heard at once; one that has not sent its whole message within
    // MessageWaitMs of being taken is cut off.
    static constexpr int MaxConnections = 8;
    static constexpr int MessageWaitMs = 2000;

signals:
    // A later start handed these files over.
    void filesArrived(const QStringList& files);

private:
    // What a later start has sent so far, read as it comes.
    struct Connection {
        QSocketNotifier* notifier = nullptr;
        QByteArray received;
        quint64 serial = 0;  // tells a connection from a later one given the same descriptor
    };
    bool serve();
    void accept();
    void read(int fd);
    void drop(int fd);
    void listenWhileThereIsRoom();
    void alone(const QString& why);

    QString m_folder;
    QString m_note;
    int m_listener = -1;  // the listening socket while this copy serves
    QSocketNotifier* m_listening = nullptr;
    bool m_outOfDescriptors = false;  // the process has none left to take a connection with, for now
    quint64 m_serials = 0;
    std::map<int, Connection> m_connections;
};
