/*
 * Drives the main window and the splash from start-up to exit and checks loading, layout, menus,
 * program end and encoder settings. Except for the position mapping test, which needs just a
 * FakeEncoder, a test builds its own TestContext, so no window or recorded encoder call carries
 * over to the next. Load and layout tests take the window with get, which already runs its load,
 * while tests that need key presses, focus or a close use show. Results are read from the form's
 * widgets, from the window's own fields such as bitrate and derechos, and from the fake encoder's
 * call list. ShowWatcher serves the start-up test alone, sampling the main window's state at the
 * moment the splash appears.
 */
#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "compression/encodersettings.h"
#include "fakes/fakes.h"
#include "platform/filelist.h"
#include "platform/flatbutton.h"
#include "platform/folderlist.h"
#include "ui_fmrencode.h"
#include "viewrows.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

namespace {

// Remembers whether the main window had finished its load when the splash first came on screen.
class ShowWatcher : public QObject {
public:
    // Also acts as a latch: once set, later Show events of the splash leave the two samples below
    // untouched.
    bool splashShown = false;
    bool mainLoadedWhenSplashShown = false;
    bool mainVisibleWhileSplash = false;
    // Both callbacks must be set before the filter is installed, since calling an empty
    // std::function throws.
    std::function<bool()> mainLoaded;
    std::function<bool()> mainVisible;

protected:
    // Installed on the application, so it sees the events of other objects too and picks out the
    // splash by its object name. The samples are taken before the splash handles its own Show
    // event. Returning false lets every event go on to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("frminicio") && !splashShown) {
            splashShown = true;
            mainLoadedWhenSplashShown = mainLoaded();
            mainVisibleWhileSplash = mainVisible();
        }
        return false;
    }
};

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { travolenInitResources(); }

    // Follows the start-up sequence: the splash comes up disabled while the main window is loaded
    // but hidden, then the timer ends the splash and the main window appears.
    void startUp_mainLoadsHiddenBeforeSplashAndShowsAfterIt()
    {
        TestContext ctx;
        ShowWatcher watcher;
        // The window is looked up at each call because it may not exist yet; a missing window
        // counts as not loaded. The twelve bit rates in the list are the sign that the load has
        // filled it.
        watcher.mainLoaded = [&] {
            fmrencode* w = ctx.windows->find<fmrencode>();
            return w && w->form()->cmbbitrate->count() == 12;
        };
        watcher.mainVisible = [&] {
            fmrencode* w = ctx.windows->find<fmrencode>();
            return w && w->isVisible();
        };
        // The filter has to be in place before show, as the splash's Show event is sent during
        // that call and would otherwise be missed.
        qApp->installEventFilter(&watcher);
        // A QPointer turns null when the splash is destroyed, which lets the end of the test check
        // for that without touching a dead object.
        QPointer<frminicio> splash = ctx.windows->show<frminicio>();
        qApp->removeEventFilter(&watcher);

        QVERIFY(watcher.splashShown);
        QVERIFY(watcher.mainLoadedWhenSplashShown);
        QVERIFY(!watcher.mainVisibleWhileSplash);
        QVERIFY(!splash->isEnabled());
        QCOMPARE(splash->size(), QSize(429, 258));
        // The cast is unchecked and holds because the test context supplies fake timers.
        FakeTimer* timer = static_cast<FakeTimer*>(splash->Timer1());
        QCOMPARE(timer->interval(), 900);

        // Firing by hand stands for the 900 ms passing, so the test does not have to wait.
        QVERIFY(timer->fire());
        flushDeletes();
        QVERIFY(splash.isNull());
        QVERIFY(ctx.windows->find<fmrencode>()->isVisible());
    }

    // Compares the whole call list, so an extra, missing or reordered call fails too. The values
    // differ from what the lists show: 48 is the rate for position 0, whereas the list starts at
    // position 7, which is 160.
    void load_setsEncoderStartValuesInOrder()
    {
        TestContext ctx;
        ctx.windows->get<fmrencode>();
        QCOMPARE(ctx.encoder->calls,
                 (QStringList{QStringLiteral("setBitRate 48"), QStringLiteral("setDownMixOff true"),
                              QStringLiteral("setCopyright false"), QStringLiteral("setOriginal true")}));
    }

    void load_showsStartState()
    {
        TestContext ctx;
        fmrencode* w = ctx.windows->get<fmrencode>();
        Ui::fmrencode* ui = w->form();
        QCOMPARE(ui->cmbbitrate->currentText(), QStringLiteral("160 Kbit/s"));
        QCOMPARE(ui->cmbderechos->currentText(), QStringLiteral("No"));
        QCOMPARE(ui->cmbmodo->currentText(), QStringLiteral("Down Mix Activado"));
        QCOMPARE(ui->cmboriginal->currentText(), QStringLiteral("No"));
        QCOMPARE(ui->Text1->text(), QStringLiteral("C:\\TRAVOLEN MUSIC"));
        QVERIFY(ui->Text1->isReadOnly());
        QCOMPARE(rowCount(ui->List1), 0);
        QCOMPARE(rowCount(ui->lstrutacompleta), 0);
        QCOMPARE(ui->cmdarchivoactual->text(), QString());
        QCOMPARE(ui->lblarchivosalida->text(), QString());
        // Position 7, counted from 0, is the "160 Kbit/s" entry checked above.
        QCOMPARE(w->bitrate, qint16(7));
        QCOMPARE(w->batchDriver()->position(), qint16(0));
        // Whatever the flag lists stored while being filled, it maps to the same encoder values.
        QCOMPARE(mp3encoder::copyrightFor(w->derechos), false);
        QCOMPARE(mp3encoder::downMixOffFor(w->modo), false);
        QCOMPARE(mp3encoder::originalFor(w->original), false);
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(w->windowTitle(), QStringLiteral("TRAVOLEN Por QUENTARIS"));
    }

    // The folder that plays drive C has to be gone before get, because the load picks its drive
    // during that call. Both the folder list and the file list must then follow to D.
    void load_withoutDriveC_opensAnotherDrive()
    {
        TestContext ctx;
        QVERIFY(QDir(ctx.drive(u'C')).removeRecursively());
        fmrencode* w = ctx.windows->get<fmrencode>();
        QCOMPARE(w->form()->Dir1->path(), QStringLiteral("D:\\"));
        QCOMPARE(w->form()->File1->path(), QStringLiteral("D:\\"));
        QCOMPARE(w->form()->cmbbitrate->currentText(), QStringLiteral("160 Kbit/s"));  // the rest of the load ran
    }

    void layout_controlsAtTheirPlaces_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("twips");
        // The name serves both as the row's label and as the object name to look up. The rectangle
        // is in twips and relative to the control's parent, which is why Drive1 and
        // lstrutacompleta can both start at 120, 240.
        const auto row = [](const char* name, int x, int y, int w, int h) {
            QTest::newRow(name) << QString::fromLatin1(name) << QRect(x, y, w, h);
        };
        row("fra1", 0, 0, 7575, 3375);
        row("Fra2", 7680, 0, 3975, 5175);
        row("Fra3", 120, 3480, 3375, 1695);
        row("Fra4", 4080, 3480, 3375, 1695);
        row("Fra5", 120, 5280, 7335, 1455);
        row("Fra7", 7800, 5280, 3975, 1455);
        row("Drive1", 120, 240, 1815, 315);
        row("Dir1", 120, 600, 1815, 2565);
        row("File1", 2040, 600, 2415, 2625);
        row("cmspasarlista", 4560, 960, 345, 330);
        row("cmsborrarlista", 4560, 1680, 345, 330);
        row("btnborrartodo", 4560, 2520, 345, 330);
        row("List1", 5040, 600, 2415, 2595);
        row("lstrutacompleta", 120, 240, 3735, 1035);
        row("cmbbitrate", 240, 600, 1815, 315);
        row("cmbderechos", 3000, 600, 855, 315);
        row("cmbmodo", 240, 1560, 2055, 315);
        row("cmboriginal", 3000, 1560, 855, 315);
        row("fradirsalida", 120, 2280, 3735, 2775);
        row("Text1", 120, 1920, 3495, 375);
        row("btnseldir", 1920, 1200, 825, 570);
        row("cmdencode", 480, 480, 795, 795);
        row("cmdstop", 2040, 480, 810, 810);
        row("cmdrepayuda", 240, 240, 795, 615);
        row("cmdrepconfiguracion", 1320, 240, 795, 615);
        row("cmdrepopen", 2400, 240, 795, 615);
        row("MediaPlayer1", 120, 960, 3135, 690);
        row("ProgressBar1", 120, 360, 6975, 255);
        row("cmdarchivoactual", 480, 720, 6135, 255);
        row("lblarchivosalida", 480, 1080, 6135, 255);
    }
    void layout_controlsAtTheirPlaces()
    {
        QFETCH(QString, name);
        QFETCH(QRect, twips);
        TestContext ctx;
        fmrencode* w = ctx.windows->get<fmrencode>();
        QWidget* control = w->findChild<QWidget*>(name);
        QVERIFY2(control, qPrintable(name));
        // At 15 twips to the pixel, cmdencode's 480, 480, 795, 795 becomes 32, 32, 53, 53.
        // Dividing by 15.0 keeps the fraction for qRound, where integer division would cut it off.
        const QRect expected(qRound(twips.x() / 15.0), qRound(twips.y() / 15.0), qRound(twips.width() / 15.0),
                             qRound(twips.height() / 15.0));
        QCOMPARE(control->geometry(), expected);
    }

    void layout_clientAreaAndStatusBar()
    {
        TestContext ctx;
        fmrencode* w = ctx.windows->get<fmrencode>();
        w->show();
        // The menu bar's height depends on style and font, so it is taken off first. What remains
        // is the 455 pixel central area plus the 26 pixel status bar.
        QCOMPARE(w->height() - w->menuBar()->height(), 481);
        QCOMPARE(w->width(), 792);
        QStatusBar* bar = w->statusBar();
        QCOMPARE(bar->objectName(), QStringLiteral("StatusBar1"));
        QCOMPARE(bar->height(), 26);
        // QRect::bottom is the last row inside the rectangle, one less than top plus height, hence
        // the minus 1.
        QCOMPARE(bar->geometry().bottom(), w->height() - 1);
        auto* text = w->findChild<QLabel*>(QStringLiteral("StatusBar1Texto"));
        QVERIFY(text->text().startsWith(QString(15, u' ') + QStringLiteral("Visite  \"")));
        QVERIFY(text->text().endsWith(QStringLiteral("\" y obtenga soporte actualizaciones y mas programas gratis")));
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("StatusBar1Hora"))->toolTip(),
                 QStringLiteral("Hora actual del sistema"));
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("StatusBar1Fecha"))->toolTip(),
                 QStringLiteral("Fecha actual del sistema"));
        QVERIFY(!w->findChild<QLabel*>(QStringLiteral("StatusBar1Hora"))->text().isEmpty());
        // Resizing moves no control.
        const QRect before = w->form()->cmdencode->geometry();
        w->resize(900, 600);
        QCOMPARE(w->form()->cmdencode->geometry(), before);
    }

    // The "Ayuda" menu, opened with its key: two entries parted by a thin line, not by a row of text.
    void helpMenu_separatorIsALine()
    {
        TestContext ctx;
        fmrencode* w = ctx.windows->show<fmrencode>();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Alt+A enters the menu bar and the Right key moves on along it to the help menu. Opening
        // it for real gives actionGeometry laid-out rows to measure.
        QTest::keyClick(w, Qt::Key_A, Qt::AltModifier);
        QTest::keyClick(w->menuBar(), Qt::Key_Right);
        QMenu* help = w->form()->mnuayuda;
        QTRY_VERIFY(help->isVisible());
        const int row = help->actionGeometry(w->form()->mnuayudaayudarep).height();
        const QRect line = help->actionGeometry(w->form()->mnusep1);
        QVERIFY(w->form()->mnusep1->isSeparator());
        // A separator with text could be drawn as tall as an entry, so its height is compared with
        // a real entry's instead of with a fixed number.
        QVERIFY2(line.height() < row,
                 qPrintable(QStringLiteral("separator %1 px, entry %2 px").arg(line.height()).arg(row)));
        QVERIFY(w->form()->mnusep1->text().isEmpty());
        QTest::keyClick(help, Qt::Key_Escape);
    }

    void exit_ctrlSEndsProgramOnlyWhileMenusAreUsable()
    {
        TestContext ctx;
        fmrencode* w = ctx.windows->show<fmrencode>();
        w->activateWindow();
        // Shortcuts reach only the active window, so without this wait the first check could see
        // no exit merely because the key went nowhere.
        QVERIFY(QTest::qWaitForWindowActive(w));
        QSignalSpy ended(ctx.windows.get(), &WindowRegistry::programEnded);
        QCOMPARE(w->form()->mnuarchivosalir->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
        w->bloquear();
        QVERIFY(!w->form()->mnuarchivo->isEnabled());
        // The same key is pressed locked and then unlocked. The second press, which does end the
        // program, shows that the first was held back by the lock and not by a lost key event.
        QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(ended.count(), 0);
        w->desbloquear();
        QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(ended.count(), 1);
    }

    // The lock covers the menus but not the close box. The signal is counted before flushDeletes,
    // so it must come during close itself, while the window object may go later.
    void exit_closeBoxEndsProgramEvenWhileLocked()
    {
        TestContext ctx;
        QPointer<fmrencode> w = ctx.windows->show<fmrencode>();
        QSignalSpy ended(ctx.windows.get(), &WindowRegistry::programEnded);
        w->bloquear();
        w->close();
        QCOMPARE(ended.count(), 1);
        flushDeletes();
        QVERIFY(w.isNull());
    }

    void settings_positionMapping_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("kbps");
        QTest::addColumn<bool>("copyright");
        QTest::addColumn<bool>("downMixOff");
        QTest::addColumn<bool>("original");
        QTest::newRow("-1") << -1 << 160 << false << false << false;
        QTest::newRow("0") << 0 << 48 << true << false << true;
        QTest::newRow("1") << 1 << 56 << false << true << false;
        QTest::newRow("2") << 2 << 64 << false << false << false;
        QTest::newRow("7") << 7 << 160 << false << false << false;
        QTest::newRow("11") << 11 << 320 << false << false << false;
        QTest::newRow("12") << 12 << 160 << false << false << false;
        QTest::newRow("-32768") << -32768 << 160 << false << false << false;
    }
    void settings_positionMapping()
    {
        QFETCH(int, position);
        QFETCH(int, kbps);
        QFETCH(bool, copyright);
        QFETCH(bool, downMixOff);
        QFETCH(bool, original);
        FakeEncoder encoder;
        mp3encoder::fijarbitrate(&encoder, qint16(position));
        mp3encoder::fijarderechos(&encoder, qint16(position));
        mp3encoder::fijarmodo(&encoder, qint16(position));
        mp3encoder::fijaroriginal(&encoder, qint16(position));
        const auto text = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
        // The expected order is that of the four calls above, not the order used when the window
        // loads.
        QCOMPARE(encoder.calls, (QStringList{QStringLiteral("setBitRate %1").arg(kbps),
                                             QStringLiteral("setCopyright ") + text(copyright),
                                             QStringLiteral("setDownMixOff ") + text(downMixOff),
                                             QStringLiteral("setOriginal ") + text(original)}));
    }

    void settings_bitRateTakesOnlyPicks()
    {
        TestContext ctx;
        fmrencode* w = ctx.windows->show<fmrencode>();
        Ui::fmrencode* ui = w->form();
        QComboBox* list = ui->cmbbitrate;
        QCOMPARE(w->bitrate, qint16(7));

        // Typed text is no pick, with Enter or without; nothing is added to the list either.
        list->setFocus();
        // Ctrl+A selects the old text so that typing replaces it. The typed text is exactly that
        // of entry 11, so matching by text would change bitrate from 7 to 11 and be caught. Return
        // and the keypad's Enter are separate keys, and both are tried.
        QTest::keyClick(list->lineEdit(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(list->lineEdit(), QStringLiteral("320 Kbit/s"));
        QTest::keyClick(list->lineEdit(), Qt::Key_Return);
        QTest::keyClicks(list->lineEdit(), QStringLiteral("x"));
        QTest::keyClick(list->lineEdit(), Qt::Key_Enter);
        QCOMPARE(w->bitrate, qint16(7));
        QCOMPARE(list->count(), 12);

        // An arrow key picks the next entry.
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentText(), QStringLiteral("192 Kbit/s"));
        QCOMPARE(w->bitrate, qint16(8));

        // Arrow keys and Enter in the open drop-down.
        QTest::keyClick(list, Qt::Key_F4);
        QAbstractItemView* view = list->view();
        QTRY_VERIFY(view->isVisible());
        // Three steps down from entry 8 reach 11, the last of the twelve.
        for (int step = 0; step < 3; ++step)
            QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Return);
        QTRY_VERIFY(!view->isVisible());
        QTRY_COMPARE(w->bitrate, qint16(11));
        QCOMPARE(list->currentText(), QStringLiteral("320 Kbit/s"));
    }

    // Typed text, then the focus leaves the field by Tab or by a click elsewhere: the rate in use is
    // shown again and compressing uses it.
    void settings_typedBitRateIsDroppedOnLeaving_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("byClick");
        QTest::newRow("an entry's text, Tab") << "320 Kbit/s" << false;
        QTest::newRow("an entry's text, click") << "320 Kbit/s" << true;
        QTest::newRow("letters, Tab") << "abc" << false;
        QTest::newRow("a rate not listed, click") << "190" << true;
    }
    void settings_typedBitRateIsDroppedOnLeaving()
    {
        QFETCH(QString, typed);
        QFETCH(bool, byClick);
        TestContext ctx;
        fmrencode* w = ctx.windows->show<fmrencode>();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        Ui::fmrencode* ui = w->form();
        QComboBox* list = ui->cmbbitrate;
        // Read before typing, since the field's own text is about to be overwritten.
        const QString inUse = list->itemText(w->bitrate);
        QTest::mouseClick(list->lineEdit(), Qt::LeftButton);
        // Either the list or its inner line edit may report the focus, so both are accepted.
        QTRY_VERIFY(list->hasFocus() || list->lineEdit()->hasFocus());
        QTest::keyClick(list->lineEdit(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(list->lineEdit(), typed);
        QTest::keyClick(list->lineEdit(), Qt::Key_Return);
        // Return alone does not restore the old text; that happens when the focus leaves, which is
        // the next step.
        QCOMPARE(list->currentText(), typed);
        if (byClick) {
            QTest::mouseClick(ui->cmbderechos->lineEdit(), Qt::LeftButton);
        } else {
            QTest::keyClick(list->lineEdit(), Qt::Key_Tab);
        }
        QTRY_VERIFY(!list->hasFocus());
        QCOMPARE(w->bitrate, qint16(7));
        QCOMPARE(list->currentText(), inUse);
    }

    // Unlike the bit rate, these lists store a position as soon as the text equals an entry's. The
    // match is exact: "Si" gives 0, while "si" and the prefix "S" give -1.
    void settings_flagListsFollowTheirText_data()
    {
        QTest::addColumn<QString>("listName");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        QTest::newRow("copyright: an entry's text") << "cmbderechos"
                                                    << "Si" << 0;
        QTest::newRow("copyright: letter case differs") << "cmbderechos"
                                                        << "si" << -1;
        QTest::newRow("down-mix: no entry") << "cmbmodo"
                                            << "xyz" << -1;
        QTest::newRow("down-mix: the other entry") << "cmbmodo"
                                                   << "Down Mix Desactivado" << 1;
        QTest::newRow("original: a prefix only") << "cmboriginal"
                                                 << "S" << -1;
    }

    void settings_flagListsFollowTheirText()
    {
        QFETCH(QString, listName);
        QFETCH(QString, typed);
        QFETCH(int, stored);
        TestContext ctx;
        fmrencode* w = ctx.windows->show<fmrencode>();
        auto* list = w->findChild<QComboBox*>(listName);
        QVERIFY(list);
        // Pointers to the window's own fields, so later reads see the current value. Each list
        // name used in the data rows needs an entry here, because a lookup that fails gives a null
        // pointer.
        const QMap<QString, qint16*> variables{{QStringLiteral("cmbderechos"), &w->derechos},
                                               {QStringLiteral("cmbmodo"), &w->modo},
                                               {QStringLiteral("cmboriginal"), &w->original}};
        list->setFocus();
        QTest::keyClick(list->lineEdit(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(list->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(list->lineEdit(), typed);
        // Checked before any Enter, so the value must have followed the typing itself.
        QCOMPARE(*variables[listName], qint16(stored));
        // Enter neither picks nor adds an entry: the text rule stands.
        QTest::keyClick(list->lineEdit(), Qt::Key_Return);
        QCOMPARE(*variables[listName], qint16(stored));
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->currentText(), typed);

        // An arrow key is a pick, and its text is an entry's.
        const int before = list->currentIndex();
        // The position may be -1, 0 or 1 here. Going up from 1 and down otherwise leaves an entry
        // to move to in each case, so the position must change.
        QTest::keyClick(list, before > 0 ? Qt::Key_Up : Qt::Key_Down);
        QVERIFY(list->currentIndex() != before);
        QCOMPARE(*variables[listName], qint16(list->currentIndex()));
        QVERIFY(list->currentIndex() >= 0);
    }
};

// Supplies main with an application object and runs the slots above. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
