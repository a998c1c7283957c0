/*
 * Checks the Qt platform layer through its public interface: timer, window registry, window
 * placement, flat button, drive mapping, file listing, settings and Spanish texts. Qt Test runs
 * the private slots in the order they are declared, with init() before each of them and before
 * each data row; a slot whose name ends in _data fills the rows for the slot of the same name.
 * Registry and file tests build their own TestContext, so windows and folders do not carry over
 * from one to the next. The static members of ProbeWindow do carry over, and a test that changes
 * them has to allow for that.
 */
#include "fakes/fakes.h"
#include "platform/dialogs.h"
#include "platform/drivelist.h"
#include "platform/flatbutton.h"
#include "platform/placement.h"
#include "platform/qttranslations.h"
#include "platform/settingsstore.h"
#include "platform/timer.h"
#include "platform/windowregistry.h"
#include "textfit.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A window that counts its loads and closing steps.
class ProbeWindow : public QWidget, public LoadableWindow {
public:
    // Tests name only the window type, so the registry does the constructing; the context is
    // accepted and ignored.
    explicit ProbeWindow(AppContext&, QWidget* parent = nullptr)
        : QWidget(parent)
    {}
    void load() override { ++loads; }
    // Static, because the counts are read after the window they belong to has been deleted. init()
    // sets both back to zero.
    static inline int loads = 0;
    static inline int closings = 0;
    // Makes closeEvent() turn the close down. init() does not reset it, so a test that sets it
    // must clear it itself.
    static inline bool refuse = false;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // Counted before the decision, so a refused close counts as well.
        ++closings;
        if (refuse)
            event->ignore();
        else
            QWidget::closeEvent(event);
    }
};

// A second type, so that the registry can hold two windows at once. The end-of-program test loads
// it without showing it.
class OtherWindow : public QWidget, public LoadableWindow {
public:
    explicit OtherWindow(AppContext&, QWidget* parent = nullptr)
        : QWidget(parent)
    {}
};

// A shown flat button of one report style that keeps every report it makes, in order.
struct ReportingButton {
    FlatButton button;
    QList<bool> reports;
    explicit ReportingButton(FlatButton::ReportStyle style)
    {
        // QTest::mouseClick aims at the widget's centre, so the button needs a real area to be
        // hit.
        button.resize(40, 40);
        // Set before the connection is made, so the list starts with the first press and not with
        // anything said during setup.
        button.setReportStyle(style);
        // The lambda holds this, so the struct must stay where it was built. Its widget member
        // already rules out copying and moving.
        QObject::connect(&button, &FlatButton::pressReport, &button, [this](bool down) { reports << down; });
        button.show();
    }
};

}  // namespace

class TestPlatform : public QObject {
    Q_OBJECT
private slots:
    // Runs before every data row too, so loads and closings count from zero within one row.
    void init()
    {
        ProbeWindow::loads = 0;
        ProbeWindow::closings = 0;
    }

    void timer_zeroIntervalNeverTicks()
    {
        QtTimer timer;
        QSignalSpy ticks(&timer, &Timer::tick);
        // A new timer is enabled yet idle, because its interval is 0. A plain QTimer differs:
        // there 0 means firing on every pass of the event loop.
        QVERIFY(timer.enabled());
        QCOMPARE(timer.interval(), 0);
        QTest::qWait(50);
        QCOMPARE(ticks.count(), 0);
        // Giving an enabled timer an interval is enough to start it. Two ticks are awaited because
        // one would not show that it repeats.
        QVERIFY(timer.setInterval(5));
        QTRY_VERIFY(ticks.count() >= 2);
        timer.setEnabled(false);
        // The first wait lets a tick already on its way arrive before the count is taken. The
        // second would have room for about six ticks of 5 ms if the timer were still running.
        QTest::qWait(30);
        const int stopped = ticks.count();
        QTest::qWait(30);
        QCOMPARE(ticks.count(), stopped);
    }

    // Both ends of the accepted range, 0 and 65535, and the values just outside it. The column is
    // 64 bits wide so that 65536 and the negatives reach setInterval() unchanged.
    void timer_outOfRangeRefusedKeepsPrevious_data()
    {
        QTest::addColumn<qint64>("interval");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("0") << qint64(0) << true;
        QTest::newRow("65535") << qint64(65535) << true;
        QTest::newRow("65536") << qint64(65536) << false;
        QTest::newRow("-1") << qint64(-1) << false;
        QTest::newRow("-3") << qint64(-3) << false;
    }
    void timer_outOfRangeRefusedKeepsPrevious()
    {
        QFETCH(qint64, interval);
        QFETCH(bool, accepted);
        QtTimer timer;
        // 900 appears in no row, so a refused value that was stored or cut to fit would show:
        // after 65536 the interval must still read 900.
        QVERIFY(timer.setInterval(900));
        QCOMPARE(timer.setInterval(interval), accepted);
        QCOMPARE(timer.interval(), accepted ? int(interval) : 900);
    }

    void registry_getLoadsHiddenOnceAndShowRaises()
    {
        TestContext ctx;
        // get() builds and loads the window but leaves it hidden, so its contents can be used
        // before anyone sees it.
        ProbeWindow* hidden = ctx.windows->get<ProbeWindow>();
        QVERIFY(hidden);
        QVERIFY(!hidden->isVisible());
        QCOMPARE(ProbeWindow::loads, 1);
        ProbeWindow* shown = ctx.windows->show<ProbeWindow>();
        QCOMPARE(shown, hidden);  // at most once: showing a loaded window does not load it again
        QVERIFY(shown->isVisible());
        // The third request for the same window: one get() and two show() calls still add up to a
        // single load.
        ctx.windows->show<ProbeWindow>();
        QCOMPARE(ProbeWindow::loads, 1);
    }

    void registry_secondaryWindowsBelongToTheOwner()
    {
        TestContext ctx;
        // Declared after ctx, so it is destroyed first and takes its child window with it while
        // the registry still exists.
        QWidget owner;
        owner.show();
        ctx.windows->setOwner(&owner);
        ProbeWindow* w = ctx.windows->show<ProbeWindow>();
        // Owned, so the window system keeps it with the main window, yet a window of its own.
        QCOMPARE(w->parentWidget(), &owner);
        // A widget with a parent is normally drawn inside it; it counts as a window only if it
        // carries the window flag.
        QVERIFY(w->isWindow());
        // windowHandle() is null until the native window exists, so the transient parent is read
        // after the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->windowHandle()->transientParent(), owner.windowHandle());
    }

    void placement_pinnedWindowGoesBackWhenMoved()
    {
        QWidget w;
        w.setFixedSize(100, 60);
        w.move(200, 150);
        placement::pin(&w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Read after exposure, since a window manager may put the window elsewhere than the (200,
        // 150) asked for. If it did land there, the move below takes it to (280, 190) and it must
        // return to (200, 150).
        const QPoint place = w.pos();
        // As a window manager's drag (or xdotool) would: through the platform window, not the widget.
        w.windowHandle()->setFramePosition(place + QPoint(80, 40));
        // The move comes back to the widget as an event, so the return has to be waited for.
        QTRY_COMPARE(w.pos(), place);
    }

    void registry_closeDestroysAndNextReferenceBuildsAfresh()
    {
        TestContext ctx;
        // A QPointer turns null when its object is deleted, which lets the test see the deletion
        // without touching freed memory.
        QPointer<ProbeWindow> first = ctx.windows->show<ProbeWindow>();
        ctx.windows->close<ProbeWindow>();
        QVERIFY(!ctx.windows->find<ProbeWindow>());  // gone at once, though Qt deletes it later
        // The pointer can be checked only after the pending deletion has been carried out; the
        // registry's own answer above does not wait for it.
        flushDeletes();
        QVERIFY(first.isNull());
        QCOMPARE(ProbeWindow::closings, 1);
        QVERIFY(!ctx.windows->find<ProbeWindow>());
        ProbeWindow* second = ctx.windows->get<ProbeWindow>();
        QVERIFY(second);
        // One load for the window that was closed and one for its successor: a rebuilt window is
        // loaded again.
        QCOMPARE(ProbeWindow::loads, 2);
    }

    void registry_aWindowThatRefusesToCloseStays()
    {
        TestContext ctx;
        ProbeWindow* w = ctx.windows->show<ProbeWindow>();
        ProbeWindow::refuse = true;
        // Closed through the widget, as its title bar would do, so the registry has to learn from
        // the window whether the close went through.
        w->close();
        // Cleared before the checks, because a failing check returns from the test at once and
        // would leave later windows refusing to close.
        ProbeWindow::refuse = false;
        // Had the registry scheduled a deletion in spite of the refusal, it would happen here and
        // the checks below would catch it.
        flushDeletes();
        QCOMPARE(ctx.windows->find<ProbeWindow>(), w);
        QVERIFY(w->isVisible());
    }

    void registry_endProgramSkipsClosingSteps()
    {
        TestContext ctx;
        QPointer<ProbeWindow> shown = ctx.windows->show<ProbeWindow>();
        // Loaded but not shown, to prove that the end of the program also destroys windows nobody
        // has seen.
        QPointer<OtherWindow> hidden = ctx.windows->get<OtherWindow>();
        QSignalSpy ended(ctx.windows.get(), &WindowRegistry::programEnded);
        ctx.windows->endProgram();
        flushDeletes();
        QVERIFY(shown.isNull());
        QVERIFY(hidden.isNull());
        // The windows are gone without a close event, so a window that would refuse to close
        // cannot hold up the end.
        QCOMPARE(ProbeWindow::closings, 0);
        QCOMPARE(ended.count(), 1);
    }

    // The key press follows the click on the same button, so afterKey depends on the state the
    // click left. A toggle reports true for the click and false for the key; the other two styles
    // report the same both times. The accessibility test borrows these rows.
    void flatButton_reports_data()
    {
        QTest::addColumn<FlatButton::ReportStyle>("style");
        QTest::addColumn<QList<bool>>("afterClick");
        QTest::addColumn<QList<bool>>("afterKey");
        QTest::newRow("click") << FlatButton::ReportStyle::Click << QList<bool>{false} << QList<bool>{false};
        QTest::newRow("press-release") << FlatButton::ReportStyle::PressRelease << QList<bool>{true, false}
                                       << QList<bool>{true, false};
        QTest::newRow("toggle") << FlatButton::ReportStyle::Toggle << QList<bool>{true} << QList<bool>{false};
    }
    void flatButton_reports()
    {
        QFETCH(FlatButton::ReportStyle, style);
        QFETCH(QList<bool>, afterClick);
        QFETCH(QList<bool>, afterKey);
        ReportingButton shown(style);
        FlatButton& button = shown.button;
        QList<bool>& reports = shown.reports;
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(reports, afterClick);
        // Empties the record but not the button's state: a toggle is still down here.
        reports.clear();
        button.setFocus();
        QTest::keyClick(&button, Qt::Key_Space);
        QCOMPARE(reports, afterKey);

        // A release whose press went elsewhere (it closed a message box) is no click.
        reports.clear();
        // All three keys that can press the button are released without a press before them.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
            QTest::keyRelease(&button, key);
        QCOMPARE(reports, QList<bool>{});
        QTest::keyClick(&button, Qt::Key_Return);
        // Only the number of reports is compared. A toggle has been pressed twice by now, so this
        // third press reports true, while afterKey holds false.
        QCOMPARE(reports.size(), afterKey.size());
    }

    void flatButton_disabledReportsNothing()
    {
        FlatButton button;
        button.resize(40, 40);
        int reports = 0;
        connect(&button, &FlatButton::pressReport, this, [&reports] { ++reports; });
        button.show();
        button.setEnabled(false);
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::keyClick(&button, Qt::Key_Space);
        QCOMPARE(reports, 0);
        // Disabling stops the user's presses, not the program: the latched state can still be set
        // from code.
        button.setLatched(true);
        QVERIFY(button.latched());
    }

    // The name is taken from the accessible name, then the tooltip, then the caption. A caption
    // that loses to the tooltip becomes the description, so it is not lost to a screen reader.
    void flatButton_accessibleName_data()
    {
        QTest::addColumn<QString>("accessibleName");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::newRow("tooltip before caption") << ""
                                                << "Inicia el proceso"
                                                << "&Comprimir"
                                                << "Inicia el proceso"
                                                << "Comprimir";
        QTest::newRow("picture described") << "Carpeta"
                                           << ""
                                           << ""
                                           << "Carpeta"
                                           << "";
        QTest::newRow("described before tooltip") << "Disco"
                                                  << "Inicia"
                                                  << ""
                                                  << "Disco"
                                                  << "";
        // A doubled ampersand stands for a real one and a single one marks the shortcut letter, so
        // "Pasa && &lista" is read out as "Pasa & lista".
        QTest::newRow("caption alone") << ""
                                       << ""
                                       << "Pasa && &lista"
                                       << "Pasa & lista"
                                       << "";
    }
    void flatButton_accessibleName()
    {
        QFETCH(QString, accessibleName);
        QFETCH(QString, toolTip);
        QFETCH(QString, caption);
        FlatButton button;
        button.setAccessibleName(accessibleName);
        button.setToolTip(toolTip);
        button.setText(caption);
        // Qt keeps and frees this interface itself, so the test must not delete it.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&button);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Button);
        QTEST(iface->text(QAccessible::Name), "name");
        QTEST(iface->text(QAccessible::Description), "description");
    }

    // The same rows as for mouse and keyboard. Only afterClick is fetched, since the button is new
    // and pressed once.
    void flatButton_accessiblePressReportsLikeTheKeyboard_data() { flatButton_reports_data(); }
    void flatButton_accessiblePressReportsLikeTheKeyboard()
    {
        // A fresh button reports its first press the same however it is pressed.
        QFETCH(FlatButton::ReportStyle, style);
        QFETCH(QList<bool>, afterClick);
        ReportingButton shown(style);
        FlatButton& button = shown.button;
        QList<bool>& reports = shown.reports;
        QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(&button)->actionInterface();
        QVERIFY(actions);
        const QString action = actions->actionNames().value(0);
        // A toggle offers the toggle action and the other styles the press action, so assistive
        // programs can tell a switch from a plain button.
        QCOMPARE(action, style == FlatButton::ReportStyle::Toggle ? QAccessibleActionInterface::toggleAction()
                                                                  : QAccessibleActionInterface::pressAction());
        actions->doAction(action);
        QCOMPARE(reports, afterClick);
        if (style == FlatButton::ReportStyle::Toggle)
            QVERIFY(QAccessible::queryAccessibleInterface(&button)->state().checked);

        reports.clear();
        button.setEnabled(false);
        // The action is called directly, past any check a screen reader would make, so the button
        // itself has to refuse while disabled.
        actions->doAction(action);
        QCOMPARE(reports, QList<bool>{});
    }

    void driveMap_programAndNativePaths()
    {
        TestContext ctx;
        const QString c = ctx.drive(u'C');
        QCOMPARE(ctx.files->toNative(QStringLiteral("C:\\TRAVOLEN MUSIC")), c + QStringLiteral("/TRAVOLEN MUSIC"));
        // A small drive letter, a doubled separator and a trailing one are all evened out on the
        // way to the native path.
        QCOMPARE(ctx.files->toNative(QStringLiteral("c:\\a\\\\b\\")), c + QStringLiteral("/a/b"));
        QCOMPARE(ctx.files->toNative(QStringLiteral("C:\\")), c);
        // A drive without a folder gives an empty path, and so does a native path outside every
        // drive further down.
        QCOMPARE(ctx.files->toNative(QStringLiteral("Q:\\x")), QString());
        QCOMPARE(ctx.files->toProgram(c + QStringLiteral("/TRAVOLEN MUSIC")), QStringLiteral("C:\\TRAVOLEN MUSIC"));
        // The root keeps its backslash in program form although the native folder has no trailing
        // slash, so "C:\" survives the trip both ways.
        QCOMPARE(ctx.files->toProgram(c), QStringLiteral("C:\\"));
        QCOMPARE(ctx.files->toProgram(QStringLiteral("/no/such/drive")), QString());
        QVERIFY(ctx.files->isReady(u'C'));
        QVERIFY(!ctx.files->isReady(u'Q'));
    }

    void driveMap_missingOrUnreadableDriveIsNotReady()
    {
        TestContext ctx;
        // Mapped, but to a folder that does not exist: having a folder assigned is not enough to
        // be ready.
        ctx.setDrive(u'E', ctx.root.filePath(QStringLiteral("no-such-folder")));
        QVERIFY(!ctx.files->isReady(u'E'));
        // No value, as opposed to an empty list, tells the caller that the drive could not be
        // read.
        QVERIFY(!ctx.files->subfolders(QStringLiteral("E:\\")).has_value());
    }

    void driveMap_overridesComeFromTheSettingsFile()
    {
        MemorySettingsStore settings;
        // The key is the drive letter and the value its folder. Only F is given, so C and D must
        // keep their defaults, the home folder and the root.
        settings.save(QStringLiteral("TRAVOLEN"), QStringLiteral("Unidades"), QStringLiteral("F"),
                      QStringLiteral("/srv"));
        const DriveMap map = DriveMap::systemDefault(&settings);
        QCOMPARE(map.folder(u'F'), QStringLiteral("/srv"));
        QCOMPARE(map.folder(u'C'), QDir::homePath());
        QCOMPARE(map.folder(u'D'), QStringLiteral("/"));
    }

    void fileSystem_listsWavWithoutRegardToCaseSkippingHidden()
    {
        TestContext ctx;
        for (const char* name : {"b.wav", "CANTO.WAV", ".oculto.wav", "nota.txt", "a.Wav"})
            ctx.touch(QStringLiteral("C:\\M\\") + QLatin1String(name));
        // A folder whose name matches the pattern: it must be listed among the subfolders and not
        // among the files.
        QDir().mkpath(ctx.native(QStringLiteral("C:\\M\\sub.wav")));
        const auto files = ctx.files->files(QStringLiteral("C:\\M"), QStringLiteral("*.wav"));
        QVERIFY(files.has_value());
        // Case is ignored in the order as well as in the match. By code points CANTO.WAV would
        // come first, since capitals precede small letters.
        QCOMPARE(*files, (QStringList{QStringLiteral("a.Wav"), QStringLiteral("b.wav"), QStringLiteral("CANTO.WAV")}));
        QCOMPARE(*ctx.files->subfolders(QStringLiteral("C:\\M")), QStringList{QStringLiteral("sub.wav")});
    }

    // Folders and files come in the order a Spanish reader expects, not in the order of code points.
    void fileSystem_sortsInSpanishOrder()
    {
        TestContext ctx;
        const QStringList names{u"oso"_s,  u"Cortos"_s, u"ñu"_s, u"Zeta"_s, u"nube"_s, u"Álbum de prueba"_s,
                                u"Alba"_s, u"ABC"_s,    u"abc"_s};
        for (const QString& name : names) {
            // Each name is made both as a file and as a folder, so one expected order checks both
            // listings.
            ctx.touch(u"C:\\M\\"_s + name + u".wav"_s);
            QDir().mkpath(ctx.native(u"C:\\M\\"_s + name));
        }
        // Accents do not move a letter: Álbum follows Alba because u comes after a, where code
        // points would put it behind Zeta. The ñ is a letter of its own between n and o, hence
        // nube, ñu, oso. Names that differ only in case put the capitals first.
        const QStringList expected{u"ABC"_s, u"abc"_s, u"Alba"_s, u"Álbum de prueba"_s, u"Cortos"_s, u"nube"_s,
                                   u"ñu"_s,  u"oso"_s, u"Zeta"_s};
        QCOMPARE(*ctx.files->subfolders(u"C:\\M"_s), expected);
        QStringList expectedFiles;
        for (const QString& name : expected)
            expectedFiles << name + u".wav"_s;
        QCOMPARE(*ctx.files->files(u"C:\\M"_s, u"*.wav"_s), expectedFiles);
    }

    void fileSystem_makeFolderMakesOneLevelOnly()
    {
        TestContext ctx;
        // True means that this call made the folder. A false result does not mean the folder is
        // absent, as the repeated call below shows.
        QVERIFY(ctx.files->makeFolder(QStringLiteral("C:\\Musica")));
        QVERIFY(ctx.files->folderExists(QStringLiteral("C:\\Musica")));
        QVERIFY(!ctx.files->makeFolder(QStringLiteral("C:\\Musica")));          // exists already
        QVERIFY(!ctx.files->makeFolder(QStringLiteral("C:\\no\\hay\\padre")));  // parent missing
        QVERIFY(!ctx.files->makeFolder(QStringLiteral("Q:\\x")));               // no such drive
    }

    // A drive shows its letter and a short name for its folder, whole or cut, never past the box.
    void driveList_shortNameThatFits()
    {
        TestContext ctx;
        const QString longName = QString::fromUtf8("Música de un usuario con un nombre larguísimo");
        // The long folder is made inside the old C folder, and the drive is then pointed at it.
        QVERIFY(QDir().mkpath(ctx.drive(u'C') + u'/' + longName));
        ctx.setDrive(u'C', ctx.drive(u'C') + u'/' + longName);
        DriveList list;
        // Narrow enough to put the long name under pressure, and set before the drives are
        // supplied.
        list.resize(121, 21);
        list.setFileSystem(ctx.files.get());
        // Every drive is checked, not just the one with the long name.
        for (int i = 0; i < list.count(); ++i) {
            const QList<ClippedText> clipped = clippedText(&list, list.itemText(i));
            QVERIFY2(clipped.isEmpty(), qPrintable(describe(clipped)));
        }
        // The item data is the small letter with its colon. Were it not found, the index would be
        // -1, the text empty, and the next check would fail.
        const int c = list.findData(QStringLiteral("c:"));
        QVERIFY(list.itemText(c).startsWith(QString::fromUtf8("c: [Música")));
        QVERIFY(!list.itemText(c).contains(u'/'));
        // The label is the last folder of the path. The root has none and keeps its slash; a
        // trailing slash, as in the next case, does not count as an empty last folder.
        QCOMPARE(DriveList::shortLabel(QStringLiteral("/")), QStringLiteral("/"));
        QCOMPARE(DriveList::shortLabel(QStringLiteral("/home/usuario/Música/")), QString::fromUtf8("Música"));
    }

    void settingsStore_roundTripInIniFile()
    {
        QTemporaryDir dir;
        {
            // The block ends this store before the second one is opened, so the values below must
            // have come through the file.
            IniSettingsStore store(dir.path());
            store.save(QStringLiteral("TRAVOLEN"), QStringLiteral("QUENTARIS"), QStringLiteral("volumen"),
                       QStringLiteral("-1500"));
            store.save(QStringLiteral("TRAVOLEN"), QStringLiteral("QUENTARIS"), QStringLiteral("nombre"),
                       QStringLiteral("canción ñ"));
        }
        IniSettingsStore again(dir.path());
        QCOMPARE(again.read(QStringLiteral("TRAVOLEN"), QStringLiteral("QUENTARIS"), QStringLiteral("volumen"),
                            QStringLiteral("0")),
                 QStringLiteral("-1500"));
        QCOMPARE(again.read(QStringLiteral("TRAVOLEN"), QStringLiteral("QUENTARIS"), QStringLiteral("nombre")),
                 QStringLiteral("canción ñ"));
        // A key that was not saved gives back the caller's default.
        QCOMPARE(again.read(QStringLiteral("TRAVOLEN"), QStringLiteral("QUENTARIS"), QStringLiteral("falta"),
                            QStringLiteral("7")),
                 QStringLiteral("7"));
        // The first argument of save() and read() names the file; the second is the section within
        // it.
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("TRAVOLEN.ini"))));
    }

    // A hand-damaged file: what can be read of it is kept, a value saved into it is kept and read
    // back, and the save says so.
    void settingsStore_savesIntoAMalformedFile()
    {
        QTemporaryDir dir;
        QFile ini(dir.filePath(QStringLiteral("TRAVOLEN.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // One sound section followed by a header without its bracket, control characters, a line
        // without an equals sign and one with neither key nor value.
        ini.write("[QUENTARIS]\nvolumen=-300\n[sin cerrar\n\x01\x02 basura sin igual\n=\n");
        ini.close();
        IniSettingsStore store(dir.path());
        QCOMPARE(store.read(QStringLiteral("TRAVOLEN"), QStringLiteral("QUENTARIS"), QStringLiteral("volumen")),
                 QStringLiteral("-300"));
        QVERIFY(store.save(QStringLiteral("TRAVOLEN"), QStringLiteral("QUENTARIS"), QStringLiteral("balance"),
                           QStringLiteral("500")));
        // Read before waiting for the write, so a saved value must be visible at once in the store
        // that saved it.
        QCOMPARE(store.read(QStringLiteral("TRAVOLEN"), QStringLiteral("QUENTARIS"), QStringLiteral("balance")),
                 QStringLiteral("500"));
        store.waitForWrites();  // as at the program's end: the next start reads the file
        IniSettingsStore again(dir.path());
        QCOMPARE(again.read(QStringLiteral("TRAVOLEN"), QStringLiteral("QUENTARIS"), QStringLiteral("balance")),
                 QStringLiteral("500"));
        // The old value must survive the rewriting of the file, not just the new one.
        QCOMPARE(again.read(QStringLiteral("TRAVOLEN"), QStringLiteral("QUENTARIS"), QStringLiteral("volumen")),
                 QStringLiteral("-300"));
    }

    // A place that cannot take the file (here a file where its folder should be) is still a failed save.
    void settingsStore_unwritablePlaceFails()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("ajustes")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The store is given a plain file as its folder, so nothing can be created beneath it.
        // Unlike withdrawn permissions, this also stops an administrator.
        IniSettingsStore store(blocker.fileName());
        QVERIFY(!store.save(QStringLiteral("TRAVOLEN"), QStringLiteral("QUENTARIS"), QStringLiteral("x"),
                            QStringLiteral("1")));
    }
    // The parts of the windows that Qt itself draws speak Spanish too: the message box's only button
    // and a text field's context menu.
    void qtSpanish_messageBoxAndTextMenu()
    {
        QVERIFY(installQtSpanish(*QCoreApplication::instance()));

        QString buttonText;
        // Queued before message() is called, because that call blocks until the box is closed. The
        // timer fires inside the box's own event loop, reads the button and clicks it, which lets
        // message() return.
        QTimer::singleShot(0, [&buttonText] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            QAbstractButton* ok = box->button(QMessageBox::Ok);
            QVERIFY(ok);
            buttonText = ok->text();
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        QtDialogs dialogs;
        dialogs.message(Dialogs::Icon::Information, QStringLiteral("Listo"), QStringLiteral("TRAVOLEN"));
        // The ampersand marking the shortcut letter is dropped, so the check does not depend on
        // which letter it is.
        QCOMPARE(buttonText.remove(u'&'), QStringLiteral("Aceptar"));

        QLineEdit field;
        field.setText(QStringLiteral("texto"));
        field.selectAll();
        // The caller owns the menu that createStandardContextMenu() returns.
        std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        QStringList entries;
        for (const QAction* action : menu->actions()) {
            // Separators carry no text. An entry may hold its shortcut after a tab, so
            // "&Copiar\tCtrl+C" is cut down to "Copiar".
            if (!action->isSeparator())
                entries << action->text().remove(u'&').section(u'\t', 0, 0);
        }
        // Disabled entries are listed too, so undo and redo appear although nothing has been
        // typed.
        QCOMPARE(entries, (QStringList{QStringLiteral("Deshacer"), QStringLiteral("Rehacer"), QStringLiteral("Cortar"),
                                       QStringLiteral("Copiar"), QStringLiteral("Pegar"), QStringLiteral("Borrar"),
                                       QStringLiteral("Seleccionar todo")}));
    }
};

// Creates a full QApplication, which the widgets need. The moc file is included after it because
// the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestPlatform)
#include "tst_platform.moc"
