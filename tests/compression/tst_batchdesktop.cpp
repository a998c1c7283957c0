// A batch as the desktop sees it: its progress on the launcher entry, and a notification with the
// window's call for attention when it ends unseen. The real window, LAME and timers, on an X server with
// a window manager, and a session bus of the test's own where a listener stands in for the
// notification server and the dock.
#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "compression/compressionqueue.h"
#include "compression/frmcompterm.h"
#include "encoder/lameencoder.h"
#include "fakes/fakes.h"
#include "musicwav.h"
#include "platform/desktopnotices.h"
#include "platform/flatbutton.h"
#include "ui_fmrencode.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <QVariantMap>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int Wait = 60000;  // ms; only a hang reaches it
const QString LauncherUri = u"application://example.travolen.Travolen.desktop"_s;

// What a notification server hears.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Keeps five of the eight arguments of Notify; the replaced id, the actions and the timeout
    // are left unnamed and dropped.
    struct Notice {
        QString app, icon, summary, body;
        QVariantMap hints;
    };
    QList<Notice> notices;

public slots:
    // Qt matches an incoming call to a slot by its argument types, so this list must keep the
    // types and order of the standard Notify method, unused ones included.
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int)
    {
        notices << Notice{app, icon, summary, body, hints};
        // The notice is appended first, so ids start at 1; the notification standard does not
        // allow an id of 0.
        return uint(notices.size());
    }
};

// What a dock hears of the launcher entry.
class Dock : public QObject {
    Q_OBJECT
public:
    // Both lists grow by one with each signal, so equal indexes belong to the same update.
    QStringList uris;
    QList<QVariantMap> updates;

    // Looks at the last update alone, and is false before the first one. The tests wait on it, as
    // signals arrive some time after the window has sent them.
    bool ended() const
    {
        return !updates.isEmpty() && updates.last().value(u"progress-visible"_s) == false
               && updates.last().value(u"count-visible"_s) == false;
    }

public slots:
    void update(const QString& uri, const QVariantMap& properties)
    {
        uris << uri;
        updates << properties;
    }
};

// Whether the window manager shows the window as asking for attention.
bool demandsAttention(QWidget* window)
{
    // The answer comes from the window's property on the X server, which the window manager keeps,
    // so it shows what the desktop made of the request and not merely that the program asked.
    QProcess xprop;
    xprop.start(u"xprop"_s, {u"-id"_s, QString::number(window->winId()), u"_NET_WM_STATE"_s});
    xprop.waitForFinished();
    return xprop.readAllStandardOutput().contains("_NET_WM_STATE_DEMANDS_ATTENTION");
}

}  // namespace

// One private bus, one notification server and one dock serve all the tests, while each test makes
// its own window and its own bus connection. Signals and calls reach the listeners through the
// event loop, so results are awaited with the QTRY macros before they are compared.
class TestBatchDesktop : public QObject {
    Q_OBJECT

    QProcess m_daemon;
    QString m_address;
    int m_connections = 0;
    NotificationServer m_server;
    Dock m_dock;

    // Qt keeps connections by name and hands back the existing one for a name it knows. The
    // counter gives each call a new name and so a connection of its own, which keeps the listener
    // apart from the programs.
    QDBusConnection connect() { return QDBusConnection::connectToBus(m_address, u"c%1"_s.arg(++m_connections)); }

    // The main window with the real LAME component and timers, its queue holding `names` of C:\M.
    struct Program {
        TestContext ctx;
        QtTimerFactory timers;
        fmrencode* w = nullptr;
        bool noticeShown = false;

        // Each file is a name with its length in frames. A length of 0 asks for a file that holds
        // text instead of sound, which the encoder has to refuse.
        Program(DesktopNotices& notices, const QList<std::pair<QString, sf_count_t>>& files)
        {
            // The real timers, notices and encoder maker go into the context before the window is
            // shown, replacing the fakes it would otherwise work with. The dialogs stay fake.
            ctx.context.timers = &timers;
            ctx.context.notices = &notices;
            FileSystem* fs = ctx.files.get();
            // The program speaks of paths such as C:\M, but LAME has to open real files, so the
            // encoder is given the translation to native paths. The captured pointer belongs to
            // ctx and is valid as long as ctx keeps its file system.
            ctx.context.makeEncoder = [fs] {
                return std::make_unique<LameEncoder>([fs](const QString& p) { return fs->toNative(p); });
            };
            QDir().mkpath(ctx.native(u"C:\\M"_s));
            QStringList names;
            for (const auto& [name, frames] : files) {
                const QString path = u"C:\\M\\"_s + name;
                if (frames > 0)
                    writeMusicWav(ctx.native(path), frames);
                else
                    ctx.touch(path, "esto no es audio");
                names << name;
            }
            // The flag is what the tests wait for as the sign that the batch has ended. The click
            // then closes the notice as a user would.
            ctx.dialogs.onModal = [this](QWidget* notice) {
                noticeShown = true;
                QTest::mouseClick(static_cast<frmcompterm*>(notice)->cmdaceptar, Qt::LeftButton);
            };
            w = ctx.windows->show<fmrencode>();
            w->queue()->add(u"C:\\M"_s, names);
        }
        void press(FlatButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    };

    // Every update but the last shows the whole batch's progress; each says something new.
    void checkProgress(int files)
    {
        // Call this after waiting for ended(): the last update is taken to be the one that hides
        // bar and count, and the loop below leaves it out.
        QVERIFY(m_dock.ended());
        QVERIFY(m_dock.updates.size() >= 2);
        for (const QString& uri : std::as_const(m_dock.uris))
            QCOMPARE(uri, LauncherUri);
        const QVariantMap first = m_dock.updates.first();
        QCOMPARE(first.value(u"count"_s).toLongLong(), qint64(files));
        QCOMPARE(first.value(u"progress"_s).toDouble(), 0.0);
        double lastProgress = -1;
        // The starting values lie outside the valid range, one file too many and a progress and
        // percent of -1, so the first update passes the comparisons without a special case.
        qint64 lastCount = files + 1;
        int lastPercent = -1;
        for (qsizetype i = 0; i + 1 < m_dock.updates.size(); ++i) {
            const QVariantMap u = m_dock.updates.at(i);
            QCOMPARE(u.value(u"progress-visible"_s), QVariant(true));
            QCOMPARE(u.value(u"count-visible"_s), QVariant(true));
            // The types are checked as well as the values because they travel on the bus: the
            // launcher protocol wants a 64-bit integer for the count and a double for the
            // progress, and a plain int would arrive as another type.
            QCOMPARE(u.value(u"count"_s).metaType(), QMetaType::fromType<qlonglong>());
            QCOMPARE(u.value(u"progress"_s).metaType(), QMetaType::fromType<double>());
            const double progress = u.value(u"progress"_s).toDouble();
            const qint64 count = u.value(u"count"_s).toLongLong();
            // Progress covers the batch as a whole. A value that began again at 0 with each file
            // would fail here.
            QVERIFY2(progress >= lastProgress && progress <= 1.0, qPrintable(QString::number(progress)));
            QVERIFY(count <= lastCount && count >= 0);
            const int percent = int(std::floor(progress * 100));
            // A change within the same whole percent, say from 0.421 to 0.428, is no reason for an
            // update unless the count changes too. With three files this gives at most 101 + 3 + 1
            // = 105 updates.
            QVERIFY2(percent != lastPercent || count != lastCount, "an update that told nothing new");
            lastProgress = progress;
            lastCount = count;
            lastPercent = percent;
        }
        // At most one per whole percent and one per file.
        QVERIFY(m_dock.updates.size() <= 101 + files + 1);
    }

private slots:
    void initTestCase()
    {
        travolenInitResources();
        // Without forking, the daemon stays the child of this process and can be killed at the
        // end. It prints its address on standard output, where the test reads it.
        m_daemon.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        QVERIFY2(m_daemon.waitForStarted(), "dbus-daemon missing");
        // Output may arrive in pieces, so it waits for a complete line before reading the address.
        while (!m_daemon.canReadLine())
            QVERIFY(m_daemon.waitForReadyRead(Wait));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        // The local object is a handle: the named connection stays open after this function
        // returns, and with it the registrations below.
        QDBusConnection listener = connect();
        // Owning the well-known name on this bus is what brings the program's notifications to
        // m_server.
        QVERIFY(listener.registerService(u"org.freedesktop.Notifications"_s));
        QVERIFY(
            listener.registerObject(u"/org/freedesktop/Notifications"_s, &m_server, QDBusConnection::ExportAllSlots));
        // The empty service name accepts the signal from any sender, which is needed because each
        // test sends from a new connection.
        QVERIFY(listener.connect(QString(), SessionBusNotices::launcherPath(), u"com.canonical.Unity.LauncherEntry"_s,
                                 u"Update"_s, &m_dock, SLOT(update(QString, QVariantMap))));
    }
    void cleanupTestCase()
    {
        // Waiting after the kill makes sure the process is gone before its QProcess object is
        // destroyed.
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    // The listeners outlive the single test, so what an earlier test or data row left in them must
    // go before the next one counts.
    void init()
    {
        m_server.notices.clear();
        m_dock.uris.clear();
        m_dock.updates.clear();
    }

    void batchEndsInTheActiveWindow_progressButNoNotification()
    {
        // Declared before the program, and so destroyed after it, because the program's context
        // holds a pointer to it.
        SessionBusNotices notices(connect(), u"example.travolen.Travolen"_s);
        Program p(notices, {{u"uno.wav"_s, 22050}, {u"dos.wav"_s, 33075}, {u"tres.wav"_s, 11025}});
        p.w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(p.w));

        p.press(p.w->form()->cmdencode);
        QTRY_VERIFY_WITH_TIMEOUT(p.noticeShown, Wait);
        QTRY_VERIFY_WITH_TIMEOUT(m_dock.ended(), Wait);
        checkProgress(3);
        // The notification would have come before the launcher's last update, on the same connection.
        QCOMPARE(m_server.notices.size(), 0);
        QVERIFY(!demandsAttention(p.w));
        QCOMPARE(p.ctx.dialogs.messages.size(), 0);
    }

    void batchEndsUnseen_notifiesAndAsksForAttention()
    {
        SessionBusNotices notices(connect(), u"example.travolen.Travolen"_s);
        // roto.wav has no frames and becomes the one problem file, between two good ones, so the
        // batch also has to go on past it.
        Program p(notices, {{u"uno.wav"_s, 22050}, {u"roto.wav"_s, 0}, {u"tres.wav"_s, 11025}});
        QVERIFY(QTest::qWaitForWindowExposed(p.w));
        // A second window takes the activation away, so that the batch ends while its own window
        // is not the active one. The two checks below confirm that state before the batch starts.
        QWidget other;
        other.setWindowTitle(u"Otro programa"_s);
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(!p.w->isActiveWindow());
        QVERIFY(!demandsAttention(p.w));

        // The test click goes straight to the button and does not activate the window, which stays
        // in the background.
        p.press(p.w->form()->cmdencode);
        QTRY_VERIFY_WITH_TIMEOUT(p.noticeShown, Wait);
        QTRY_VERIFY_WITH_TIMEOUT(m_dock.ended(), Wait);
        checkProgress(3);
        QCOMPARE(m_server.notices.size(), 1);
        const NotificationServer::Notice notice = m_server.notices.first();
        QCOMPARE(notice.app, u"TRAVOLEN"_s);
        QCOMPARE(notice.icon, u"example.travolen.Travolen"_s);
        QCOMPARE(notice.summary, QString::fromUtf8("Compresión terminada"));
        QCOMPARE(notice.body, u"2 archivos comprimidos, 1 con problemas"_s);
        QCOMPARE(notice.hints.value(u"desktop-entry"_s).toString(), u"example.travolen.Travolen"_s);
        // The window manager sets the state in its own time, so this is awaited rather than
        // checked once.
        QTRY_VERIFY_WITH_TIMEOUT(demandsAttention(p.w), Wait);
        // The program's own windows are as they always were: the report, then the finish notice.
        QCOMPARE(p.ctx.dialogs.calls,
                 QStringList({u"beep"_s, u"message:Archivos con problemas"_s, u"modal:frmcompterm"_s}));
    }

    // ALTO on the only file ends the batch; so does the end of the program in the middle of one.
    void batchStoppedOrCutShort_takesItsProgressAway_data()
    {
        QTest::addColumn<bool>("closeProgram");
        QTest::newRow("ALTO") << false;
        QTest::newRow("close box") << true;
    }
    void batchStoppedOrCutShort_takesItsProgressAway()
    {
        QFETCH(bool, closeProgram);
        SessionBusNotices notices(connect(), u"example.travolen.Travolen"_s);
        // 1323000 frames, forty times the longest file of the other tests, so that the encoder is
        // still at work when the stop or the close arrives.
        Program p(notices, {{u"larga.wav"_s, 44100 * 30}});
        p.w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(p.w));

        p.press(p.w->form()->cmdencode);
        if (closeProgram)
            p.w->close();
        else
            p.press(p.w->form()->cmdstop);
        QTRY_VERIFY_WITH_TIMEOUT(m_dock.ended(), Wait);
        checkProgress(1);
        // Stopping the only file ends the batch in the usual way, with the finish notice; closing
        // the program shows none. Either way the launcher entry must be cleared.
        QCOMPARE(p.noticeShown, !closeProgram);
        QCOMPARE(m_server.notices.size(), 0);
    }
};

QTEST_MAIN(TestBatchDesktop)
#include "tst_batchdesktop.moc"
