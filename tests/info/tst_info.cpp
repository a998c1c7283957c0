/*
 * Tests the about window, the credits window it opens, the system texts and the access codes. A
 * window test builds an About, whose context carries the fakes, acts on the window with simulated
 * mouse and keys, and reads the result from the controls, from what the fakes recorded, or by
 * asking ctx.windows again. The sistema, releaseNumbers and clave tests work without a window.
 * What arrives through the event loop is waited for with the QTRY macros, the rest is checked at
 * once. Slots ending in _data supply the rows for the slot of the same name.
 */
#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "fakes/fakes.h"
#include "info/Form1.h"
#include "info/accesscode.h"
#include "info/acerca.h"
#include "info/systemtext.h"
#include "platform/flatbutton.h"
#include "platform/settingsstore.h"
#include "ui_Form1.h"
#include "ui_acerca.h"
#include "ui_fmrencode.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

// opens() accepts both codes as long as the settings hold no entry in their place. This one
// belongs to entry 1, Clave1 in the ini file, so a test that fills entry 1 shuts it and leaves the
// other working.
const QString Code1 = QStringLiteral("mirlobajonieve4u");
const QString Code2 = QStringLiteral("pemu");

// The about window opened on its own, as the menu would open it.
struct About {
    // Built before the constructor's body runs, which already needs ctx.windows.
    TestContext ctx;
    acerca* window = nullptr;
    // Waits until the window is on screen, because the tests send it mouse events and ask for its
    // geometry right afterwards.
    About()
    {
        window = ctx.windows->show<acerca>();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    Ui::acerca* ui() const { return window->form(); }
    // Asks anew at each call, so null means that no credits window is open now. Tests use this
    // both to wait for the closing and to see whether an open window is still the same one.
    Form1* credits() const { return ctx.windows->find<Form1>(); }
    // A spot of the window's surface that no control covers.
    static QPoint bareSurface() { return QPoint(5, 440); }
    // Goes the user's way, by a double-click on the bare surface. The result is null if no credits
    // window came up, which is why callers check it first. A window that is there but not exposed
    // in time gives only a warning and is still returned.
    Form1* openCredits() const
    {
        QTest::mouseDClick(window, Qt::LeftButton, {}, bareSurface());
        Form1* f = credits();
        if (f && !QTest::qWaitForWindowExposed(f))
            qWarning("the credits window did not come on screen");
        return f;
    }
};

// The credits window's outer height in twips, as the window itself knows its frame.
int outerTwips(const QWidget* w)
{
    // There are 15 twips to a pixel at 96 pixels per inch (1440 / 96). frameGeometry() counts the
    // title bar and borders, so an inner height of 70 with 30 of frame gives 100 * 15 = 1500.
    return w->frameGeometry().height() * 15;
}

// Tells whether a text, which need not be the label's current one, fits the label in the label's
// own font. The width is that of the text laid out freely, while the height is that of one line,
// so it suits labels of a single line.
bool showsWhole(const QLabel* label, const QString& text)
{
    const QFontMetrics metrics(label->font());
    // The rectangle is far larger than the texts, and the alignment flags ask for no word wrap, so
    // the result is the natural width and not one cut to the label.
    const QRect needed = metrics.boundingRect(QRect(QPoint(0, 0), QSize(10000, 10000)), label->alignment(), text);
    // contentsRect() leaves out the label's frame and margins, which the text cannot use. Text 120
    // pixels wide in contents of 100 does not fit, even if the label itself is 124 wide.
    const bool fits = needed.width() <= label->contentsRect().width() && metrics.height() <= label->contentsRect().height();
    if (!fits)
        qWarning("%s needs %dx%dpx for %s", qPrintable(label->objectName()), needed.width(), metrics.height(),
                 qPrintable(text));
    return fits;
}

}  // namespace

// Qt Test runs initTestCase() once, ahead of the tests. Pictures and the dialog font must be there
// before a window is built, since the tests compare sizes and measure texts with that font.
class TestInfo : public QObject {
    Q_OBJECT
private slots:
    // The program's pictures and its dialog font, as at start-up.
    void initTestCase() { travolenInitResources(); }

    // ---- The system text rule ----

    void systemTexts_data()
    {
        QTest::addColumn<int>("platform");
        QTest::addColumn<float>("version");
        QTest::addColumn<int>("build");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("label1");
        QTest::addColumn<QString>("label2");
        // Shared start of the second label. The rows add the build to it, "Indefinido", or
        // nothing.
        const QString year = QStringLiteral("Sistema Operativo Fabricado En El Año De: ");
        QTest::newRow("95/98, 4, 950") << 1 << 4.0f << 950 << "en_US" << "Sistema:Windows 95 ó 98, ver.4" << year + "950";
        // The version is a float, and 4.1 has no exact float value. The text must still read 4.1,
        // without the digits of the rounding error.
        QTest::newRow("95/98, 4.1, point") << 1 << 4.1f << 2222 << "en_US" << "Sistema:Windows 95 ó 98, ver.4.1"
                                           << year + "2222";
        // Same numbers as the row before; the locale alone turns the point into a comma.
        QTest::newRow("95/98, 4.1, comma") << 1 << 4.1f << 2222 << "es_ES" << "Sistema:Windows 95 ó 98, ver.4,1"
                                           << year + "2222";
        QTest::newRow("NT, 4, 1381") << 2 << 4.0f << 1381 << "en_US" << "Sistema:Windows NT, ver.4" << year + "1381";
        // The German locale would group thousands as 19.045, but the build must come out without a
        // separator. The version 10.0 shows as 10, so no comma appears either.
        QTest::newRow("NT, 10, 19045, comma") << 2 << 10.0f << 19045 << "de_DE" << "Sistema:Windows NT, ver.10"
                                              << year + "19045";
        // A negative build is neither refused nor clamped; it appears with its sign.
        QTest::newRow("NT, 6.1, negative build") << 2 << 6.1f << -3 << "en_US" << "Sistema:Windows NT, ver.6.1"
                                                 << year + "-3";
        QTest::newRow("undefined") << 0 << 4.0f << 950 << "en_US" << "Sistema:Indefinido" << year + "Indefinido";
        // Codes outside the known three leave both labels at their fixed beginnings, which sets
        // them apart from code 0 with its "Indefinido". Version and build are given here but must
        // not show.
        QTest::newRow("code 3") << 3 << 4.0f << 950 << "en_US" << "Sistema:" << year;
        QTest::newRow("code -1") << -1 << 4.0f << 950 << "es_ES" << "Sistema:" << year;
    }
    void systemTexts()
    {
        QFETCH(int, platform);
        QFETCH(float, version);
        QFETCH(int, build);
        QFETCH(QString, locale);
        QFETCH(QString, label1);
        QFETCH(QString, label2);
        // The column is an int because the rows are plain int literals; the cast narrows it to the
        // platform code's type. The codes used, from -1 to 3, fit.
        const SystemTexts texts = sistema::texts(qint16(platform), version, build, QLocale(locale));
        QCOMPARE(texts.label1, label1);
        QCOMPARE(texts.label2, label2);
        // The heading does not depend on the platform, so it is no column of the table: it holds
        // for the unknown codes as well.
        QCOMPARE(texts.label7, QStringLiteral("Su Sistema Es:"));
    }

    // Only a family that names a version reads it, then the build; every other code is one read.
    void systemReads_data()
    {
        QTest::addColumn<int>("platform");
        QTest::addColumn<QStringList>("reads");
        QTest::newRow("95/98") << 1 << QStringList{"platform", "version", "build"};
        QTest::newRow("NT") << 2 << QStringList{"platform", "version", "build"};
        QTest::newRow("undefined") << 0 << QStringList{"platform"};
        QTest::newRow("code 3") << 3 << QStringList{"platform"};
    }
    void systemReads()
    {
        QFETCH(int, platform);
        QFETCH(QStringList, reads);
        FakeSystemInfo info;
        info.platformCode = qint16(platform);
        // The returned texts are dropped, since systemTexts() covers them. This test looks at the
        // order and number of reads that the fake noted.
        sistema::read(info, QLocale::c());
        QCOMPARE(info.reads, reads);
    }

    void releaseNumbers_data()
    {
        QTest::addColumn<QString>("release");
        QTest::addColumn<float>("version");
        QTest::addColumn<int>("build");
        QTest::newRow("windows 10") << "10.0.19045" << 10.0f << 19045;
        // The minor part is taken as decimals, not as a number of its own: 4.10 becomes 4.1, the
        // same value that 4.1 would give.
        QTest::newRow("windows 98") << "4.10.2222" << 4.1f << 2222;
        // The build is the third number, here 0; the 18 after the dash is not taken for it.
        QTest::newRow("debian kernel") << "6.1.0-18-amd64" << 6.1f << 0;
        // Digits are read up to the first other character, so "133+ext" gives 133.
        QTest::newRow("kernel with patch") << "5.15.133+ext" << 5.15f << 133;
        // Missing parts count as zero, and so does text without any number in the next row.
        QTest::newRow("major only") << "7" << 7.0f << 0;
        QTest::newRow("garbage") << "x.y" << 0.0f << 0;
    }
    void releaseNumbers()
    {
        QFETCH(QString, release);
        QFETCH(float, version);
        QFETCH(int, build);
        // The leading :: is needed: inside the class the plain name finds this test slot, which
        // hides the free function.
        const ReleaseNumbers numbers = ::releaseNumbers(release);
        QCOMPARE(numbers.version, version);
        QCOMPARE(numbers.build, build);
    }

    // Here, on a system of neither family, the service says so instead of posing as Windows.
    void realService_isTruthful()
    {
        // The one test here that asks the real system, so apart from the platform code it can
        // expect no fixed values.
        QtSystemInfo info;
#ifdef Q_OS_WIN
        QCOMPARE(info.platform(), qint16(SystemInfo::WindowsNT));
#else
        QCOMPARE(info.platform(), qint16(SystemInfo::Undefined));
#endif
        // The expected version is worked out from the running kernel's release text by the
        // function tested above.
        QCOMPARE(info.version(), ::releaseNumbers(QSysInfo::kernelVersion()).version);
        // releaseNumbers() gives 0 for a text it cannot read, so two failed readings would still
        // be equal; this rules that out.
        QVERIFY(info.version() > 0);
    }

    // ---- The about window ----

    void about_layoutAndEmptySystemLabels()
    {
        About a;
        acerca* w = a.window;
        QCOMPARE(w->windowTitle(), QStringLiteral("Acerca de..."));
        QCOMPARE(w->size(), QSize(497, 468));
        // The window has neither button, so the user can close it but not minimize or maximize it
        // from the title bar.
        QVERIFY(!(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(a.ui()->Label1->text().isEmpty());
        QVERIFY(a.ui()->Label2->text().isEmpty());
        QVERIFY(a.ui()->Label7->text().isEmpty());
        QCOMPARE(a.ui()->btnaceptar->text(), QStringLiteral("Aceptar"));
        QCOMPARE(a.ui()->btnaceptar->toolTip(), QStringLiteral("Aceptar (Cierra la ventana actual)"));
        QCOMPARE(a.ui()->btnsistema->toolTip(), QStringLiteral("Sistema (Muestra el sistema actual)"));
        QVERIFY(a.ui()->btnsistema->text().isEmpty());
        QVERIFY(a.ui()->btnderechos->text().isEmpty() && a.ui()->btnderechos->toolTip().isEmpty());
        // The title picture lies in front of the logo and the credit line and covers both.
        QLabel* title = a.ui()->Picture2;
        // Being inside the title's rectangle is not enough to be covered by it. childAt() returns
        // the topmost visible child at a point, so asking at the centre of the logo and of the
        // credit line shows that the title lies in front.
        for (QWidget* behind : {static_cast<QWidget*>(a.ui()->Picture1), static_cast<QWidget*>(a.ui()->Label4)}) {
            QVERIFY(title->geometry().contains(behind->geometry()));
            QCOMPARE(w->childAt(behind->geometry().center()), title);
        }
        QCOMPARE(title->size(), QSize(434, 264));
        QCOMPARE(title->toolTip(), QStringLiteral("Click para ver logo QUENTARIS"));
        // The covered logo keeps its tooltip although the title picture takes the mouse at its
        // centre.
        QCOMPARE(a.ui()->Picture1->toolTip(), QStringLiteral("Click para ver logo TRAVOLEN"));
    }

    // The labels whose texts change stand at their layout's places, in twips.
    void about_labelsAtTheirPlaces_data()
    {
        // The rows hold the numbers in twips; the test converts them, so they can be compared
        // directly with a layout written in that unit.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("twips");
        QTest::newRow("Label9") << "Label9" << QRect(360, 720, 6135, 255);
        QTest::newRow("Label7") << "Label7" << QRect(3120, 5160, 1125, 315);
        QTest::newRow("Label2") << "Label2" << QRect(1800, 5760, 3615, 255);
    }
    void about_labelsAtTheirPlaces()
    {
        QFETCH(QString, name);
        QFETCH(QRect, twips);
        About a;
        QWidget* label = a.window->findChild<QWidget*>(name);
        QVERIFY(label);
        // At 15 twips to the pixel, Label7's 3120, 5160, 1125, 315 give 208, 344, 75, 21. These
        // numbers divide evenly; qRound() matters for rows that do not.
        QCOMPARE(label->geometry(), QRect(qRound(twips.x() / 15.0), qRound(twips.y() / 15.0),
                                          qRound(twips.width() / 15.0), qRound(twips.height() / 15.0)));
    }

    // The system button fills the three labels; a second press gives the same texts.
    void about_systemButton()
    {
        About a;
        // Set after the window is open: the values are taken at the press, not when the window is
        // built.
        a.ctx.system.platformCode = SystemInfo::WindowsNT;
        a.ctx.system.versionNumber = 4.0f;
        a.ctx.system.buildNumber = 1381;
        // Two rounds with the same expected texts, so a press that added to a label instead of
        // replacing its text would fail the second.
        for (int press = 0; press < 2; ++press) {
            QTest::mouseClick(a.ui()->btnsistema, Qt::LeftButton);
            QCOMPARE(a.ui()->Label1->text(), QStringLiteral("Sistema:Windows NT, ver.4"));
            QCOMPARE(a.ui()->Label2->text(), QStringLiteral("Sistema Operativo Fabricado En El Año De: 1381"));
            QCOMPARE(a.ui()->Label7->text(), QStringLiteral("Su Sistema Es:"));
        }
        // Six is two presses with three reads each, which also shows that opening the window read
        // nothing.
        QCOMPARE(a.ctx.system.reads.size(), 6);
        // Each press reads again: a changed system shows at the next press.
        a.ctx.system.platformCode = SystemInfo::Undefined;
        // Without this the six earlier reads would still head the list compared below.
        a.ctx.system.reads.clear();
        // Space instead of a click, so the button is shown to work by keyboard too.
        QTest::keyClick(a.ui()->btnsistema, Qt::Key_Space);
        QCOMPARE(a.ui()->Label1->text(), QStringLiteral("Sistema:Indefinido"));
        QCOMPARE(a.ctx.system.reads, QStringList{"platform"});
    }

    void about_trademarkBox()
    {
        About a;
        QTest::mouseClick(a.ui()->btnderechos, Qt::LeftButton);
        QCOMPARE(a.ctx.dialogs.messages.size(), 1);
        // A copy, taken after the size check, so that first() is not called on an empty list.
        const FakeDialogs::Message m = a.ctx.dialogs.messages.first();
        QCOMPARE(m.icon, Dialogs::Icon::None);
        QCOMPARE(m.prompt, QStringLiteral("Microsoft, Windows son marcas registradas de Microsoft Corp."));
        QCOMPARE(m.title, QStringLiteral("Acerca de derechos..."));
        QVERIFY(a.ctx.windows->find<acerca>());
    }

    void about_acceptCloses_creditsStay()
    {
        About a;
        Form1* credits = a.openCredits();
        QVERIFY(credits);
        QTest::mouseClick(a.ui()->btnaceptar, Qt::LeftButton);
        // The window counts as closed as soon as the click returns; nothing is waited for.
        QVERIFY(!a.ctx.windows->find<acerca>());
        // Deletions still pending are dealt with before the credits window is looked at, so one
        // that belonged to the about window would be missing below.
        flushDeletes();
        QCOMPARE(a.ctx.windows->find<Form1>(), credits);
        QVERIFY(credits->isVisible());
    }

    void doubleClick_data()
    {
        // The target is an object name. Empty means the bare surface, which is the single place
        // where a double-click opens the credits.
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("opens");
        QTest::newRow("bare surface") << "" << true;
        QTest::newRow("label") << "Label6" << false;
        // The label has no text at this point but still takes up its rectangle.
        QTest::newRow("empty label") << "Label7" << false;
        QTest::newRow("title picture") << "Picture2" << false;
        QTest::newRow("condensed title") << "Label3" << false;
        QTest::newRow("button") << "btnsistema" << false;
    }
    void doubleClick()
    {
        QFETCH(QString, target);
        QFETCH(bool, opens);
        About a;
        if (target.isEmpty()) {
            QTest::mouseDClick(a.window, Qt::LeftButton, {}, About::bareSurface());
        } else {
            QWidget* w = a.window->findChild<QWidget*>(target);
            QVERIFY(w);
            // Qt passes a mouse event that a widget ignores on to its parent. A double-click on a
            // label may therefore arrive at the window as well, and the false rows check that it
            // does not open the credits then.
            QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(2, 2));
        }
        QCOMPARE(a.credits() != nullptr, opens);
        if (opens) {
            QVERIFY(a.credits()->isVisible());
            QCOMPARE(a.credits()->parentWidget(), nullptr);  // a window of its own, modeless
        }
    }

    // A second double-click brings the open window forward without loading it again.
    void doubleClickTwice_keepsTheOpenWindow()
    {
        About a;
        Form1* first = a.openCredits();
        QVERIFY(first);
        // Leaves a trace in this instance: a form loaded again would have an empty box. Comparing
        // the pointers alone could miss a form that was reset in place.
        QTest::keyClicks(first->form()->Text1, QStringLiteral("abc"));
        a.openCredits();
        QCOMPARE(a.credits(), first);
        QCOMPARE(first->form()->Text1->text(), QStringLiteral("abc"));
    }

    // Every text shows whole in its box with the program's own fonts, the system lines included.
    void about_textsFit()
    {
        About a;
        const QList<QLabel*> labels = a.window->findChildren<QLabel*>();
        for (QLabel* label : labels) {
            // Picture labels have no text to measure. Label3 is measured further down by its ink,
            // since its condensed title is sized to fill its box closely.
            if (label->pixmap().isNull() && label != a.ui()->Label3)
                QVERIFY2(showsWhole(label, label->text()), qPrintable(label->objectName()));
        }
        // The samples cover a decimal comma, a build of five digits, and the undefined family.
        // They are measured directly, without a press on the button.
        const QList<SystemTexts> samples{sistema::texts(1, 4.1f, 2222, QLocale(QStringLiteral("es_ES"))),
                                         sistema::texts(2, 10.0f, 19045, QLocale::c()),
                                         sistema::texts(0, 0, 0, QLocale::c())};
        for (const SystemTexts& t : samples) {
            // A single & evaluates all three calls even after a false one, so each label that is
            // too small prints its own warning. With && the first would hide the others.
            const bool fit = showsWhole(a.ui()->Label1, t.label1) & showsWhole(a.ui()->Label2, t.label2)
                             & showsWhole(a.ui()->Label7, t.label7);
            QVERIFY2(fit, qPrintable(t.label1 + u'|' + t.label2));
        }
        // The condensed title: its ink inside its box.
        QLabel* title = a.ui()->Label3;
        const QFontMetrics metrics(title->font());
        // tightBoundingRect() measures from the baseline, so its top is negative. Adding the
        // ascent makes it count from the top of the line: ink from -20 with an ascent of 24 starts
        // at 4.
        const QRect ink = metrics.tightBoundingRect(title->text()).translated(0, metrics.ascent());
        QVERIFY2(QRect(QPoint(0, 0), title->size()).contains(ink),
                 qPrintable(QStringLiteral("%1 %2px").arg(QFontInfo(title->font()).family()).arg(title->font().pixelSize())));
        const QFontMetrics captionMetrics(a.ui()->btnaceptar->font());
        // The caption's width must stay below the whole width of the button; the height is not
        // looked at.
        QVERIFY(captionMetrics.horizontalAdvance(a.ui()->btnaceptar->text()) < a.ui()->btnaceptar->width());
    }

    // With none of the condensed faces at hand the title still fits, at a smaller size if need be.
    void titleFont_fitsWhateverTheFace()
    {
        const QSize box(105, 25);
        const QFont font = acerca::titleFont(QStringLiteral("TRAVOLEN"), box);
        // The short title must come out between 11 and 27 pixels, whichever face the system
        // supplies.
        QVERIFY(font.pixelSize() <= 27 && font.pixelSize() > 10);
        // The longer text gets the same box, so its size has to drop for the width to hold. The
        // last check makes sure that it really did.
        const QFont wide = acerca::titleFont(QStringLiteral("TRAVOLEN TRAVOLEN"), box);
        const QFontMetrics metrics(wide);
        QVERIFY(metrics.horizontalAdvance(QStringLiteral("TRAVOLEN TRAVOLEN")) <= box.width());
        QVERIFY(wide.pixelSize() < font.pixelSize());
    }

    // ---- The menu entry ----

    void menu_opensAboutModeless_notDuringBatch()
    {
        TestContext ctx;
        fmrencode* main = ctx.windows->get<fmrencode>();
        QVERIFY(main);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QMenu* help = main->form()->mnuayuda;
        // Opens the help menu at the main window's corner and clicks its entry as a user would.
        // popup() does not block, unlike exec(), so the click can follow in the same function.
        const auto pick = [&] {
            help->popup(main->mapToGlobal(QPoint(0, 0)));
            QVERIFY(QTest::qWaitForWindowExposed(help));
            QTest::mouseClick(help, Qt::LeftButton, {}, help->actionGeometry(main->form()->mnuayudaacercade).center());
        };
        pick();
        acerca* about = ctx.windows->find<acerca>();
        QVERIFY(about);
        // The window is found at once, but showing it may need the event loop, so visibility is
        // waited for.
        QTRY_VERIFY(about->isVisible());
        QVERIFY(!about->isModal());
        QVERIFY(main->isEnabled());
        // Picked again while open: the same window, brought forward.
        pick();
        QCOMPARE(ctx.windows->find<acerca>(), about);
        // A batch locks the menu; the open about window stays usable.
        main->bloquear();
        // Both the menu and its action, the title in the menu bar, have to be off.
        QVERIFY(!help->isEnabled() && !help->menuAction()->isEnabled());
        QVERIFY(about->isEnabled());
        // Being enabled is not the whole proof: the press must also still fill the label.
        QTest::mouseClick(about->form()->btnsistema, Qt::LeftButton);
        QVERIFY(!about->form()->Label7->text().isEmpty());
        main->desbloquear();
    }

    // ---- The credits window ----

    void credits_opensCollapsedAndEmpty()
    {
        About a;
        Form1* f = a.openCredits();
        QVERIFY(f);
        QCOMPARE(f->windowTitle(), QStringLiteral("Acerca real..."));
        QVERIFY(f->windowFlags() & Qt::Tool);
        QVERIFY(!(f->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(f->width(), 312);
        // The constant is an outer height. An inner height compared with it would fall short by
        // the title bar and the borders.
        QCOMPARE(outerTwips(f), Form1::CollapsedHeight);
        QLineEdit* box = f->form()->Text1;
        QVERIFY(box->text().isEmpty());
        QCOMPARE(box->echoMode(), QLineEdit::Password);
        // Focus arrives with the activation of the window, which may come after it is exposed.
        QTRY_COMPARE(QApplication::focusWidget(), box);
        // Only the row of the box and "Información" shows.
        QVERIFY(f->form()->Command1->geometry().bottom() < f->height());
        // The lower four controls begin at or past the bottom edge, so the height of the window
        // decides whether they are seen.
        for (QWidget* hidden : {static_cast<QWidget*>(f->form()->Label1), static_cast<QWidget*>(f->form()->Label2),
                                static_cast<QWidget*>(f->form()->Label3), static_cast<QWidget*>(f->form()->Command2)})
            QVERIFY(hidden->y() >= f->height());
        QCOMPARE(f->form()->Command1->text(), QStringLiteral("Información"));
        // In a dialog a push button is autoDefault unless told otherwise, and Enter would then
        // press it; both flags have to be off.
        QVERIFY(!f->form()->Command1->isDefault() && !f->form()->Command1->autoDefault());
        QVERIFY(!f->form()->Command2->isDefault() && !f->form()->Command2->autoDefault());
        // The tab order: box, "Información", "Aceptar".
        QCOMPARE(box->nextInFocusChain(), f->form()->Command1);
    }

    void credits_masksWithAsterisks()
    {
        About a;
        Form1* f = a.openCredits();
        QVERIFY(f);
        QLineEdit* box = f->form()->Text1;
        // Asked for this very box, since a style can answer differently from widget to widget. The
        // hint comes back as a character code.
        QCOMPARE(box->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, box), int(u'*'));
        QCOMPARE(box->palette().color(QPalette::Base),
                 QApplication::palette("QMenu").color(QPalette::Window));
    }

    void reveal_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("reveals");
        QTest::newRow("first code") << Code1 << true;
        QTest::newRow("second code") << Code2 << true;
        // None of the false rows may pass through leniency: they would open if case were ignored,
        // blanks were trimmed, or a part or a repetition were enough.
        QTest::newRow("one letter in upper case") << "mirlobajonieve4U" << false;
        QTest::newRow("second in upper case") << "Pemu" << false;
        QTest::newRow("blank after") << Code1 + u' ' << false;
        QTest::newRow("blank before") << u' ' + Code2 << false;
        QTest::newRow("part of a code") << "pem" << false;
        QTest::newRow("both codes") << Code2 + Code2 << false;
        QTest::newRow("empty box") << "" << false;
    }
    void reveal()
    {
        QFETCH(QString, typed);
        QFETCH(bool, reveals);
        About a;
        Form1* f = a.openCredits();
        QVERIFY(f);
        QTest::keyClicks(f->form()->Text1, typed);
        // text() returns what was typed and not the asterisks, so this proves that the box kept
        // every character, blanks included.
        QCOMPARE(f->form()->Text1->text(), typed);
        QTest::mouseClick(f->form()->Command1, Qt::LeftButton);
        // The answer comes from another thread: nothing has changed when the click returns.
        QCOMPARE(a.credits(), f);
        QCOMPARE(outerTwips(f), Form1::CollapsedHeight);
        if (!reveals) {
            // For a wrong code the window simply goes away. The next line makes sure that no
            // message explains it.
            QTRY_VERIFY(!a.credits());
            QVERIFY(a.ctx.dialogs.messages.isEmpty());
            return;
        }
        // Once the height is right the answer has been applied, and the checks that follow need
        // not wait.
        QTRY_COMPARE(outerTwips(f), Form1::RevealedHeight);
        QCOMPARE(a.credits(), f);
        QVERIFY(f->form()->Text1->text().isEmpty());
        for (QWidget* shown : {static_cast<QWidget*>(f->form()->Label1), static_cast<QWidget*>(f->form()->Label2),
                               static_cast<QWidget*>(f->form()->Label3), static_cast<QWidget*>(f->form()->Command2)})
            QVERIFY(shown->geometry().bottom() < f->height());
        QCOMPARE(f->form()->Label1->text(), QStringLiteral("TRAVOLEN Por Quentaris"));
        // The box is empty now: a second "Información" closes the window.
        QTest::mouseClick(f->form()->Command1, Qt::LeftButton);
        QTRY_VERIFY(!a.credits());
    }

    // Revealed low on the screen, the tall form moves up until all of it shows.
    void reveal_keepsTheFormOnScreen()
    {
        About a;
        Form1* f = a.openCredits();
        QVERIFY(f);
        const QRect area = f->screen()->availableGeometry();
        // Places the frame so that its last row is 11 pixels above the last row of the area; a
        // form that grows by more must move up to stay visible.
        f->move(f->x(), area.bottom() - f->frameGeometry().height() - 10);
        // The window system may carry out the move later, so typing starts only when the frame is
        // inside the lower edge.
        QTRY_VERIFY(f->frameGeometry().bottom() <= area.bottom());
        QTest::keyClicks(f->form()->Text1, Code1);
        QTest::mouseClick(f->form()->Command1, Qt::LeftButton);
        QTRY_COMPARE(outerTwips(f), Form1::RevealedHeight);
        QTRY_VERIFY2(area.contains(f->frameGeometry()),
                     qPrintable(QStringLiteral("%1,%2 %3x%4")
                                    .arg(f->frameGeometry().x())
                                    .arg(f->frameGeometry().y())
                                    .arg(f->frameGeometry().width())
                                    .arg(f->frameGeometry().height())));
    }

    // Neither button is default or cancel: Enter and Esc in the box leave everything as it was.
    void credits_enterAndEscDoNothing()
    {
        About a;
        Form1* f = a.openCredits();
        QVERIFY(f);
        // With a right code waiting in the box, a press of "Información" set off by Enter would
        // have something to reveal.
        QTest::keyClicks(f->form()->Text1, Code1);
        // Qt has separate codes for the main Return key and the keypad's Enter, so both are sent.
        QTest::keyClick(f->form()->Text1, Qt::Key_Return);
        QTest::keyClick(f->form()->Text1, Qt::Key_Enter);
        QTest::keyClick(f->form()->Text1, Qt::Key_Escape);
        QCOMPARE(a.credits(), f);
        QCOMPARE(outerTwips(f), Form1::CollapsedHeight);
        QCOMPARE(f->form()->Text1->text(), Code1);
    }

    void credits_acceptCloses_nextOpenIsFresh()
    {
        About a;
        Form1* f = a.openCredits();
        QVERIFY(f);
        QTest::keyClicks(f->form()->Text1, Code2);
        // Reveals by keyboard, where the other tests click.
        QTest::keyClick(f->form()->Command1, Qt::Key_Space);
        QTRY_COMPARE(outerTwips(f), Form1::RevealedHeight);
        QTest::mouseClick(f->form()->Command2, Qt::LeftButton);
        QVERIFY(!a.credits());
        // Finishes the closed form before the next double-click, so the checks below look at a
        // newly loaded one: collapsed again and without the old text.
        flushDeletes();
        Form1* again = a.openCredits();
        QVERIFY(again);
        QCOMPARE(outerTwips(again), Form1::CollapsedHeight);
        QVERIFY(again->form()->Text1->text().isEmpty());
    }

    void credits_textsFit()
    {
        About a;
        Form1* f = a.openCredits();
        QVERIFY(f);
        for (QLabel* label : f->findChildren<QLabel*>())
            QVERIFY2(showsWhole(label, label->text()), qPrintable(label->objectName()));
        for (QPushButton* button : f->findChildren<QPushButton*>()) {
            // The style adds its own padding and border to the caption's size, so the comparison
            // is with the width a whole button needs. TextShowMnemonic keeps the & of a shortcut
            // out of the measure.
            const QSize needed = button->style()->sizeFromContents(
                QStyle::CT_PushButton, nullptr,
                QFontMetrics(button->font()).size(Qt::TextShowMnemonic, button->text()), button);
            QVERIFY2(needed.width() <= button->width(), qPrintable(button->objectName()));
        }
    }

    // ---- The access codes ----

    // A user's own code, written into the settings as its hash, replaces the delivered one.
    void replacedCode_opensInstead()
    {
        MemorySettingsStore settings;
        QVERIFY(clave::opens(Code1, settings));
        QVERIFY(clave::opens(Code2, settings));
        // Only entry 1 is written. The second delivered code must go on working beside it, so the
        // entries are independent of each other.
        clave::store(settings, 1, clave::make(QStringLiteral("Ñandú 7"), clave::MinIterations));
        QVERIFY(clave::opens(QStringLiteral("Ñandú 7"), settings));
        QVERIFY(!clave::opens(QStringLiteral("ñandú 7"), settings));
        QVERIFY(!clave::opens(Code1, settings));
        QVERIFY(clave::opens(Code2, settings));
        const QString stored = clave::stored(settings, 1);
        QVERIFY(!stored.contains(QStringLiteral("Ñandú")));
    }

    // Two hashes of one code differ (fresh salt) and both verify; a known answer pins the derivation.
    void hash_saltedAndStandard()
    {
        const QString a = clave::make(Code2, clave::MinIterations);
        const QString b = clave::make(Code2, clave::MinIterations);
        QVERIFY(a != b);
        QVERIFY(clave::matches(Code2, a) && clave::matches(Code2, b));
        // The widely published PBKDF2-HMAC-SHA256 answer for "password", salt "salt", 4096 iterations.
        const QString known = clave::make(QStringLiteral("password"), QByteArrayLiteral("salt"), 4096);
        // A hash text has four parts separated by '$', and section 3 is the key. The expected 32
        // bytes are given in hex and turned to Base64, the form in which the key is stored.
        QCOMPARE(known.section(u'$', 3),
                 QString::fromLatin1(QByteArray::fromHex(
                     "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a").toBase64()));
    }

    // A hand-edited entry the settings reader cannot make a text of is still there: it opens nothing,
    // and the delivered code it replaced stays shut.
    void malformedSetting_opensNothing_data()
    {
        // The lines are written to the file as they are. QSettings would escape a leading @ if it
        // stored these texts itself, and the reader would then see ordinary strings.
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("@Invalid()") << QByteArray("Clave1=@Invalid()");
        QTest::newRow("@Variant()") << QByteArray("Clave1=@Variant()");
        QTest::newRow("@Variant(zzz)") << QByteArray("Clave1=@Variant(zzz)");
        QTest::newRow("empty") << QByteArray("Clave1=");
    }
    void malformedSetting_opensNothing()
    {
        QFETCH(QByteArray, line);
        QTemporaryDir dir;
        QFile ini(dir.filePath(QStringLiteral("TRAVOLEN.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Acceso]\n" + line + "\n");
        ini.close();
        // Created after the file is written and closed, so it finds the line on disk.
        const IniSettingsStore settings(dir.path());
        QVERIFY(!clave::opens(Code1, settings));
        // An entry without usable text must not turn into an empty code that an empty box would
        // match.
        QVERIFY(!clave::opens(QString(), settings));
        QVERIFY(clave::opens(Code2, settings));
    }

    void malformedHash_matchesNothing_data()
    {
        QTest::addColumn<QString>("hash");
        // With a given salt the hash is the same on each run. It is valid, so each row built from
        // it fails for the one part that the row changes.
        const QString good = clave::make(Code2, QByteArrayLiteral("0123456789abcdef"), clave::MinIterations);
        QTest::newRow("empty") << QString();
        QTest::newRow("the code itself") << Code2;
        QTest::newRow("other scheme") << QString(good).replace(QStringLiteral("sha256"), QStringLiteral("md5"));
        // Derived properly from the right code, yet it must be refused because 10 is below
        // MinIterations.
        QTest::newRow("too few iterations") << clave::make(Code2, QByteArrayLiteral("0123456789abcdef"), 10);
        // This row and the next rely on MinIterations being 1000. If it changes, replace() finds
        // nothing, the hash stays valid and the test fails, which is the sign to adapt the text
        // searched for.
        QTest::newRow("too many iterations") << QString(good).replace(QStringLiteral("$1000$"), QStringLiteral("$99999999$"));
        QTest::newRow("more iterations than a setting may ask") << QString(good).replace(QStringLiteral("$1000$"), QStringLiteral("$700000$"));
        // A key of 32 bytes ends in one '=' in Base64, so there is a character to replace.
        QTest::newRow("bad base64") << QString(good).replace(u'=', u'!');
        // Takes 8 of the key's 44 characters; the remaining 36 decode cleanly, but to 27 bytes
        // instead of 32.
        QTest::newRow("key cut short") << good.left(good.size() - 8);
        // Keeps parts 0 to 2 and drops the key.
        QTest::newRow("missing part") << good.section(u'$', 0, 2);
    }
    void malformedHash_matchesNothing()
    {
        QFETCH(QString, hash);
        QVERIFY(!clave::matches(Code2, hash));
    }
};

QTEST_MAIN(TestInfo)
#include "tst_info.moc"
