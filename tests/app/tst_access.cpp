/*
 * Checks that the program's windows can be used without a mouse or a view of the screen: names and
 * roles for screen readers, tab order, keys, spoken values and the contrast of pictures. Each test
 * builds its own TestContext, opens a window through openWindow() or ctx.windows, and then sends
 * keys or reads the accessible interface as an assistive tool would. Most windows are opened over
 * a main window that busyMainWindow() has filled, so its counts and progress values are the ones
 * the tests expect. Key tests wait for the window to be active before they rely on the focus.
 */
#include "accesscheck.h"
#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "fakes/fakes.h"
#include "fakes/openwindow.h"
#include "platform/filelist.h"
#include "platform/flatbutton.h"
#include "player/frmrepconfig.h"
#include "player/playercontrols.h"
#include "ui_fmrencode.h"
#include "ui_frmrepconfig.h"
#include "viewrows.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// A player with on-screen controls of its own, built after the main window's form as the real one is.
class PlayerWithControls : public FakeMediaPlayer {
public:
    explicit PlayerWithControls(QWidget* parent)
        : FakeMediaPlayer(parent)
        , m_controls(new QWidget)
    {
        auto* layout = new QHBoxLayout(m_controls);
        auto* play = new QPushButton(QStringLiteral("Reproducir"), m_controls);
        play->setObjectName(QStringLiteral("reproducir"));
        // Neither object name is in the tab test's reading list, so that test must climb from
        // these two controls to the MediaPlayer1 group. The slider has no text of its own and
        // needs an accessible name; the button has its caption.
        auto* position = new QSlider(Qt::Horizontal, m_controls);
        position->setObjectName(QStringLiteral("posicion"));
        position->setAccessibleName(QStringLiteral("Posición"));
        layout->addWidget(play);
        layout->addWidget(position);
    }
    QWidget* controls() override { return m_controls; }

private:
    QWidget* m_controls;
};

// The player's real on-screen controls, with no pipeline behind them.
class PlayerWithRealControls : public FakeMediaPlayer {
public:
    // With a null player the controls' refresh() finds no media, so play, stop and the slider
    // start disabled at 0:00.
    explicit PlayerWithRealControls(QWidget* parent)
        : FakeMediaPlayer(parent)
        , m_controls(new PlayerControls(nullptr))
    {}
    QWidget* controls() override { return m_controls; }

private:
    QWidget* m_controls;
};

// The main window with something in every list, so the lists have entries to announce.
fmrencode* busyMainWindow(TestContext& ctx)
{
    // Two files on the fake drive, selected and transferred, give List1 exactly two rows. Tests
    // compare that count, both names and the progress of 12 out of 40, so a change here has to be
    // carried over to them.
    ctx.touch(QStringLiteral("C:\\canto.wav"));
    ctx.touch(QStringLiteral("C:\\coro.wav"));
    fmrencode* main = ctx.windows->show<fmrencode>();
    main->form()->File1->selectAll();
    QTest::mouseClick(main->form()->cmspasarlista, Qt::LeftButton);
    main->form()->ProgressBar1->setMaximum(40);
    main->form()->ProgressBar1->setValue(12);
    return main;
}

// Opens a window by its form name and returns it. MediaPlayer1 is no window of its own: it stands
// for the main window fitted with the player's real controls, and the main window is what comes
// back.
QWidget* openWindow(TestContext& ctx, const QString& name)
{
    if (name == QLatin1String("frminicio"))
        return ctx.windows->show<frminicio>();
    if (name == QLatin1String("MediaPlayer1")) {
        // Has to be set before the main window is shown, since the player is made along with it.
        // The lambda also stores the player in ctx.player, through which tests reach the controls
        // later.
        ctx.context.makePlayer = [&ctx](QWidget* parent) {
            ctx.player = new PlayerWithRealControls(parent);
            return ctx.player;
        };
        return busyMainWindow(ctx);
    }
    // The picker's start folder, with something to pick.
    ctx.touch(QStringLiteral("C:\\WINDOWS\\MEDIA\\tono.wav"));
    ctx.touch(QStringLiteral("C:\\WINDOWS\\MEDIA\\fanfarria.mid"));
    // The remaining windows are opened with a filled main window already there.
    busyMainWindow(ctx);
    return openByName(ctx, name);
}

QString names(const QList<QWidget*>& widgets)
{
    QStringList out;
    // A widget without an object name is listed by its class, so a failure message still points at
    // something.
    for (const QWidget* w : widgets)
        out << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    return out.join(QStringLiteral(", "));
}

// WCAG's relative luminance and contrast ratio: 1 for the same colour, 21 for black on white.
double luminance(QColor c)
{
    // Undoes the sRGB curve for one channel from 0 to 1; very dark values lie on its straight
    // part. The three weights below add up to 1, so white comes out as 1.
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(QColor a, QColor b)
{
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter, and the 0.05
    // keeps black from dividing by zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast any pixel of the area makes with the area's corner, where only background shows.
double strongestContrast(const QImage& image, QRect area)
{
    // One pixel in from the corner; the area has to leave that spot free of the picture, or the
    // result is measured against the wrong colour.
    const QColor background = image.pixelColor(area.topLeft() + QPoint(1, 1));
    double best = 1.0;
    // QRect's bottom() and right() are the last row and column inside the area, hence <=. The area
    // is in image pixels, not in widget coordinates.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, contrast(image.pixelColor(x, y), background));
    return best;
}

QPalette darkPalette()
{
    QPalette p;
    const QColor grey(0x35, 0x35, 0x35);
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::Base})
        p.setColor(role, grey);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        p.setColor(role, Qt::white);
    // setColor() without a group fills every group, the disabled one included, so the disabled
    // greys must be set after the white. White on 0x35 makes about 12:1, the disabled 0x9a about
    // 4.4:1.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        p.setColor(QPalette::Disabled, role, QColor(0x9a, 0x9a, 0x9a));
    return p;
}

}  // namespace

class TestAccess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { travolenInitResources(); }

    void everyControlHasANameAndTheRightRole_data()
    {
        QTest::addColumn<QString>("window");
        // Each name becomes a row of its own, so one window with a problem does not hide the
        // others.
        for (const char* window : {"frminicio", "fmrencode", "MediaPlayer1", "frmcompterm", "frmseldir", "frmnomdir",
                                   "frmerrorc", "frmarchivorep", "frmayudarepaudio", "frmrepconfig", "acerca", "Form1"})
            QTest::newRow(window) << QString::fromLatin1(window);
    }
    void everyControlHasANameAndTheRightRole()
    {
        QFETCH(QString, window);
        TestContext ctx;
        QWidget* shown = openWindow(ctx, window);
        QVERIFY(shown);
        const QStringList problems = accesscheck::problems(shown);
        // All problems of a window are joined into the message, so one run shows the full list and
        // not just the first.
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // Where a picture button's words are not on screen, a screen reader still gets correct Spanish saying
    // what the button does; the tooltip keeps its own wording.
    void pictureButtons_readCorrectSpanish_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        // Only this button has a description besides its name. In the other rows the empty string
        // is itself a demand: nothing may be read out after the name.
        QTest::newRow("transfer") << "fmrencode"
                                  << "cmspasarlista"
                                  << QString::fromUtf8("Pasar los archivos seleccionados a la lista de compresión")
                                  << QStringLiteral("Flecha azul hacia la derecha");
        QTest::newRow("player help") << "fmrencode"
                                     << "cmdrepayuda"
                                     << QString::fromUtf8("Libro: ayuda sobre cómo usar el reproductor") << QString();
        QTest::newRow("open the file") << "frmarchivorep"
                                       << "btnaceptar" << QStringLiteral("Abrir el archivo seleccionado") << QString();
        QTest::newRow("open nothing") << "frmarchivorep"
                                      << "btncancelar" << QString::fromUtf8("Cancelar sin abrir ningún archivo")
                                      << QString();
        QTest::newRow("batch done") << "frmcompterm"
                                    << "cmdaceptar"
                                    << QString::fromUtf8("Aceptar: presione este botón para volver a TRAVOLEN")
                                    << QString();
    }
    void pictureButtons_readCorrectSpanish()
    {
        QFETCH(QString, window);
        QFETCH(QString, button);
        QFETCH(QString, name);
        QFETCH(QString, description);
        TestContext ctx;
        QWidget* shown = openWindow(ctx, window);
        QVERIFY(shown);
        auto* b = shown->findChild<FlatButton*>(button);
        QVERIFY(b);
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(b);
        QCOMPARE(read->text(QAccessible::Name), name);
        QCOMPARE(read->text(QAccessible::Description), description);
        // Together with the rows that expect no description, this shows that a tooltip exists and
        // yet is not read out as the description.
        QVERIFY(!b->toolTip().isEmpty());
    }

    void mainWindow_listsAnnounceTheirEntries()
    {
        TestContext ctx;
        fmrencode* main = busyMainWindow(ctx);
        QAccessibleInterface* queue = QAccessible::queryAccessibleInterface(main->form()->List1);
        QCOMPARE(queue->text(QAccessible::Name), QStringLiteral("Archivos a comprimir"));
        // The two files from busyMainWindow(), in the order File1 listed them. Each entry's name
        // is the file name alone, without its folder.
        QCOMPARE(queue->childCount(), 2);
        QCOMPARE(queue->child(0)->role(), QAccessible::ListItem);
        QCOMPARE(queue->child(0)->text(QAccessible::Name), QStringLiteral("canto.wav"));
        QCOMPARE(queue->child(1)->text(QAccessible::Name), QStringLiteral("coro.wav"));
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(main->form()->ProgressBar1);
        // The value interface gives the bar's raw value, 12 of 40; the spoken percentage is a
        // separate text, checked in positionAndProgress_speakTheirValues().
        QCOMPARE(bar->valueInterface()->currentValue().toInt(), 12);
    }

    void mainWindow_tabReachesEveryControlInReadingOrder()
    {
        TestContext ctx;
        ctx.context.makePlayer = [&ctx](QWidget* parent) {
            ctx.player = new PlayerWithControls(parent);
            return ctx.player;
        };
        fmrencode* main = ctx.windows->show<fmrencode>();
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
        // The first control of the tab order takes the focus when the window opens.
        QTRY_COMPARE(QApplication::focusWidget(), main->form()->Drive1);

        // Frames left to right and top to bottom, and inside each frame the way its labels read. The
        // player's own controls, whatever they are, come as one group where the player sits.
        const QStringList reading = {
            QStringLiteral("Drive1"),        QStringLiteral("Dir1"),           QStringLiteral("File1"),
            QStringLiteral("cmspasarlista"), QStringLiteral("cmsborrarlista"), QStringLiteral("btnborrartodo"),
            QStringLiteral("List1"),         QStringLiteral("cmbbitrate"),     QStringLiteral("cmbderechos"),
            QStringLiteral("cmbmodo"),       QStringLiteral("cmboriginal"),    QStringLiteral("chkdirectorio"),
            QStringLiteral("btnseldir"),     QStringLiteral("Text1"),          QStringLiteral("cmdencode"),
            QStringLiteral("cmdstop"),       QStringLiteral("cmdrepayuda"),    QStringLiteral("cmdrepconfiguracion"),
            QStringLiteral("cmdrepopen"),    QStringLiteral("MediaPlayer1"),   QStringLiteral("lstrutacompleta"),
        };
        const QList<QWidget*> chain = accesscheck::tabChain(main);
        QStringList reached;
        for (QWidget* w : chain) {
            // Climbs from the focused widget to the nearest ancestor named in the reading list, so
            // an inner part of a control counts as that control. Reaching the top without a match
            // means a stop that nobody listed, and the test fails with its name.
            QWidget* slot = w;
            while (slot && !reading.contains(slot->objectName()))
                slot = slot->parentWidget();
            QVERIFY2(slot, qPrintable(QStringLiteral("unexpected stop: ") + names({w})));
            // Only neighbouring stops of the same group are merged. If Tab left a group and came
            // back later, its name would appear twice and the comparison below would fail.
            if (reached.isEmpty() || reached.last() != slot->objectName())
                reached << slot->objectName();
        }
        QCOMPARE(reached, reading);

        const QList<QWidget*> stops = accesscheck::tabStops(main);
        QList<QWidget*> missed;
        for (QWidget* w : stops) {
            if (!chain.contains(w))
                missed << w;
        }
        QVERIFY2(missed.isEmpty(), qPrintable(QStringLiteral("never reached: ") + names(missed)));
    }

    void secondaryWindows_openOnTheirFirstControlAndTabInOrder_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("frmseldir") << "frmseldir"
                                   << QStringList{u"Drive1"_s, u"Dir1"_s, u"cmddirnuevo"_s, u"cmdcancelar"_s,
                                                  u"cmdaceptar"_s};
        // Here the buttons come before the text field, and the row holds the window to that order.
        QTest::newRow("frmnomdir") << "frmnomdir" << QStringList{u"cmdaceptar"_s, u"cmdcancelar"_s, u"Text1"_s};
        QTest::newRow("frmerrorc") << "frmerrorc" << QStringList{u"Command1"_s};
        QTest::newRow("frmcompterm") << "frmcompterm" << QStringList{u"cmdaceptar"_s};
        QTest::newRow("frmarchivorep") << "frmarchivorep"
                                       << QStringList{u"Drive1"_s, u"Dir1"_s,       u"File1"_s,
                                                      u"Text1"_s,  u"btnaceptar"_s, u"btncancelar"_s};
        QTest::newRow("frmayudarepaudio") << "frmayudarepaudio" << QStringList{u"btnaceptar"_s};
        // The two options are one stop, the arrow keys move between them; pause and stop are off until
        // something plays. The buttons at the bottom read left to right, the test frame last.
        QTest::newRow("frmrepconfig") << "frmrepconfig" << QStringList{u"Option1"_s,     u"Text1"_s,    u"Check1"_s,
                                                                       u"Slider1"_s,     u"Slider2"_s,  u"btnaceptar"_s,
                                                                       u"btncancelar"_s, u"btnplay2"_s, u"btnmute2"_s};
        QTest::newRow("acerca") << "acerca" << QStringList{u"btnderechos"_s, u"btnaceptar"_s, u"btnsistema"_s};
        QTest::newRow("Form1") << "Form1" << QStringList{u"Text1"_s, u"Command1"_s, u"Command2"_s};
    }
    void secondaryWindows_openOnTheirFirstControlAndTabInOrder()
    {
        QFETCH(QString, window);
        QFETCH(QStringList, order);
        TestContext ctx;
        QWidget* shown = openWindow(ctx, window);
        QVERIFY(shown);
        shown->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shown));
        QStringList reached;
        for (QWidget* w : accesscheck::tabChain(shown))
            reached << w->objectName();
        // Compares the whole sequence, so an extra, missing or swapped stop fails. Joined into one
        // string, both orders appear complete in the failure message.
        QCOMPARE(reached.join(QStringLiteral(", ")), order.join(QStringLiteral(", ")));
    }

    void secondaryWindows_pictureButtonsWorkFromTheKeyboard_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        // Each of these buttons closes its window. Two keys for four windows make eight rows.
        const QList<std::pair<const char*, const char*>> closers{{"frmarchivorep", "btncancelar"},
                                                                 {"frmayudarepaudio", "btnaceptar"},
                                                                 {"frmrepconfig", "btncancelar"},
                                                                 {"acerca", "btnaceptar"}};
        for (const auto& [window, button] : closers) {
            QTest::addRow("%s Space", window) << window << button << int(Qt::Key_Space);
            QTest::addRow("%s Enter", window) << window << button << int(Qt::Key_Return);
        }
    }
    // Dialogs keep Enter for a default button of their own; a picture button with the focus gets it first.
    void secondaryWindows_pictureButtonsWorkFromTheKeyboard()
    {
        QFETCH(QString, window);
        QFETCH(QString, button);
        QFETCH(int, key);
        TestContext ctx;
        // A QPointer, because the window is expected to be deleted by the key press and the test
        // has to notice that without touching freed memory.
        QPointer<QWidget> shown = openWindow(ctx, window);
        QVERIFY(shown);
        shown->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shown));
        auto* target = shown->findChild<FlatButton*>(button);
        QVERIFY(target);
        // Walks to the button with real Tab presses instead of setFocus(), so the test also proves
        // that the keyboard gets there. The check inside ends the loop when Tab leaves the focus
        // where it was.
        while (QApplication::focusWidget() != target) {
            QWidget* before = QApplication::focusWidget();
            QTest::keyClick(before, Qt::Key_Tab);
            QVERIFY2(QApplication::focusWidget() != before, "Tab does not move");
        }
        QTest::keyClick(target, Qt::Key(key));
        // Waits, since the deletion may come only with a later turn of the event loop. target is a
        // plain pointer into the window and must not be used after the key press.
        QTRY_VERIFY(shown.isNull());
    }

    void configWindow_optionsAndSlidersFollowTheArrowKeys_data()
    {
        QTest::addColumn<QString>("slider");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("spoken");
        // Nothing stored: volume at "Max" (9000), balance centred (0).
        QTest::newRow("volume Left") << "Slider1" << QList<int>{Qt::Key_Left} << 8990 << u"-0,1 dB"_s;
        // Down lowers the level just as Left does, by 10. The spoken level is the value less 9000
        // in hundredths of a decibel: 8990 is -10, or -0,1 dB.
        QTest::newRow("volume Down") << "Slider1" << QList<int>{Qt::Key_Down} << 8990 << u"-0,1 dB"_s;
        QTest::newRow("volume PageDown") << "Slider1" << QList<int>{Qt::Key_PageDown} << 8750 << u"-2,5 dB"_s;
        // Home goes to 0, the lowest level, and Right then adds one step: 10 - 9000 = -8990,
        // spoken as -89,9 dB.
        QTest::newRow("volume Home, Right")
            << "Slider1" << QList<int>{Qt::Key_Home, Qt::Key_Right} << 10 << u"-89,9 dB"_s;
        // At the top a further step changes nothing, neither the value nor the spoken level.
        QTest::newRow("volume Right at Max") << "Slider1" << QList<int>{Qt::Key_Right} << 9000 << u"0 dB"_s;
        // The shares match playerrules::balanceText(): at 100 the left gain is about 0.891 against
        // 1.0 on the right, which makes 47 and 53.
        QTest::newRow("balance Right") << "Slider2" << QList<int>{Qt::Key_Right} << 100
                                       << u"47 % izquierda, 53 % derecha"_s;
        QTest::newRow("balance Left") << "Slider2" << QList<int>{Qt::Key_Left} << -100
                                      << u"53 % izquierda, 47 % derecha"_s;
        QTest::newRow("balance Up") << "Slider2" << QList<int>{Qt::Key_Up} << 100 << u"47 % izquierda, 53 % derecha"_s;
        // A page is 964, a tenth of the range to one side. The left gain falls to about 0.33, and
        // 0.33 / 1.33 rounds to 25 %.
        QTest::newRow("balance PageUp") << "Slider2" << QList<int>{Qt::Key_PageUp} << 964
                                        << u"25 % izquierda, 75 % derecha"_s;
        QTest::newRow("balance PageDown")
            << "Slider2" << QList<int>{Qt::Key_PageDown} << -964 << u"75 % izquierda, 25 % derecha"_s;
        // At full balance the other channel still has a gain of about 0.000015, which rounds to 0
        // %.
        QTest::newRow("balance End") << "Slider2" << QList<int>{Qt::Key_End} << 9640
                                     << u"0 % izquierda, 100 % derecha"_s;
        QTest::newRow("balance Home") << "Slider2" << QList<int>{Qt::Key_Home} << -9640
                                      << u"100 % izquierda, 0 % derecha"_s;
    }
    void configWindow_optionsAndSlidersFollowTheArrowKeys()
    {
        QFETCH(QString, slider);
        QFETCH(QList<int>, keys);
        QFETCH(int, expected);
        TestContext ctx;
        // The cast relies on the fixed name passed to openWindow(); form() is then used to reach
        // the window's controls.
        auto* window = static_cast<frmrepconfig*>(openWindow(ctx, QStringLiteral("frmrepconfig")));
        QVERIFY(window);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        Ui::frmrepconfig* f = window->form();

        // The options are one tab stop: Space chooses the one with the focus, the arrows move and choose.
        QTRY_COMPARE(QApplication::focusWidget(), f->Option1);
        // Option2 is the one chosen when nothing is stored, while the focus opens on Option1.
        // Focus alone must not change the choice, so this is checked before any key is sent.
        QVERIFY(f->Option2->isChecked());
        QTest::keyClick(f->Option1, Qt::Key_Space);
        QVERIFY(f->Option1->isChecked() && !f->Option2->isChecked());
        QTest::keyClick(f->Option1, Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), f->Option2);
        QVERIFY(f->Option2->isChecked() && !f->Option1->isChecked());
        QTest::keyClick(f->Option2, Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), f->Option1);
        QVERIFY(f->Option1->isChecked() && !f->Option2->isChecked());

        // Found by object name because the row picks the slider. The focus starts from Option1,
        // and Tab has to carry it on to the slider.
        auto* target = window->findChild<QSlider*>(slider);
        QVERIFY(target);
        while (QApplication::focusWidget() != target) {
            QWidget* before = QApplication::focusWidget();
            QTest::keyClick(before, Qt::Key_Tab);
            QVERIFY2(QApplication::focusWidget() != before, "Tab does not move");
        }
        // The keys are sent in order, each starting from the value the one before it left.
        for (int key : keys)
            QTest::keyClick(target, Qt::Key(key));
        QCOMPARE(target->value(), expected);
        // A screen reader speaks the value as a level or a share of each side, not as the slider's number.
        QFETCH(QString, spoken);
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(target);
        QVERIFY(access);
        QCOMPARE(access->text(QAccessible::Value), spoken);
        QVERIFY(access->valueInterface());
        // The spoken text does not replace the number: assistive tools that read the value
        // interface still get the slider's own value.
        QCOMPARE(access->valueInterface()->currentValue().toInt(), expected);

        // Accepting from the keyboard hands the slider's value on to the player.
        while (QApplication::focusWidget() != f->btnaceptar)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(f->btnaceptar, Qt::Key_Space);
        // The volume slider runs from 0 to 9000 and the player takes hundredths of a decibel up to
        // 0, so 8990 has to arrive as setVolume -10. The balance is handed on unchanged. The fake
        // player logs its calls as text, and other calls may stand beside this one.
        const QString call = slider == QLatin1String("Slider1") ? QStringLiteral("setVolume %1").arg(expected - 9000)
                                                                : QStringLiteral("setBalance %1").arg(expected);
        QVERIFY2(ctx.player->calls.contains(call), qPrintable(ctx.player->calls.join(u'|')));
    }

    // The position and the batch's progress are spoken as a person reads them, not in milliseconds or ticks.
    void positionAndProgress_speakTheirValues()
    {
        TestContext ctx;
        // Opens the main window with the real controls; it also fills ctx.player, which is needed
        // further down.
        openWindow(ctx, QStringLiteral("MediaPlayer1"));
        auto* main = ctx.windows->find<fmrencode>();
        QVERIFY(main);
        QAccessibleInterface* progress = QAccessible::queryAccessibleInterface(main->form()->ProgressBar1);
        QVERIFY(progress);
        QCOMPARE(progress->text(QAccessible::Value), u"30 %"_s);  // 12 of 40
        main->form()->ProgressBar1->setValue(40);
        QCOMPARE(progress->text(QAccessible::Value), u"100 %"_s);

        auto* position = ctx.player->controls()->findChild<QSlider*>(u"sldposicion"_s);
        QVERIFY(position);
        {
            // As the player sets it while a 12 s file plays; with no player behind them the controls
            // would otherwise put the slider back at once.
            const QSignalBlocker quiet(position);
            // The range has to be set before the value: without a player the slider stands at 0 to
            // 0, and setValue() would cut 6400 down to 0.
            position->setRange(0, 12000);
            position->setValue(6400);
        }
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(position);
        QVERIFY(access);
        // The text is made from the slider's value and its maximum: 6400 ms drops to 6 s, 12000 ms
        // is 12 s.
        QCOMPARE(access->text(QAccessible::Value), u"0:06 de 0:12"_s);
        QCOMPARE(access->role(), QAccessible::Slider);
    }

    // The pictures drawn in one colour (the remove-all cross, the player's buttons while they are off)
    // take the palette's text colours, so they read on a light desktop and on a dark one.
    void pictures_readOnLightAndDarkPalettes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void pictures_readOnLightAndDarkPalettes()
    {
        QFETCH(bool, dark);
        // Kept so the palette can be put back: it belongs to the whole application, and a dark one
        // left behind would reach the tests that follow.
        const QPalette before = QApplication::palette();
        if (dark)
            QApplication::setPalette(darkPalette());
        // The guard also runs when a failed check leaves the function early. It is declared before
        // the windows, so they are destroyed first and the palette is restored after them.
        const auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
        TestContext ctx;
        fmrencode* main = ctx.windows->show<fmrencode>();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QWidget* cross = main->form()->btnborrartodo;
        const QImage window = main->grab().toImage();
        // The grabbed image is in device pixels and the widget's geometry is not. At a ratio of 2,
        // a button at (100, 50) of 20 x 20 is looked for at (200, 100) with 40 x 40.
        const QRect crossArea(cross->mapTo(main, QPoint(0, 0)) * window.devicePixelRatio(),
                              cross->size() * window.devicePixelRatio());
        // Dark and light palettes share this fixed limit of 3:1; the disabled pictures further
        // down are measured against the palette instead.
        QVERIFY2(strongestContrast(window, crossArea) >= 3.0,
                 qPrintable(u"cross: %1"_s.arg(strongestContrast(window, crossArea))));

        PlayerControls controls(nullptr);  // no player: play and stop are off
        controls.show();
        QVERIFY(QTest::qWaitForWindowExposed(&controls));
        QVERIFY(!controls.playPauseButton()->isEnabled() && !controls.stopButton()->isEnabled());
        const QImage panel = controls.grab().toImage();
        // Off, a picture stands out as much as the palette's own text for things that are off.
        const double offText = contrast(controls.palette().color(QPalette::Disabled, QPalette::ButtonText),
                                        controls.palette().color(QPalette::Button));
        // The casts give both buttons the common type QWidget*, which the braced list needs.
        for (QWidget* button :
             {static_cast<QWidget*>(controls.playPauseButton()), static_cast<QWidget*>(controls.stopButton())}) {
            // The buttons are direct children of the grabbed widget, so geometry() is already in
            // its coordinates and only the scaling is left to do.
            const QRect area(button->geometry().topLeft() * panel.devicePixelRatio(),
                             button->size() * panel.devicePixelRatio());
            // With the greys of darkPalette() the text makes about 4.4:1, so each picture has to
            // reach about 3.9:1.
            QVERIFY2(
                strongestContrast(panel, area) >= 0.9 * offText,
                qPrintable(
                    u"%1: %2 against %3"_s.arg(button->objectName()).arg(strongestContrast(panel, area)).arg(offText)));
        }
    }

    void mainWindow_frameAccessKeyTakesTheFocusIntoTheFrame()
    {
        TestContext ctx;
        fmrencode* main = ctx.windows->show<fmrencode>();
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
        // The window opens with the focus on Drive1. Moving it to cmdencode first makes the access
        // key, not the opening, decide where the focus ends up.
        main->form()->cmdencode->setFocus();
        // "&Selección de archivos a comprimir :" shows S as its access key.
        QTest::keyClick(main, Qt::Key_S, Qt::AltModifier);
        QVERIFY(main->form()->fra1->isAncestorOf(QApplication::focusWidget()));
    }

    void pictureButtons_workFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        // Qt has separate codes for the main Enter key (Key_Return) and the keypad's (Key_Enter),
        // so a button that handles only one of them fails a row here.
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }
    void pictureButtons_workFromTheKeyboard()
    {
        QFETCH(int, key);
        TestContext ctx;
        fmrencode* main = busyMainWindow(ctx);
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
        // Makes sure there is something to remove; with an empty list the last check would pass
        // even if the key did nothing.
        QCOMPARE(rowCount(main->form()->List1), 2);
        // The focus is set directly here, as the path to the button by Tab has its own test; only
        // the key's effect on the focused button counts.
        main->form()->btnborrartodo->setFocus();
        QTest::keyClick(main->form()->btnborrartodo, Qt::Key(key));
        QCOMPARE(rowCount(main->form()->List1), 0);
    }
};

QTEST_MAIN(TestAccess)
#include "tst_access.moc"
