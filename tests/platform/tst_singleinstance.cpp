// One running copy per user: what a later start finds in the folder, and which folder is private.
#include "platform/singleinstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <future>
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
        const QString folder =
            SingleInstance::privateFolder(runtime == QLatin1String("missing") ? QString() : runtimePath);
        qputenv("TMPDIR", savedTmp);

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
