// The player's panel on the main window, the file picker, the help window, the player's value rules
// and the command line, on fakes.
#include "app/commandline.h"
#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "compression/compressionqueue.h"
#include "fakes/fakes.h"
#include "fakes/program.h"
#include "platform/drivelist.h"
#include "platform/filelist.h"
#include "platform/flatbutton.h"
#include "platform/folderlist.h"
#include "playcounts.h"
#include "player/frmarchivorep.h"
#include "player/frmayudarepaudio.h"
#include "player/playercontrols.h"
#include "player/playerrules.h"
#include "player/reproductor.h"
#include "textfit.h"
#include "ui_fmrencode.h"
#include "ui_frmarchivorep.h"
#include "ui_frmayudarepaudio.h"
#include "viewrows.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The picker starts here when the folder exists on the fake C: drive; otherwise it falls back to
// C:\. Tests create the folder by touching files inside it.
const QString MediaFolder = QStringLiteral("C:\\WINDOWS\\MEDIA");

// The main window with the few steps these tests take on it.
struct Panel : Program {
    using Program::Program;
    // The fake logs an operation as its name plus its argument, such as "setFileName
    // D:\canto.wav". Comparing the whole list therefore checks the order of the calls and also
    // that no extra call was made.
    QStringList playerCalls() const { return ctx.player->calls; }
    frmarchivorep* openPicker() const
    {
        // The lookup can follow the click directly because opening the picker does not block: a
        // nested event loop would keep mouseClick from returning.
        QTest::mouseClick(form()->cmdrepopen, Qt::LeftButton);
        return ctx.windows->find<frmarchivorep>();
    }
    void addDrive(QChar letter, const QString& folderName) const
    {
        // filePath only joins strings, so the folder need not exist. A name that was never created
        // gives a drive that is listed but does not answer.
        ctx.setDrive(letter, QDir(ctx.root.path()).filePath(folderName));
    }
};

// Clicks the row of a list whose text is `text`, as a user would.
bool clickRow(QListWidget* list, const QString& text)
{
    // The match is on the whole text and is case-sensitive. If several rows share the text, the
    // first one is clicked.
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    // Scroll before asking for the rectangle: a row outside the visible part has a rectangle
    // outside the viewport, and the click would miss it.
    list->scrollToItem(found.first());
    // The click goes to the viewport because visualItemRect answers in viewport coordinates and
    // item views take their mouse input there.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
    return true;
}

// The splash's own timer runs out, as it does a moment after the start.
void endSplash(TestContext& ctx, const frminicio* splash)
{
    // The parent identifies the splash's timer among all those created so far, and the null test
    // skips entries that hold no timer. Returning right after fire() matters, since the loop must
    // not go on over a list that the firing may have changed. If no timer belongs to the splash
    // nothing happens, and the caller's later checks fail.
    for (const auto& timer : ctx.timers.created) {
        if (timer && timer->parent() == splash) {
            timer->fire();
            return;
        }
    }
}

// The static type of the pointer picks the overload: a QListWidget gives its items directly, while
// any other QListView goes through rowTexts. QListWidget derives from QListView, so this one is
// the closer match for it.
QStringList rows(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

QStringList rows(const QListView* list)
{
    return rowTexts(list);
}

}  // namespace

// A slot ending in _data supplies the rows for the slot of the same name without the suffix, which
// runs once per row. Tests that need a window build their own Panel or TestContext, so a test can
// be run alone or moved without depending on another.
class TestPlayerPanel : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test, so the resources are set up before any window
    // or picture is used.
    void initTestCase() { travolenInitResources(); }

    void rutareproducir_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("path");
        QTest::newRow("drive root") << "C:\\"
                                    << "tada.wav"
                                    << "C:\\tada.wav";
        QTest::newRow("lower-case root") << "j:\\"
                                         << "x.mid"
                                         << "j:\\x.mid";
        QTest::newRow("media folder") << MediaFolder << "tada.wav"
                                      << "C:\\WINDOWS\\MEDIA\\tada.wav";
        QTest::newRow("root beyond J") << "K:\\"
                                       << "a.mp3"
                                       << "K:\\\\a.mp3";
        QTest::newRow("folder ending in a backslash") << "C:\\MUSICA\\"
                                                      << "a.wma"
                                                      << "C:\\MUSICA\\\\a.wma";
    }
    void rutareproducir()
    {
        QFETCH(QString, folder);
        QFETCH(QString, entry);
        QFETCH(QString, path);
        // The rule is static, so it is checked without building a window.
        QCOMPARE(reproductor::rutareproducir(folder, entry), path);
    }

    // Volume and balance are in hundredths of a decibel: -2000 is -20 dB. Volume is held between
    // -9000 and 0, balance between -9640 and 9640. A negative balance lowers the right channel and
    // a positive one the left; the other channel stays at 0 dB.
    void levelRules_data()
    {
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("balance");
        QTest::addColumn<double>("gainDb");
        QTest::addColumn<double>("leftDb");
        QTest::addColumn<double>("rightDb");
        QTest::addColumn<double>("panorama");
        QTest::newRow("start values") << 0 << 0 << 0.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("quietest, balance left") << -9000 << -9640 << -90.0 << 0.0 << -96.4 << -0.99998;
        QTest::newRow("-20 dB, balance right") << -2000 << 9640 << -20.0 << -96.4 << 0.0 << 0.99998;
        // Both inputs lie beyond their lower limits, so the results equal those of the row for
        // -9000 and -9640.
        QTest::newRow("clamped") << -12000 << -30000 << -90.0 << 0.0 << -96.4 << -0.99998;
        QTest::newRow("clamped above") << 700 << 30000 << 0.0 << -96.4 << 0.0 << 0.99998;
        // A balance of 600 puts the left channel at -6 dB, a gain of 10^(-6/20) = 0.50119. The
        // panorama is what is missing from full gain, 1 - 0.50119 = 0.49881, positive towards the
        // right.
        QTest::newRow("small balance") << -1 << 600 << -0.01 << -6.0 << 0.0 << 0.49881;
    }
    void levelRules()
    {
        QFETCH(int, volume);
        QFETCH(int, balance);
        QFETCH(double, gainDb);
        QFETCH(double, leftDb);
        QFETCH(double, rightDb);
        QFETCH(double, panorama);
        // Turns an amplitude gain back into decibels. A gain of zero would give minus infinity, so
        // the quietest volume has to be a small gain, about 0.0000316 for -90 dB, and not silence.
        const auto db = [](double gain) { return 20 * std::log10(gain); };
        QVERIFY(std::abs(db(playerrules::volumeGain(volume)) - gainDb) < 1e-9);
        const playerrules::ChannelGains g = playerrules::balanceGains(balance);
        QVERIFY(std::abs(db(g.left) - leftDb) < 1e-9);
        QVERIFY(std::abs(db(g.right) - rightDb) < 1e-9);
        // The looser tolerance fits expected values written with five decimals. At full balance
        // the exact value is about 0.999985, which is within 1e-5 of the 0.99998 in the table.
        QVERIFY(std::abs(playerrules::panorama(balance) - panorama) < 1e-5);
    }

    // The shared helper has to supply the columns "count" and "plays", because the test below
    // fetches them by those names.
    void timesToPlay_data() { addPlayCountRows(); }
    void timesToPlay()
    {
        QFETCH(int, count);
        // QTEST fetches the expected value from the named column itself, so that column's type
        // must match what timesToPlay returns.
        QTEST(playerrules::timesToPlay(count), "plays");
    }

    void clockText_data()
    {
        // The column type is checked against the streamed value, so the rows must cast to qint64;
        // a plain int literal would stop the test.
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << qint64(0) << "0:00";
        // 61999 ms is 61 whole seconds, hence 1:01; rounding would give 1:02.
        QTest::newRow("seconds cut, not rounded") << qint64(61999) << "1:01";
        // 3605000 ms is one hour and five seconds. Once hours are shown, the minutes are padded to
        // two digits.
        QTest::newRow("hours") << qint64(3600000 + 5000) << "1:00:05";
        QTest::newRow("unknown") << qint64(-1) << "--:--";
    }
    void clockText()
    {
        QFETCH(qint64, ms);
        QTEST(playerrules::clockText(ms), "text");
    }

    void panelButtons()
    {
        Panel p;
        auto* f = p.form();
        QCOMPARE(f->cmdrepayuda->toolTip(), QStringLiteral("Muestra la ayuda sobre como usar el reproductor"));
        QVERIFY(f->cmdrepconfiguracion->toolTip().isEmpty());
        QVERIFY(f->cmdrepopen->toolTip().isEmpty());
        // A button whose picture path is set but names no existing file would show nothing, so
        // both conditions are checked.
        for (FlatButton* b : {f->cmdrepayuda, f->cmdrepconfiguracion, f->cmdrepopen})
            QVERIFY(!b->picture().isEmpty() && QFile::exists(b->picture()));

        // popup() returns at once, unlike exec(), so the test can wait for the menu and click the
        // entry's own rectangle. A QVERIFY that fails in here leaves only the lambda; the test
        // goes on after the call.
        const auto pickHelpEntry = [&] {
            f->mnuayuda->popup(p.main->mapToGlobal(QPoint(0, 0)));
            QVERIFY(QTest::qWaitForWindowExposed(f->mnuayuda));
            QTest::mouseClick(f->mnuayuda, Qt::LeftButton, {},
                              f->mnuayuda->actionGeometry(f->mnuayudaayudarep).center());
        };
        // The help window, from the button and again from the menu: one window, brought forward.
        QTest::mouseClick(f->cmdrepayuda, Qt::LeftButton);
        // The pointer is kept so that the next lookup can prove it is the same window and not a
        // second one.
        frmayudarepaudio* help = p.ctx.windows->find<frmayudarepaudio>();
        QVERIFY(help && help->isVisible());
        pickHelpEntry();
        QCOMPARE(p.ctx.windows->find<frmayudarepaudio>(), help);
        QVERIFY(help->isVisible());

        // Its wide button closes it; the menu opens a fresh one.
        QTest::mouseClick(help->form()->btnaceptar, Qt::LeftButton);
        // The lookup must already be empty right after the click. From here on the old pointer is
        // not used again, since its window may be gone.
        QVERIFY(!p.ctx.windows->find<frmayudarepaudio>());
        pickHelpEntry();
        QVERIFY(p.ctx.windows->find<frmayudarepaudio>());
    }

    // The player's own controls speak to it through the component's operations only: any player
    // behind them, here the fake, is driven by them and shown by them.
    void controlsDriveAnyPlayer()
    {
        // Declared before the controls so that it is destroyed after them; they hold a pointer to
        // it.
        FakeMediaPlayer player;
        // The length has to be set before the file: the slider takes its maximum from it once a
        // file is loaded.
        player.duration = 4000;
        PlayerControls controls(&player);
        controls.show();
        QVERIFY(QTest::qWaitForWindowExposed(&controls));
        QVERIFY(!controls.playPauseButton()->isEnabled());  // nothing to play yet

        player.setFileName(QStringLiteral("C:\\tono.wav"));
        // The button is named after what a click would do next. Loading a file already counts as
        // playing, so it offers "Pausa" although play was not called.
        QCOMPARE(controls.playPauseButton()->accessibleName(), QStringLiteral("Pausa"));
        QCOMPARE(controls.positionSlider()->maximum(), 4000);
        QTest::mouseClick(controls.playPauseButton(), Qt::LeftButton);
        QCOMPARE(controls.playPauseButton()->accessibleName(), QStringLiteral("Reproducir"));
        controls.positionSlider()->setFocus();
        // End moves the slider to its maximum, 4000, which must reach the player as seekMs 4000
        // and come back in the label as 0:04.
        QTest::keyClick(controls.positionSlider(), Qt::Key_End);
        QCOMPARE(controls.timeLabel()->text(), QStringLiteral("0:04 / 0:04"));
        QTest::mouseClick(controls.stopButton(), Qt::LeftButton);
        // The full log shows one seek and no more: the position reported back by the player moves
        // the slider without causing a second seek.
        QCOMPARE(player.calls, QStringList({u"setFileName C:\\tono.wav"_s, u"pause"_s, u"seekMs 4000"_s, u"stop"_s}));
        // Stopping returns the position to zero but keeps the file's length.
        QCOMPARE(controls.timeLabel()->text(), QStringLiteral("0:00 / 0:04"));
        QVERIFY(!controls.stopButton()->isEnabled());
    }

    // A file the player cannot play is told by the main window, in one message of the player's words,
    // whether the player found it out or the window did before handing it over.
    void playerFailuresAreToldByTheWindow()
    {
        Panel p;
        // This is the player's own route: its failure signal is raised directly. The playFile call
        // after it takes the window's route, with a path that lies on no drive.
        emit p.ctx.player->failed(QStringLiteral("C:\\roto.mp3"), PlayerFailure::Damaged, QString());
        p.main->playFile(QStringLiteral("/ninguna/unidad/tono.wav"));
        // The log names a message by its title, so two equal entries mean one message per failure.
        // The texts are then told apart by their order.
        QCOMPARE(p.ctx.dialogs.calls, QStringList({u"message:"_s + playerrules::failureTitle(),
                                                   u"message:"_s + playerrules::failureTitle()}));
        QCOMPARE(p.ctx.dialogs.messages.at(0).prompt,
                 playerrules::failureMessage(QStringLiteral("C:\\roto.mp3"), PlayerFailure::Damaged));
        QCOMPARE(p.ctx.dialogs.messages.at(1).prompt,
                 playerrules::failureMessage(QStringLiteral("/ninguna/unidad/tono.wav"), PlayerFailure::NotOnADrive));
        for (const FakeDialogs::Message& m : std::as_const(p.ctx.dialogs.messages))
            QCOMPARE(m.icon, Dialogs::Icon::Exclamation);
        // playFile refuses the path before handing it over, so not even setFileName is logged.
        QVERIFY(p.playerCalls().isEmpty());
    }

    void helpWindow()
    {
        Panel p;
        QTest::mouseClick(p.form()->cmdrepayuda, Qt::LeftButton);
        frmayudarepaudio* help = p.ctx.windows->find<frmayudarepaudio>();
        QVERIFY(help);
        QCOMPARE(help->windowTitle(), QStringLiteral("Ayuda del reproductor de audio de TRAVOLEN "));
        // The runs of spaces, like the trailing space in the window title above, are part of the
        // expected text and must match exactly.
        const QString text = QStringLiteral(
            "             AYUDA DEL REPRODUCTOR DE AUDIO DE TRAVOLEN                    El reproductor de audio le "
            "permite escuchar musica de diferentes formatos entre los cuales se encuentran WAV, MP3, WMA, MDI, entre "
            "otros con lo cual le da mas poder a TRAVOLEN...");
        QLabel* label = help->findChild<QLabel*>(QStringLiteral("Label1"));
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        QVERIFY(label->wordWrap());
        // Catches text that does not fit its label; describe() puts the clipped parts into the
        // failure message.
        const QList<ClippedText> clipped = clippedText(label);
        QVERIFY2(clipped.isEmpty(), qPrintable(describe(clipped)));
        FlatButton* ok = help->form()->btnaceptar;
        QCOMPARE(ok->toolTip(), QStringLiteral("Aceptar (Cierra la ventana actual)"));
        QCOMPARE(ok->picture(), p.form()->cmdrepayuda->picture());
        QVERIFY(ok->width() > help->width() * 3 / 4);
        const Qt::WindowFlags flags = help->windowFlags();
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // Equal minimum and maximum sizes mean the user cannot resize the window.
        QCOMPARE(help->minimumSize(), help->maximumSize());
        // Esc closes it too.
        QTest::keyClick(help, Qt::Key_Escape);
        QVERIFY(!p.ctx.windows->find<frmayudarepaudio>());
    }

    void queueClickHandsTheFullPath()
    {
        Panel p([](TestContext& ctx) {
            ctx.touch(QStringLiteral("C:\\MUSICA\\canto.wav"));
            ctx.touch(QStringLiteral("D:\\canto.wav"));
        });
        // The same file name is queued from two folders. The list shows names alone, so nothing
        // but the row position tells the two entries apart.
        p.main->queue()->add(QStringLiteral("C:\\MUSICA"), {QStringLiteral("canto.wav")});
        p.main->queue()->add(QStringLiteral("D:\\"), {QStringLiteral("canto.wav")});
        QCOMPARE(rows(p.form()->List1), QStringList({u"canto.wav"_s, u"canto.wav"_s}));
        QListView* list = p.form()->List1;
        // Row 1 is clicked before row 0, so the expected order D: then C: shows that the path
        // follows the row. A lookup by text would give the same path twice.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowRect(list, 1).center());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowRect(list, 0).center());
        // A click in the queue hands over the file name without a separate play call, unlike a
        // file from the command line.
        QCOMPARE(p.playerCalls(),
                 QStringList({u"setFileName D:\\canto.wav"_s, u"setFileName C:\\MUSICA\\canto.wav"_s}));
    }

    void pickerOpensOnItsStartFolder_data()
    {
        QTest::addColumn<bool>("mediaExists");
        QTest::addColumn<QString>("shown");
        QTest::newRow("C:\\WINDOWS\\MEDIA exists") << true << MediaFolder;
        QTest::newRow("no such folder: the drive's root") << false << "C:\\";
    }
    void pickerOpensOnItsStartFolder()
    {
        QFETCH(bool, mediaExists);
        QFETCH(QString, shown);
        Panel p([&](TestContext& ctx) {
            if (mediaExists) {
                // The last three names must be filtered out: midi.midi is not a .mid file.
                // Ding.WAV shows that the pattern ignores case, and its place after cancion.mp3
                // that the sorting does too.
                for (const char* name : {"tada.wav", "Ding.WAV", "cancion.mp3", "radio.wma", "pasillo.mid", "leeme.txt",
                                         "video.avi", "midi.midi"})
                    ctx.touch(MediaFolder + u'\\' + QString::fromLatin1(name));
            }
            // Present in both rows: it gives the fallback folder something to list, and it must
            // not appear when the media folder is shown.
            ctx.touch(QStringLiteral("C:\\raiz.mp3"));
        });
        frmarchivorep* picker = p.openPicker();
        QVERIFY(picker && picker->isVisible());
        auto* f = picker->form();
        QCOMPARE(picker->windowTitle(), QStringLiteral("Archivo a reproducir..."));
        QCOMPARE(f->Dir1->path(), shown);
        QCOMPARE(f->Drive1->drive().toLower(), QStringLiteral("c:"));
        // Until a file is picked the path box holds the folder itself, which is how accept can
        // tell that nothing was chosen.
        QCOMPARE(f->Text1->text(), shown);
        QVERIFY(f->Text1->isReadOnly());
        if (mediaExists)
            QCOMPARE(rows(f->File1),
                     QStringList({u"cancion.mp3"_s, u"Ding.WAV"_s, u"pasillo.mid"_s, u"radio.wma"_s, u"tada.wav"_s}));
        else
            QCOMPARE(rows(f->File1), QStringList({u"raiz.mp3"_s}));

        // Accept at once: Text1 is still the folder, so the message, and the picker stays.
        QTest::mouseClick(f->btnaceptar, Qt::LeftButton);
        QCOMPARE(p.ctx.dialogs.messages.size(), 1);
        QCOMPARE(p.ctx.dialogs.messages.first().icon, Dialogs::Icon::Information);
        QCOMPARE(p.ctx.dialogs.messages.first().prompt, QStringLiteral("Seleccione un archivo para reproducir"));
        QCOMPARE(p.ctx.dialogs.messages.first().title, QStringLiteral("Archivo o ruta no valido(a)"));
        QCOMPARE(p.ctx.windows->find<frmarchivorep>(), picker);
        QVERIFY(p.playerCalls().isEmpty());

        // A pick, then accept: the player gets the joined path and the picker goes.
        const QString name = mediaExists ? QStringLiteral("pasillo.mid") : QStringLiteral("raiz.mp3");
        QVERIFY(clickRow(f->File1, name));
        const QString expected =
            mediaExists ? MediaFolder + QStringLiteral("\\pasillo.mid") : QStringLiteral("C:\\raiz.mp3");
        // Both ways of joining are covered: a backslash is added after the media folder but not
        // after the root, giving C:\raiz.mp3.
        QCOMPARE(f->Text1->text(), expected);
        QTest::mouseClick(f->btnaceptar, Qt::LeftButton);
        QCOMPARE(p.playerCalls(), QStringList({u"setFileName "_s + expected}));
        QVERIFY(!p.ctx.windows->find<frmarchivorep>());
        // Still the one message from the first accept, so the successful one was silent.
        QCOMPARE(p.ctx.dialogs.messages.size(), 1);
    }

    void pickerKeysAndFreshState()
    {
        Panel p([](TestContext& ctx) {
            ctx.touch(MediaFolder + QStringLiteral("\\a.wav"));
            ctx.touch(MediaFolder + QStringLiteral("\\b.wav"));
            QDir().mkpath(ctx.native(QStringLiteral("C:\\Otra")));
            ctx.touch(QStringLiteral("D:\\d.mp3"));
        });
        frmarchivorep* picker = p.openPicker();
        auto* f = picker->form();
        // Arrow keys in the file list pick too.
        f->File1->setFocus();
        // With two rows, two presses end on b.wav whether or not a row was current when the list
        // got the focus.
        QTest::keyClick(f->File1, Qt::Key_Down);
        QTest::keyClick(f->File1, Qt::Key_Down);
        QCOMPARE(f->Text1->text(), MediaFolder + QStringLiteral("\\b.wav"));
        // Another drive: the folder follows and nothing is picked there yet.
        f->Drive1->setFocus();
        QTest::keyClick(f->Drive1, Qt::Key_Down);
        QCOMPARE(f->Drive1->drive().toLower(), QStringLiteral("d:"));
        QCOMPARE(f->Dir1->path(), QStringLiteral("D:\\"));
        // Changing drive drops the earlier pick: the box goes back to showing a folder, so accept
        // would have nothing to play.
        QCOMPARE(f->Text1->text(), QStringLiteral("D:\\"));
        QCOMPARE(rows(f->File1), QStringList({u"d.mp3"_s}));

        // Cancel by Esc: nothing reaches the player; the next opening starts afresh.
        QTest::keyClick(f->Drive1, Qt::Key_Escape);
        QVERIFY(!p.ctx.windows->find<frmarchivorep>());
        picker = p.openPicker();
        // The D: folder visited before is not remembered; a new picker begins at the start folder
        // again.
        QCOMPARE(picker->form()->Dir1->path(), MediaFolder);
        QCOMPARE(picker->form()->Text1->text(), MediaFolder);
        QTest::mouseClick(picker->form()->btncancelar, Qt::LeftButton);
        QVERIFY(!p.ctx.windows->find<frmarchivorep>());
        QVERIFY(p.playerCalls().isEmpty());

        // The picker's button again while it is open only brings it forward.
        picker = p.openPicker();
        // The panel button must still take clicks while the picker is open, and the same pointer
        // shows that no second picker was made.
        QCOMPARE(p.openPicker(), picker);
    }

    void pickerDriveNotReady()
    {
        Panel p([](TestContext& ctx) { ctx.touch(MediaFolder + QStringLiteral("\\a.wav")); });
        // The folder "sin-disco" is never created, so E: is in the list but cannot be read. It is
        // added before the picker opens.
        p.addDrive(u'E', QStringLiteral("sin-disco"));
        frmarchivorep* picker = p.openPicker();
        auto* f = picker->form();
        // A pick is made first so that the test can show it outlives the failed drive change.
        QVERIFY(clickRow(f->File1, QStringLiteral("a.wav")));
        f->Drive1->setFocus();
        QTest::keyClick(f->Drive1, Qt::Key_End);  // E:, the last drive
        QCOMPARE(p.ctx.dialogs.messages.size(), 1);
        const FakeDialogs::Message m = p.ctx.dialogs.messages.first();
        QCOMPARE(m.icon, Dialogs::Icon::Critical);
        QCOMPARE(m.prompt, QString::fromUtf8("La unidad que usted selecciono no esta lista o esta dañada"));
        QCOMPARE(m.title, QStringLiteral("La unidad: e: no esta lista"));
        // A failed change is undone: the drive list returns to the last drive that worked, and the
        // folder stays as it was.
        QCOMPARE(f->Drive1->drive().toLower(), QStringLiteral("c:"));
        QCOMPARE(f->Dir1->path(), MediaFolder);
        // The pick survives, so accept still plays it.
        QCOMPARE(f->Text1->text(), MediaFolder + QStringLiteral("\\a.wav"));
        QTest::mouseClick(f->btnaceptar, Qt::LeftButton);
        QCOMPARE(p.playerCalls(), QStringList({u"setFileName "_s + MediaFolder + u"\\a.wav"_s}));
    }

    void pickerWithoutDriveC()
    {
        Panel p([](TestContext& ctx) {
            ctx.touch(QStringLiteral("D:\\d.wav"));
            // C: points at a folder that does not exist, so the picker's usual start drive fails.
            ctx.setDrive(u'C', QDir(ctx.root.path()).filePath(QStringLiteral("no-esta")));
        });
        // Start-up may already have reported something without C:, so the test counts from here
        // and expects one more message for the opening.
        const int before = p.ctx.dialogs.messages.size();
        frmarchivorep* picker = p.openPicker();
        QVERIFY(picker);
        // C: is reported as the drive-change rule says, and the picker opens on a drive that answers.
        QCOMPARE(p.ctx.dialogs.messages.size(), before + 1);
        QCOMPARE(p.ctx.dialogs.messages.last().title, QStringLiteral("La unidad: c: no esta lista"));
        QCOMPARE(picker->form()->Dir1->path(), QStringLiteral("D:\\"));
        QCOMPARE(picker->form()->Drive1->drive().toLower(), QStringLiteral("d:"));
        QCOMPARE(picker->form()->Text1->text(), QStringLiteral("D:\\"));
    }

    void pickerLooks()
    {
        Panel p;
        frmarchivorep* picker = p.openPicker();
        QVERIFY(QTest::qWaitForWindowExposed(picker));
        auto* f = picker->form();
        const Qt::WindowFlags flags = picker->windowFlags();
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // Window types share bits, so the type must be masked out and compared as a whole; testing
        // for the Tool bits alone could be misled. The two pixels allowed below absorb integer
        // rounding and frame widths when centring.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);  // no task-bar entry
        QCOMPARE(picker->minimumSize(), picker->maximumSize());
        const QRect screen = picker->screen()->availableGeometry();
        QVERIFY(std::abs(picker->frameGeometry().center().x() - screen.center().x()) <= 2);
        QCOMPARE(f->btnaceptar->toolTip(), QStringLiteral("Aceptar abrir el archivo sleccionado"));
        QCOMPARE(f->btncancelar->toolTip(), QStringLiteral("Cancelar sin abrir ningun archivo"));
        QVERIFY(f->btnaceptar->x() < f->btncancelar->x());
        QCOMPARE(f->File1->pattern(), QStringLiteral("*.wav;*.mp3;*.wma;*.mid"));
        // Every label shows whole.
        for (QLabel* label : picker->findChildren<QLabel*>()) {
            const QList<ClippedText> clipped = clippedText(label);
            QVERIFY2(clipped.isEmpty(), qPrintable(describe(clipped)));
        }
        // The label's shortcut letter moves the focus to its buddy, so the Alt+R check below
        // depends on this link. The box is read-only but can still take the focus.
        QCOMPARE(picker->findChild<QLabel*>(QStringLiteral("Label2"))->buddy(), f->Text1);
        // Alt+R goes to the path box.
        QTest::keyClick(picker, Qt::Key_R, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), f->Text1);
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QStringList>("files");
        using A = commandline::Request::Action;
        QTest::newRow("nothing") << QStringList() << int(A::Run) << QStringList();
        QTest::newRow("one file") << QStringList({u"tono.wav"_s}) << int(A::Run) << QStringList({u"tono.wav"_s});
        QTest::newRow("two files") << QStringList({u"a.mp3"_s, u"/tmp/b c.mid"_s}) << int(A::Run)
                                   << QStringList({u"a.mp3"_s, u"/tmp/b c.mid"_s});
        QTest::newRow("--help") << QStringList({u"--help"_s}) << int(A::Help) << QStringList();
        QTest::newRow("-h") << QStringList({u"-h"_s}) << int(A::Help) << QStringList();
        QTest::newRow("--version") << QStringList({u"--version"_s}) << int(A::Version) << QStringList();
        // An error leaves the file list empty. The test compares the message with a fixed text
        // naming "bogus", so another error row with a different option would need its own expected
        // text.
        QTest::newRow("unknown option") << QStringList({u"--bogus"_s}) << int(A::Error) << QStringList();
        // After "--" a leading dash no longer marks an option, so the argument is taken as a file.
        QTest::newRow("a file after --") << QStringList({u"--"_s, u"-raro.wav"_s}) << int(A::Run)
                                         << QStringList({u"-raro.wav"_s});
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QStringList, files);
        // The parser expects the program name first, as in a real argument list, and does not
        // return it among the files.
        const commandline::Request r = commandline::parse(QStringList({u"travolen"_s}) + arguments);
        QCOMPARE(int(r.action), action);
        QCOMPARE(r.files, files);
        if (r.action == commandline::Request::Action::Error)
            QCOMPARE(r.error, QString::fromUtf8("Opción desconocida: bogus"));
    }

    void commandLineFilePlaysOnceTheMainWindowShows()
    {
        // A bare TestContext is used in place of Panel because the test has to act while the
        // splash is still showing.
        TestContext ctx;
        ctx.touch(QStringLiteral("D:\\sonidos\\tono.wav"));
        const QString saved = QDir::currentPath();
        // The bare name tono.wav must be resolved against this folder. The current folder is
        // restored before the splash ends, so the path has to be made absolute when playWhenShown
        // is called, not when playing starts.
        QDir::setCurrent(ctx.native(QStringLiteral("D:\\sonidos")));
        frminicio* splash = ctx.windows->show<frminicio>();
        commandline::playWhenShown(ctx.windows->find<fmrencode>(), QStringLiteral("tono.wav"));
        QDir::setCurrent(saved);
        QVERIFY(ctx.player->calls.isEmpty());  // not while the splash shows
        endSplash(ctx, splash);
        QVERIFY(ctx.windows->find<fmrencode>()->isVisible());
        // The calls may arrive through the event loop after the window shows, so the check retries
        // for a while. A command-line file gets setFileName and then play.
        QTRY_COMPARE(ctx.player->calls, QStringList({u"setFileName D:\\sonidos\\tono.wav"_s, u"play"_s}));
        QVERIFY(ctx.dialogs.messages.isEmpty());
    }

    // Files a later start of the program hands over (absolute paths, the first one played).
    void handedOverFilesPlayInTheRunningWindow()
    {
        TestContext ctx;
        ctx.touch(QStringLiteral("D:\\sonidos\\tono.wav"));
        ctx.touch(QStringLiteral("D:\\sonidos\\otro tono.wav"));
        // Files are handed over as real paths on disk, while the player must receive the drive
        // form, here D:\sonidos\tono.wav.
        const QString tono = ctx.native(QStringLiteral("D:\\sonidos\\tono.wav"));
        const QString otro = ctx.native(QStringLiteral("D:\\sonidos\\otro tono.wav"));
        frminicio* splash = ctx.windows->show<frminicio>();
        fmrencode* main = ctx.windows->find<fmrencode>();
        // During the splash it waits for the main window, like the program's own file.
        commandline::handOver(main, {otro, tono});
        QVERIFY(ctx.player->calls.isEmpty());
        endSplash(ctx, splash);
        QTRY_COMPARE(ctx.player->calls, QStringList({u"setFileName D:\\sonidos\\otro tono.wav"_s, u"play"_s}));

        // Emptying the log lets the later comparisons count from zero: the next hand-over adds two
        // calls, and the size must then stay at 2.
        ctx.player->calls.clear();
        commandline::handOver(main, {tono});
        // No retry here: with the main window already showing, the file is played before handOver
        // returns.
        QCOMPARE(ctx.player->calls, QStringList({u"setFileName D:\\sonidos\\tono.wav"_s, u"play"_s}));
        commandline::handOver(main, {});  // only brings the window forward
        QCOMPARE(ctx.player->calls.size(), 2);
        // A batch locks the player panel: the window comes forward with the beep, nothing plays.
        main->bloquear();
        commandline::handOver(main, {otro});
        QCOMPARE(ctx.player->calls.size(), 2);
        // The counter covers the whole test, so a total of one also shows that the earlier
        // hand-overs made no beep.
        QCOMPARE(ctx.dialogs.beeps, 1);
        QVERIFY(!commandline::playerUsable(main));
        main->desbloquear();
        // Unlocking makes the panel usable again, but the file refused during the batch was not
        // kept for later by the calls checked above.
        QVERIFY(commandline::playerUsable(main));
        QVERIFY(ctx.dialogs.messages.isEmpty());
    }
};

// Supplies main() with the application object the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestPlayerPanel)
#include "tst_playerpanel.moc"
