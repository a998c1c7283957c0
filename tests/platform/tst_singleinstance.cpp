// One running copy per user: what a later start finds in the folder, and which folder is private.
#include "otheruser.h"
#include "platform/singleinstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <ctime>
#include <future>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int Wait = 30000;  // ms; a stuck copy alone takes a third of this

// A later start, on a thread of its own: the running copy answers from this thread's event loop.
std::future<SingleInstance::Start> startLater(const QString& folder, const QStringList& files)
{
    return std::async(std::launch::async, [folder, files] { return SingleInstance(folder).start(files); });
}

bool finished(const std::future<SingleInstance::Start>& later)
{
    return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// A socket file with nobody behind it (listening: whoever connects waits in its queue for ever).
int rawSocket(const QString& path, bool listening)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return -1;
    if (listening)
        ::listen(fd, 4);
    return fd;
}

// How long the thread that opened it has run, and how long it has been ready to run but waited for a
// core: together, how long it was not asleep, whatever share of a core a busy machine gives it. Opened
// once, so it can still be read when no descriptor is left.
class AwakeTime {
public:
    AwakeTime()
        : m_stats(QStringLiteral("/proc/thread-self/schedstat"))
    {
        m_stats.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Seconds; negative where the system does not keep this.
    double seconds()
    {
        if (!m_stats.isOpen() || !m_stats.seek(0))
            return -1;
        const QList<QByteArray> fields = m_stats.read(256).simplified().split(' ');
        if (fields.size() < 2)
            return -1;
        return double(fields[0].toLongLong() + fields[1].toLongLong()) / 1e9;
    }

private:
    QFile m_stats;
};

double cpuSeconds()
{
    timespec used{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

QDir privateDir(const QTemporaryDir& dir, const QString& name)
{
    QDir(dir.path()).mkdir(name);
    QFile::setPermissions(dir.filePath(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return QDir(dir.filePath(name));
}

}  // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void laterStartsHandTheirFilesOver()
    {
        QTemporaryDir dir;
        const QString folder = privateDir(dir, QStringLiteral("run")).path();
        auto first = std::make_unique<SingleInstance>(folder);
        QSignalSpy arrived(first.get(), &SingleInstance::filesArrived);
        QCOMPARE(first->start({QStringLiteral("/música/primero.wav")}), SingleInstance::Start::Serving);
        QVERIFY(arrived.isEmpty());

        const QStringList files{QStringLiteral("/home/ana/Música/canción 1.wav"), QStringLiteral("/tmp/b%20.mp3")};
        auto later = startLater(folder, files);
        QTRY_VERIFY_WITH_TIMEOUT(finished(later), Wait);
        QCOMPARE(later.get(), SingleInstance::Start::HandedOver);
        auto bare = startLater(folder, {});  // from the menu: only brings the window forward
        QTRY_VERIFY_WITH_TIMEOUT(finished(bare), Wait);
        QCOMPARE(bare.get(), SingleInstance::Start::HandedOver);
        QCOMPARE(arrived.size(), 2);
        QCOMPARE(arrived.at(0).at(0).toStringList(), files);
        QCOMPARE(arrived.at(1).at(0).toStringList(), QStringList());

        // Once the running copy has ended, the next start is the running copy.
        first.reset();
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/travolen.socket")));
        SingleInstance next(folder);
        QCOMPARE(next.start({}), SingleInstance::Start::Serving);
    }

    void whatIsNotAHandOverIsCutOff_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("another program's words") << QByteArray("GET / HTTP/1.0\r\n\r\n");
        QTest::newRow("a length beyond any list of paths") << QByteArray::fromHex("54524131ffffffff") + "/a.wav";
    }
    void whatIsNotAHandOverIsCutOff()
    {
        QFETCH(QByteArray, message);
        QTemporaryDir dir;
        const QString folder = privateDir(dir, QStringLiteral("run")).path();
        SingleInstance instance(folder);
        QCOMPARE(instance.start({}), SingleInstance::Start::Serving);
        QSignalSpy arrived(&instance, &SingleInstance::filesArrived);
        QLocalSocket stranger;
        stranger.connectToServer(instance.socketPath());
        QVERIFY(stranger.waitForConnected(Wait));
        stranger.write(message);
        QTRY_COMPARE_WITH_TIMEOUT(stranger.state(), QLocalSocket::UnconnectedState, Wait);
        QVERIFY(arrived.isEmpty());
        auto later = startLater(folder, {QStringLiteral("/a.wav")});  // and it still serves
        QTRY_VERIFY_WITH_TIMEOUT(finished(later), Wait);
        QCOMPARE(later.get(), SingleInstance::Start::HandedOver);
        QCOMPARE(arrived.size(), 1);
    }

    void aSocketLeftByACrashedCopyIsTakenOver()
    {
        QTemporaryDir dir;
        const QString folder = privateDir(dir, QStringLiteral("run")).path();
        SingleInstance instance(folder);
        const int left = rawSocket(instance.socketPath(), false);
        QVERIFY(left >= 0);
        ::close(left);
        QVERIFY(QFileInfo::exists(instance.socketPath()));
        QCOMPARE(instance.start({}), SingleInstance::Start::Serving);
        QSignalSpy arrived(&instance, &SingleInstance::filesArrived);
        auto later = startLater(folder, {QStringLiteral("/a.wav")});
        QTRY_VERIFY_WITH_TIMEOUT(finished(later), Wait);
        QCOMPARE(later.get(), SingleInstance::Start::HandedOver);
        QCOMPARE(arrived.size(), 1);
    }

    void aCopyThatNeverAnswersIsLeftAloneAndThisOneRuns()
    {
        QTemporaryDir dir;
        const QString folder = privateDir(dir, QStringLiteral("run")).path();
        SingleInstance instance(folder);
        const int stuck = rawSocket(instance.socketPath(), true);
        QVERIFY(stuck >= 0);
        QCOMPARE(instance.start({QStringLiteral("/a.wav")}), SingleInstance::Start::Alone);
        QVERIFY(QFileInfo::exists(instance.socketPath()));  // still the stuck copy's
        ::close(stuck);
        QCOMPARE(SingleInstance(QString()).start({}), SingleInstance::Start::Alone);  // no private folder at all
    }

    // The fallback folder once stood open, and another user left something in it: nothing of this
    // user's goes to them, the start runs on its own at once, and stderr says why.
    void anotherUsersFilesGetNothing_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QString>("said");  // what the note must name
        QTest::newRow("their socket") << "socket"
                                      << "es de otro usuario";
        QTest::newRow("their listener behind a socket file of ours") << "listener"
                                                                     << "quien atiende";
        QTest::newRow("their lock file") << "lock file"
                                         << "es de otro usuario";
        QTest::newRow("a lock folder") << "lock folder"
                                       << "es de otro usuario";
        QTest::newRow("a lock folder of ours") << "own lock folder"
                                               << "no es un archivo";
    }
    void anotherUsersFilesGetNothing()
    {
        QFETCH(QString, planted);
        QFETCH(QString, said);
        QString why;
        const std::optional<otheruser::Account> stranger = otheruser::account(&why);
        if (!stranger)
            QSKIP(qPrintable(why));
        QTemporaryDir dir;
        // The other user reaches the fallback folder through the test's own.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                      | QFile::ReadOther | QFile::ExeOther));
        const QString tmp = dir.filePath(QStringLiteral("tmp"));
        const QString fallback = tmp + QStringLiteral("/travolen-%1").arg(::geteuid());
        QVERIFY(QDir().mkpath(fallback));
        QCOMPARE(::chmod(QFile::encodeName(tmp).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(fallback).constData(), 0777), 0);
        const QByteArray socketPath = QFile::encodeName(fallback + QStringLiteral("/travolen.socket"));
        const QByteArray lockPath = QFile::encodeName(fallback + QStringLiteral("/travolen.lock"));
        otheruser::Listener listener;
        if (planted == QLatin1String("socket") || planted == QLatin1String("listener"))
            QVERIFY(listener.start(*stranger, QFile::decodeName(socketPath)));
        if (planted == QLatin1String("listener"))
            QCOMPARE(::chown(socketPath.constData(), ::geteuid(), ::getegid()), 0);
        if (planted == QLatin1String("lock file")) {
            QFile lock(QFile::decodeName(lockPath));
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write("4242\nTRAVOLEN\notra\n");
            lock.close();
        }
        if (planted.contains(QLatin1String("lock folder")))
            QVERIFY(QDir().mkdir(QFile::decodeName(lockPath)));
        if (planted == QLatin1String("lock file") || planted == QLatin1String("lock folder"))
            QCOMPARE(::chown(lockPath.constData(), stranger->uid, stranger->gid), 0);

        const QByteArray savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp));
        QString note;
        const QString folder = SingleInstance::privateFolder(QString(), &note);
        qputenv("TMPDIR", savedTmp);
        QCOMPARE(folder, fallback);  // closed again, and used
        QVERIFY(note.isEmpty());
        SingleInstance instance(folder);
        QCOMPARE(instance.start({QStringLiteral("/home/privado/diario.wav")}), SingleInstance::Start::Alone);
        listener.stop();
        QCOMPARE(listener.fed(), 0);
        QVERIFY2(instance.note().contains(said), qPrintable(instance.note()));
        QVERIFY2(instance.note().contains(QString::fromUtf8("se ejecuta por su cuenta")), qPrintable(instance.note()));
        // What was planted stays, untouched: it is not this user's to remove.
        struct stat info {};
        QCOMPARE(
            ::lstat(planted.contains(QLatin1String("lock")) ? lockPath.constData() : socketPath.constData(), &info), 0);
    }

    // Idle connections up to the last descriptor: the running copy neither spins nor stays deaf, and a
    // later start still reaches it once the idle ones have had their time.
    void idleConnectionsNeitherSpinNorKeepAStartOut()
    {
        QTemporaryDir dir;
        const QString folder = privateDir(dir, QStringLiteral("run")).path();
        SingleInstance instance(folder);
        QCOMPARE(instance.start({}), SingleInstance::Start::Serving);
        QSignalSpy arrived(&instance, &SingleInstance::filesArrived);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, QFile::encodeName(instance.socketPath()).constData(), sizeof address.sun_path);

        AwakeTime awakeTime;
        // A descriptor limit the idle connections use up, whatever the machine's own.
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit low = saved;
        low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 1024);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
        std::vector<int> idle;
        for (int i = 0; i < 1100; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                break;
            idle.push_back(fd);
            // Beyond the listener's queue this is refused at once; the socket stays open all the same.
            (void)::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        }
        const auto closeAll = qScopeGuard([&] {
            for (const int fd : idle)
                ::close(fd);
            ::setrlimit(RLIMIT_NOFILE, &saved);
        });
        QVERIFY2(idle.size() > 900, qPrintable(QString::number(idle.size())));
        qInfo() << "idle connections:" << idle.size();

        // No descriptor left to accept with, and the queued connections keep the listener readable. The
        // running copy answers on this thread: over five seconds it must sleep nearly all the time. A loop
        // that spins is never asleep, however little of a core two busy neighbours leave it.
        const double awakeBefore = awakeTime.seconds();
        const double cpuBefore = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;  // qWait would wake every 10 ms of its own accord
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        const double awake = awakeTime.seconds() - awakeBefore;
        const double cpu = cpuSeconds() - cpuBefore;
        const double seconds = double(wall.elapsed()) / 1000;
        const QString measured = QStringLiteral("%1 s of CPU, awake %2 s, in %3 s").arg(cpu).arg(awake).arg(seconds);
        qInfo().noquote() << measured;
        if (awakeBefore >= 0)
            QVERIFY2(awake < seconds / 2, qPrintable(measured));
        else
            QVERIFY2(cpu < seconds / 5, qPrintable(measured));

        // Room for a few descriptors again: the running copy takes up to its limit of idle connections,
        // and a later start still gets its turn.
        for (int i = 0; i < 3 * SingleInstance::MaxConnections; ++i) {
            ::close(idle.back());
            idle.pop_back();
        }
        auto later = startLater(folder, {QStringLiteral("/a.wav")});
        QTRY_VERIFY_WITH_TIMEOUT(finished(later), Wait);
        QCOMPARE(later.get(), SingleInstance::Start::HandedOver);
        QCOMPARE(arrived.size(), 1);
        QCOMPARE(arrived.at(0).at(0).toStringList(), QStringList{QStringLiteral("/a.wav")});
    }

    void onlyAPrivateFolderIsUsed_data()
    {
        QTest::addColumn<QString>("runtime");   // private, open, missing, link, foreign
        QTest::addColumn<QString>("own");       // the program's own folder beforehand: none, open, foreign
        QTest::addColumn<QString>("expected");  // runtime, own, none
        QTest::newRow("private runtime folder") << "private"
                                                << "none"
                                                << "runtime";
        QTest::newRow("runtime folder open to others") << "open"
                                                       << "none"
                                                       << "own";
        QTest::newRow("no runtime folder") << "missing"
                                           << "none"
                                           << "own";
        QTest::newRow("runtime folder is a link") << "link"
                                                  << "none"
                                                  << "own";
        QTest::newRow("runtime folder of another user") << "foreign"
                                                        << "none"
                                                        << "own";
        QTest::newRow("own folder left open is closed") << "missing"
                                                        << "open"
                                                        << "own";
        QTest::newRow("own folder taken by another user") << "missing"
                                                          << "foreign"
                                                          << "none";
    }
    void onlyAPrivateFolderIsUsed()
    {
        QFETCH(QString, runtime);
        QFETCH(QString, own);
        QFETCH(QString, expected);
        if ((runtime == QLatin1String("foreign") || own == QLatin1String("foreign")) && ::geteuid() != 0)
            QSKIP("giving a folder to another user needs the administrator");
        QTemporaryDir dir;
        const QString runtimePath = dir.filePath(QStringLiteral("run"));
        if (runtime == QLatin1String("link")) {
            privateDir(dir, QStringLiteral("real"));
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("real")), runtimePath));
        } else if (runtime != QLatin1String("missing")) {
            privateDir(dir, QStringLiteral("run"));
            if (runtime == QLatin1String("open"))
                ::chmod(QFile::encodeName(runtimePath).constData(), 0755);
            if (runtime == QLatin1String("foreign"))
                QCOMPARE(::chown(QFile::encodeName(runtimePath).constData(), 65534, 65534), 0);
        }
        const QString tmp = privateDir(dir, QStringLiteral("tmp")).path();
        const QString ownPath = tmp + QStringLiteral("/travolen-%1").arg(::geteuid());
        if (own != QLatin1String("none")) {
            QVERIFY(QDir().mkdir(ownPath));
            ::chmod(QFile::encodeName(ownPath).constData(), own == QLatin1String("open") ? 0777 : 0700);
            if (own == QLatin1String("foreign"))
                QCOMPARE(::chown(QFile::encodeName(ownPath).constData(), 65534, 65534), 0);
        }
        const QByteArray savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp));
        QString note;
        const QString folder =
            SingleInstance::privateFolder(runtime == QLatin1String("missing") ? QString() : runtimePath, &note);
        qputenv("TMPDIR", savedTmp);
        // Only a start that can have no running copy at all says so.
        QCOMPARE(note.isEmpty(), !folder.isEmpty());
        if (own == QLatin1String("foreign"))
            QVERIFY2(note.contains(QStringLiteral("es de otro usuario")), qPrintable(note));

        const QString wanted = expected == QLatin1String("runtime") ? runtimePath
                               : expected == QLatin1String("own")   ? ownPath
                                                                    : QString();
        QCOMPARE(folder, wanted);
        if (!folder.isEmpty())
            QVERIFY(SingleInstance::isPrivate(folder));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
