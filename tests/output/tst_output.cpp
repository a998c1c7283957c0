/*
 * Checks the output folder on the main window and the chooser that changes it: the default folder
 * made at load, the check box that disables the group, and how the chooser opens, browses, accepts
 * and cancels. Each test starts its own program on fakes, and some pass a function that prepares
 * drives or files before the main window loads. In the chooser the drive list, the folder list and
 * the label follow one another while the user browses. The output box stays as it was until
 * accept, and a closed chooser is built anew from that box on the next press.
 */
#include "outputtest.h"

class TestOutput : public QObject {
    Q_OBJECT
private slots:
    // The program's pictures and its dialog font, as at start-up.
    void initTestCase() { travolenInitResources(); }

    void defaultFolderAtLoad_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("made at start") << "fresh";
        QTest::newRow("already there") << "exists";
        QTest::newRow("drive C not ready") << "no drive";
    }
    void defaultFolderAtLoad()
    {
        QFETCH(QString, situation);
        // The drives and files have to be ready before the main window loads, because the load
        // itself makes the default folder. Set up afterwards, they would come too late.
        Outputs p([&](TestContext& ctx) {
            if (situation == QLatin1String("exists"))
                ctx.touch(QStringLiteral("C:\\TRAVOLEN MUSIC\\viejo.mp3"), "mp3");
            // A drive counts as not ready when the folder behind it does not exist, and "falta" is
            // never made. The load stays silent about it, and the box still shows the default
            // folder.
            if (situation == QLatin1String("no drive")) {
                ctx.setDrive(u'C', QDir(ctx.root.path()).filePath(QStringLiteral("falta")));
            }
        });
        QVERIFY(p.main);
        QVERIFY(p.ctx.dialogs.calls.isEmpty());
        QCOMPARE(p.outputBox()->text(), DefaultFolder);
        QCOMPARE(p.ctx.files->folderExists(DefaultFolder), situation != QLatin1String("no drive"));
        // The file put there beforehand must survive: a default folder that exists is kept with
        // its contents.
        if (situation == QLatin1String("exists"))
            QVERIFY(p.ctx.files->fileExists(QStringLiteral("C:\\TRAVOLEN MUSIC\\viejo.mp3")));
    }

    // Ticking the box disables the button, the output box and two labels, and unticking brings
    // them back. The box itself stays enabled, or it could not be unticked, and the folder text is
    // kept throughout.
    void enablingRule()
    {
        Outputs p;
        auto* form = p.main->form();
        const QList<QWidget*> four{form->btnseldir, form->Text1, form->Label6, form->Label8};
        for (bool ticked : {true, false}) {
            // The click goes to the left edge, on the indicator. A check box ignores clicks beyond
            // its indicator and text, where the middle of a wide one may lie.
            QTest::mouseClick(form->chkdirectorio, Qt::LeftButton, {}, QPoint(4, form->chkdirectorio->height() / 2));
            QCOMPARE(form->chkdirectorio->isChecked(), ticked);
            for (QWidget* w : four)
                QVERIFY2(w->isEnabled() == !ticked, qPrintable(w->objectName()));
            QVERIFY(form->chkdirectorio->isEnabled());
            QCOMPARE(form->Text1->text(), DefaultFolder);
        }
    }

    void chooserOpens()
    {
        Outputs p;
        frmseldir* chooser = p.pressChooserButton();
        QVERIFY(chooser);
        QVERIFY(chooser->isVisible());
        // The chooser must not block the main window, since its button is pressed again further
        // down while the chooser is open.
        QVERIFY(!chooser->isModal());
        QCOMPARE(chooser->windowTitle(), QStringLiteral("Directorio de salida "));
        // In pixels this is 249 by 368.
        QCOMPARE(chooser->size(), QSize(3735 / 15, 5520 / 15));
        auto* form = chooser->form();
        QCOMPARE(form->Dir1->path(), DefaultFolder);
        QCOMPARE(form->Drive1->drive().toLower(), QStringLiteral("c:"));
        QCOMPARE(form->Label2->text(), DefaultFolder);
        QCOMPARE(chooser->focusWidget(), form->Drive1);
        QCOMPARE(tabChain(form->Drive1, 5),
                 (QList<QWidget*>{form->Drive1, form->Dir1, form->cmddirnuevo, form->cmdcancelar, form->cmdaceptar}));
        // The default button is what lets Enter accept from the drive list, where the focus
        // starts; chooserAccepts relies on it.
        QVERIFY(form->cmdaceptar->isDefault());

        // Opening another folder shows it in the label; a second press only brings the same window forward.
        QVERIFY(form->Dir1->setPath(QStringLiteral("C:\\")));
        QCOMPARE(form->Label2->text(), QStringLiteral("C:\\"));
        QCOMPARE(p.pressChooserButton(), chooser);
        QCOMPARE(form->Dir1->path(), QStringLiteral("C:\\"));
        QCOMPARE(p.outputBox()->text(), DefaultFolder);
    }

    // An empty folder means accepting without browsing. Only a root ends in a backslash, so "C:\"
    // and "C:\Audio" must both reach the box just as the folder list gives them.
    void chooserAccepts_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("byEnter");
        QTest::addColumn<QString>("expected");
        QTest::newRow("without browsing") << QString() << false << DefaultFolder;
        QTest::newRow("a root keeps its backslash") << "C:\\" << true << "C:\\";
        QTest::newRow("a subfolder") << "C:\\Audio" << false << "C:\\Audio";
        QTest::newRow("another drive") << "D:\\" << false << "D:\\";
    }
    void chooserAccepts()
    {
        QFETCH(QString, folder);
        QFETCH(bool, byEnter);
        QFETCH(QString, expected);
        Outputs p;
        p.mkdir(QStringLiteral("C:\\Audio"));
        frmseldir* chooser = p.pressChooserButton();
        QVERIFY(chooser);
        if (!folder.isEmpty())
            QVERIFY(chooser->form()->Dir1->setPath(folder));
        if (byEnter)
            QTest::keyClick(chooser->focusWidget(), Qt::Key_Return);
        else
            QTest::mouseClick(chooser->form()->cmdaceptar, Qt::LeftButton);
        // Read before flushDeletes: the box has its new text as soon as the click or key is
        // handled, not when the chooser is destroyed.
        QCOMPARE(p.outputBox()->text(), expected);
        flushDeletes();
        QVERIFY(!p.ctx.windows->find<frmseldir>());
        QVERIFY(p.ctx.dialogs.calls.isEmpty());
    }

    void chooserCancels_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancelar") << "button";
        QTest::newRow("Esc") << "escape";
        QTest::newRow("close box") << "close";
    }
    // The browse to C:\Audio comes first so that there is a change to throw away. Esc is sent to
    // the folder list, from where it has to reach the window.
    void chooserCancels()
    {
        QFETCH(QString, how);
        Outputs p;
        p.mkdir(QStringLiteral("C:\\Audio"));
        frmseldir* chooser = p.pressChooserButton();
        QVERIFY(chooser);
        QVERIFY(chooser->form()->Dir1->setPath(QStringLiteral("C:\\Audio")));
        if (how == QLatin1String("button"))
            QTest::mouseClick(chooser->form()->cmdcancelar, Qt::LeftButton);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(chooser->form()->Dir1, Qt::Key_Escape);
        else
            QVERIFY(chooser->close());
        flushDeletes();
        QVERIFY(!p.ctx.windows->find<frmseldir>());
        QCOMPARE(p.outputBox()->text(), DefaultFolder);

        // The next press builds it afresh from the unchanged output folder.
        chooser = p.pressChooserButton();
        QVERIFY(chooser);
        QCOMPARE(chooser->form()->Dir1->path(), DefaultFolder);
    }

    void chooserDriveChange()
    {
        // E: is backed by a folder that is never made, which makes it a listed drive that is not
        // ready.
        Outputs p(
            [](TestContext& ctx) { ctx.setDrive(u'E', QDir(ctx.root.path()).filePath(QStringLiteral("sin-disco"))); });
        frmseldir* chooser = p.pressChooserButton();
        QVERIFY(chooser);
        auto* form = chooser->form();

        // A drive that is not ready: silently back to the drive of the folder still shown.
        form->Drive1->setFocus();
        QTest::keyClick(form->Drive1, Qt::Key_End);  // E:, the last drive
        QCOMPARE(form->Dir1->path(), DefaultFolder);
        QCOMPARE(form->Drive1->drive().toLower(), QStringLiteral("c:"));
        QCOMPARE(form->Label2->text(), DefaultFolder);
        QVERIFY(p.ctx.dialogs.calls.isEmpty());

        // A ready drive: the folder list and the label follow it.
        QTest::keyClick(form->Drive1, Qt::Key_Down);
        // One step down reaches D: only because the selection had gone back to C:, so this also
        // confirms the silent return.
        QCOMPARE(form->Drive1->drive().toLower(), QStringLiteral("d:"));
        QCOMPARE(form->Dir1->path(), QStringLiteral("D:\\"));
        QCOMPARE(form->Label2->text(), QStringLiteral("D:\\"));
        QCOMPARE(p.outputBox()->text(), DefaultFolder);
    }

    // Where the chooser opens for an output folder chosen earlier; a folder that has gone since gives
    // way to an ancestor, a drive that has gone to the current drive.
    void chooserOpensOn_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("gone");  // taken away after the choice; "Q:" is the whole drive
        QTest::addColumn<QString>("opens");
        QTest::newRow("a folder on another drive") << "D:\\Sonidos"
                                                   << ""
                                                   << "D:\\Sonidos";
        // Deleting Viejo takes Disco 1 with it, so the search has to climb two levels to reach
        // C:\Audio.
        QTest::newRow("nearest ancestor") << "C:\\Audio\\Viejo\\Disco 1"
                                          << "C:\\Audio\\Viejo"
                                          << "C:\\Audio";
        QTest::newRow("the drive's root") << "C:\\Borrada"
                                          << "C:\\Borrada"
                                          << "C:\\";
        // With the whole drive gone not even its root is left to climb to, so the chooser falls
        // back to the current drive, C: here.
        QTest::newRow("drive gone") << "Q:\\Musica"
                                    << "Q:"
                                    << "C:\\";
    }
    void chooserOpensOn()
    {
        QFETCH(QString, output);
        QFETCH(QString, gone);
        QFETCH(QString, opens);
        Outputs p([](TestContext& ctx) { ctx.setDrive(u'Q', QDir(ctx.root.path()).filePath(QStringLiteral("q"))); });
        p.mkdir(QStringLiteral("C:\\Audio"));
        // mkdir makes missing parents as well, so this also brings the folder behind Q: into being
        // for the row that uses it.
        p.mkdir(output);
        QVERIFY(p.chooseOutput(output));
        QCOMPARE(p.outputBox()->text(), output);
        // A drive is taken away by pointing its letter at a folder that does not exist; a folder
        // is deleted for real behind its program path.
        if (gone == QLatin1String("Q:"))
            p.ctx.setDrive(u'Q', QDir(p.ctx.root.path()).filePath(QStringLiteral("sin-disco")));
        else if (!gone.isEmpty())
            QVERIFY(QDir(p.ctx.native(gone)).removeRecursively());

        frmseldir* chooser = p.pressChooserButton();
        QVERIFY(chooser);
        QCOMPARE(chooser->form()->Dir1->path(), opens);
        QCOMPARE(chooser->form()->Label2->text(), opens);
        QCOMPARE(chooser->form()->Drive1->drive().toLower(), opens.left(2).toLower());
        // Opening elsewhere does not touch the box: it names the lost folder until another one is
        // accepted.
        QCOMPARE(p.outputBox()->text(), output);
        QVERIFY(p.ctx.dialogs.calls.isEmpty());
    }
};

QTEST_MAIN(TestOutput)
#include "tst_output.moc"
