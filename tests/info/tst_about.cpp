// The about window and the menu entry that opens it, on fakes.
#include "infotest.h"

using namespace Qt::StringLiterals;

// Each test builds its own context and window, so read logs, dialogs and open windows of one test
// do not reach the next.
class TestAbout : public QObject {
    Q_OBJECT
private slots:
    // The program's pictures and its dialog font, as at start-up.
    void initTestCase() { travolenInitResources(); }

    // ---- The about window ----

    void about_layoutAndEmptySystemLabels()
    {
        About a;
        acerca* w = a.window;
        QCOMPARE(w->windowTitle(), QStringLiteral("Acerca de..."));
        QCOMPARE(w->size(), QSize(497, 468));
        QVERIFY(!(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // These three stay empty until btnsistema is pressed; about_systemButton() checks the
        // filled texts.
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
        // Both pointers are cast to QWidget* so that the braced list has one element type.
        // Containment alone does not tell which widget is in front, so childAt(), which returns
        // the topmost visible child at a point, is asked at the centre of each covered one.
        for (QWidget* behind : {static_cast<QWidget*>(a.ui()->Picture1), static_cast<QWidget*>(a.ui()->Label4)}) {
            QVERIFY(title->geometry().contains(behind->geometry()));
            QCOMPARE(w->childAt(behind->geometry().center()), title);
        }
        QCOMPARE(title->size(), QSize(434, 264));
        QCOMPARE(title->toolTip(), QStringLiteral("Click para ver logo QUENTARIS"));
        QCOMPARE(a.ui()->Picture1->toolTip(), QStringLiteral("Click para ver logo TRAVOLEN"));
    }

    // The labels whose texts change stand at their layout's places, in twips.
    void about_labelsAtTheirPlaces_data()
    {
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
        // Looked up by object name, so a control renamed in the form stops its row at the next
        // check.
        QWidget* label = a.window->findChild<QWidget*>(name);
        QVERIFY(label);
        // Twips become pixels at 15 to one (1440 twips and 96 pixels to the inch): Label9's 360,
        // 720, 6135, 255 must stand at 24, 48 with a size of 409 by 17.
        QCOMPARE(label->geometry(), QRect(qRound(twips.x() / 15.0), qRound(twips.y() / 15.0),
                                          qRound(twips.width() / 15.0), qRound(twips.height() / 15.0)));
    }

    // The system button fills the three labels; a second press gives the same texts.
    void about_systemButton()
    {
        About a;
        // The fake is filled after the window has opened, which is early enough because the values
        // are read at the press.
        a.ctx.system.platformCode = SystemInfo::WindowsNT;
        a.ctx.system.versionNumber = 4.0f;
        a.ctx.system.buildNumber = 1381;
        // The second round would show texts that are appended to instead of replaced.
        for (int press = 0; press < 2; ++press) {
            QTest::mouseClick(a.ui()->btnsistema, Qt::LeftButton);
            QCOMPARE(a.ui()->Label1->text(), QStringLiteral("Sistema:Windows NT, ver.4"));
            QCOMPARE(a.ui()->Label2->text(), QStringLiteral("Sistema Operativo Fabricado En El Año De: 1381"));
            QCOMPARE(a.ui()->Label7->text(), QStringLiteral("Su Sistema Es:"));
        }
        // Two presses with three reads each: platform, version and build. Opening the window must
        // add none.
        QCOMPARE(a.ctx.system.reads.size(), 6);
        // Each press reads again: a changed system shows at the next press.
        a.ctx.system.platformCode = SystemInfo::Undefined;
        // Emptied so that the list compared below holds the reads of the next press alone. For an
        // undefined platform that is one read.
        a.ctx.system.reads.clear();
        QTest::keyClick(a.ui()->btnsistema, Qt::Key_Space);
        QCOMPARE(a.ui()->Label1->text(), QStringLiteral("Sistema:Indefinido"));
        QCOMPARE(a.ctx.system.reads, QStringList{u"platform"_s});
    }

    void about_trademarkBox()
    {
        About a;
        QTest::mouseClick(a.ui()->btnderechos, Qt::LeftButton);
        // The fake dialogs record the box, so its icon, prompt and title can be compared
        // afterwards.
        QCOMPARE(a.ctx.dialogs.messages.size(), 1);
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
        QVERIFY(!a.ctx.windows->find<acerca>());
        // Comes before the checks on the credits window, so that one owned by the closed about
        // window would be gone by then.
        flushDeletes();
        QCOMPARE(a.ctx.windows->find<Form1>(), credits);
        QVERIFY(credits->isVisible());
    }

    void doubleClick_data()
    {
        // An empty target stands for the window's bare surface; otherwise it is the object name of
        // a control.
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("opens");
        QTest::newRow("bare surface") << "" << true;
        QTest::newRow("label") << "Label6" << false;
        // Without text the label still covers its area, so a double-click there does not count as
        // one on the bare surface.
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
            // Qt hands an ignored mouse event on to the parent, so a double-click on a label can
            // reach the window too. The window must tell the two apart. The point counts from the
            // control's own corner.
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
        // The typed text marks this instance: a form loaded again would come up with an empty box.
        QTest::keyClicks(first->form()->Text1, QStringLiteral("abc"));
        a.openCredits();
        QCOMPARE(a.credits(), first);
        QCOMPARE(first->form()->Text1->text(), QStringLiteral("abc"));
    }

    // Every text shows whole in its box with the program's own fonts, the system lines and the condensed
    // title included.
    void about_textsFit()
    {
        About a;
        // Gathers the texts that do not fit; an empty list is the pass, and describe() words the
        // failure.
        QList<ClippedText> clipped;
        for (QLabel* label : a.window->findChildren<QLabel*>())
            clipped += clippedText(label);
        clipped += clippedText(a.ui()->btnaceptar);
        QVERIFY2(clipped.isEmpty(), qPrintable(describe(clipped)));
        // Three shapes of text: a version with a decimal comma, a build of five digits, and the
        // undefined family, which shows no number.
        const QList<SystemTexts> samples{sistema::texts(1, 4.1f, 2222, QLocale(QStringLiteral("es_ES"))),
                                         sistema::texts(2, 10.0f, 19045, QLocale::c()),
                                         sistema::texts(0, 0, 0, QLocale::c())};
        for (const SystemTexts& t : samples) {
            clipped = clippedText(a.ui()->Label1, t.label1) + clippedText(a.ui()->Label2, t.label2)
                      + clippedText(a.ui()->Label7, t.label7);
            QVERIFY2(clipped.isEmpty(), qPrintable(describe(clipped)));
        }
    }

    // With none of the condensed faces at hand the title still fits, at a smaller size if need be.
    void titleFont_fitsWhateverTheFace()
    {
        const QSize box(105, 25);
        const QFont font = acerca::titleFont(QStringLiteral("TRAVOLEN"), box);
        QVERIFY(font.pixelSize() <= 27 && font.pixelSize() > 10);
        // Twice the text in the same box has to come out smaller than the short title did, which
        // shows that the size follows the width needed.
        const QFont wide = acerca::titleFont(QStringLiteral("TRAVOLEN TRAVOLEN"), box);
        const QList<ClippedText> clipped = clippedText(QStringLiteral("TRAVOLEN TRAVOLEN"), wide, box);
        QVERIFY2(clipped.isEmpty(), qPrintable(describe(clipped)));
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
        // popup() returns at once, unlike exec(), so the test can go on to click the entry. The
        // click goes to the centre of the entry's rectangle, in the menu's own coordinates.
        const auto pick = [&] {
            help->popup(main->mapToGlobal(QPoint(0, 0)));
            QVERIFY(QTest::qWaitForWindowExposed(help));
            QTest::mouseClick(help, Qt::LeftButton, {}, help->actionGeometry(main->form()->mnuayudaacercade).center());
        };
        pick();
        acerca* about = ctx.windows->find<acerca>();
        QVERIFY(about);
        QTRY_VERIFY(about->isVisible());
        QVERIFY(!about->isModal());
        QVERIFY(main->isEnabled());
        // Picked again while open: the same window, brought forward.
        pick();
        QCOMPARE(ctx.windows->find<acerca>(), about);
        // A batch locks the menu; the open about window stays usable.
        main->bloquear();
        // The menu's action is its title in the menu bar; it is locked together with the menu
        // itself.
        QVERIFY(!help->isEnabled() && !help->menuAction()->isEnabled());
        QVERIFY(about->isEnabled());
        QTest::mouseClick(about->form()->btnsistema, Qt::LeftButton);
        QVERIFY(!about->form()->Label7->text().isEmpty());
        main->desbloquear();
    }
};

// Q_OBJECT stands in a .cpp file here, so the generated .moc has to be included after the class.
QTEST_MAIN(TestAbout)
#include "tst_about.moc"
