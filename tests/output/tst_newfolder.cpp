/*
 * Drives the window that names a new output folder, and the error window it raises for a forbidden
 * character, with simulated clicks and keys. Each test starts its own program on fakes and goes
 * from the main window through the folder chooser to the name window. Results are read from the
 * folders on the drives, the recorded messages and beeps, and the windows that can still be found,
 * the closed ones after flushDeletes. A typed character is checked at once, while a pasted name is
 * judged only on accept. The last two tests close windows out of turn, so that a later step has to
 * build the missing one again.
 */
#include "outputtest.h"

// The name window for a new output folder, and its error window for a character names cannot hold.
class TestNewFolder : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test, so the pictures and the font are there before
    // a window is built.
    void initTestCase() { travolenInitResources(); }

    void nameWindowLayout()
    {
        Outputs p;
        frmnomdir* names = p.openNameWindow(DefaultFolder);
        QVERIFY(names);
        QVERIFY(names->isVisible());
        auto* form = names->form();
        QCOMPARE(names->windowTitle(), QStringLiteral("Nombre del directorio a crear"));
        // 4725 / 15 is 315 pixels. The height bound that follows, 3720 / 15, is 248.
        QCOMPARE(names->width(), 4725 / 15);
        // Shortened by its load: the help label lies below the visible part, and showing it never grows it.
        QVERIFY(names->height() < 3720 / 15);
        // These two bounds put the window's lower edge between the button and the help label.
        // bottom() is the last pixel row of the button, so the height has to be greater than it
        // for that row to be inside.
        QVERIFY(names->height() <= form->Label2->y());
        QVERIFY(names->height() > form->cmdaceptar->geometry().bottom());
        QVERIFY(form->Label2->text().startsWith(QString(42, u' ') + QStringLiteral("AYUDA") + QString(45, u' ')
                                                + QStringLiteral("Esta ventana ")));
        QVERIFY(form->Label2->text().endsWith(QStringLiteral("nombre de archivo.  TRAVOLEN ...")));
        QCOMPARE(names->focusWidget(), form->cmdaceptar);
        // tabChain counts its starting widget, so 3 asks for "&Aceptar" and the two stops after
        // it.
        QCOMPARE(tabChain(form->cmdaceptar, 3), (QList<QWidget*>{form->cmdaceptar, form->cmdcancelar, form->Text1}));
        // An x is an allowed character, so the 44 that don't fit are dropped by the box's length
        // limit and not by the character check.
        QTest::keyClicks(form->Text1, QString(300, u'x'));
        QCOMPARE(form->Text1->text().size(), 256);
    }

    // An empty name is the one refusal that leaves the window open, so the user can go on typing.
    // A name that fails on creation closes it, as createFolder shows.
    void emptyName()
    {
        Outputs p;
        const QStringList before = allFolders(p.ctx, u'C');
        frmnomdir* names = p.openNameWindow(DefaultFolder);
        QVERIFY(names);
        // Enter at once: the focus is on "&Aceptar" and the name is empty.
        QTest::keyClick(names->focusWidget(), Qt::Key_Return);
        QCOMPARE(p.ctx.dialogs.messages.size(), 1);
        QCOMPARE(p.ctx.dialogs.messages[0].icon, Dialogs::Icon::Exclamation);
        QCOMPARE(p.ctx.dialogs.messages[0].prompt,
                 QStringLiteral("Por favor introduzca un nombre para poder crear el directorio"));
        QCOMPARE(p.ctx.dialogs.messages[0].title, QStringLiteral("Falta nombre de direcorio"));
        flushDeletes();
        // The same pointer found after flushDeletes proves that the window was neither closed nor
        // replaced by a new one.
        QCOMPARE(p.ctx.windows->find<frmnomdir>(), names);
        QVERIFY(names->isVisible());
        QCOMPARE(allFolders(p.ctx, u'C'), before);
    }

    // Names holding a forbidden character are pasted, because typing one would beep and open the
    // error window, and createFolder demands no beep. An empty `made` stands for a refusal with
    // the one critical message.
    void createFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("made");  // relative to C:'s folder; empty: nothing is made
        QTest::newRow("Musica at the root") << "C:\\"
                                            << "Musica" << false << "Musica";
        QTest::newRow("Musica at C:\\Audio") << "C:\\Audio"
                                             << "Musica" << false << "Audio/Musica";
        // The name is not trimmed: three blanks are not an empty name, and the folder made is
        // called by exactly those three blanks.
        QTest::newRow("blanks only") << "C:\\Audio"
                                     << "   " << false << "Audio/   ";
        QTest::newRow("already exists") << "C:\\Audio"
                                        << "Viejo" << false << "";
        // If this name were followed, Fuera would appear beside Audio and not in it. That is why
        // the test compares the whole drive and not just the open folder.
        QTest::newRow("pasted backslash") << "C:\\Audio"
                                          << "..\\Fuera" << true << "";
        QTest::newRow("pasted slash") << "C:\\Audio"
                                      << "Uno/Dos" << true << "";
        // A drive prefix could lead to the other drive, which is why the folders of D: are
        // compared too.
        QTest::newRow("pasted colon") << "C:\\Audio"
                                      << "D:Fuera" << true << "";
        QTest::newRow("pasted question mark") << "C:\\Audio"
                                              << "Que?" << true << "";
        // Dots are allowed characters, so no keystroke check stops ".." or "."; both are refused
        // on accept.
        QTest::newRow("dot dot") << "C:\\Audio"
                                 << ".." << false << "";
        QTest::newRow("dot") << "C:\\"
                             << "." << false << "";
        // A tab is not among the characters the error window lists, yet the name is refused on
        // accept. It has to be pasted, since the Tab key would move the focus.
        QTest::newRow("pasted tab") << "C:\\Audio"
                                    << "Uno\tDos" << true << "";
    }
    void createFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(bool, pasted);
        QFETCH(QString, made);
        Outputs p;
        // Audio and Viejo are made before the two listings are taken, so a later difference can
        // come only from the name window.
        p.mkdir(QStringLiteral("C:\\Audio\\Viejo"));
        const QStringList before = allFolders(p.ctx, u'C');
        const QStringList beforeD = allFolders(p.ctx, u'D');
        frmnomdir* names = p.openNameWindow(folder);
        QVERIFY(names);
        if (pasted)
            p.paste(names->form()->Text1, name);
        else
            QTest::keyClicks(names->form()->Text1, name);
        // Shows that the name arrived whole, tab included, so a refusal further down is not the
        // work of a box that filtered it.
        QCOMPARE(names->form()->Text1->text(), name);
        QTest::mouseClick(names->form()->cmdaceptar, Qt::LeftButton);

        // allFolders returns a sorted list and lists are compared by position, so the new entry
        // has to be sorted in: Musica belongs before TRAVOLEN MUSIC, not after it.
        QStringList expected = before;
        if (!made.isEmpty()) {
            expected << made;
            expected.sort();
            QVERIFY(p.ctx.dialogs.calls.isEmpty());
        } else {
            QCOMPARE(p.ctx.dialogs.messages.size(), 1);
            QCOMPARE(p.ctx.dialogs.messages[0].icon, Dialogs::Icon::Critical);
            QCOMPARE(p.ctx.dialogs.messages[0].title, CreateErrorTitle);
            QCOMPARE(p.ctx.dialogs.messages[0].prompt,
                     QString::fromUtf8("Error al crear directorio, o el dispocitivo esta protegido contra escritura "
                                       "o dañado o el directorio ya existe"));
        }
        QCOMPARE(allFolders(p.ctx, u'C'), expected);
        QCOMPARE(allFolders(p.ctx, u'D'), beforeD);
        QCOMPARE(p.ctx.dialogs.beeps, 0);  // a pasted name raises no error window

        // The name window closes either way; the chooser stays on its folder, the output folder unchanged.
        flushDeletes();
        QVERIFY(!p.ctx.windows->find<frmnomdir>());
        frmseldir* chooser = p.ctx.windows->find<frmseldir>();
        QVERIFY(chooser);
        QVERIFY(chooser->isVisible());
        QCOMPARE(chooser->form()->Dir1->path(), folder);
        QCOMPARE(p.outputBox()->text(), DefaultFolder);
        // The chooser's list must show the new folder without being opened again. Items are
        // matched by their ending, so whatever stands before the name in an item does not matter.
        if (name == QLatin1String("Musica"))
            QVERIFY(!chooser->form()->Dir1->findItems(name, Qt::MatchEndsWith).isEmpty());
    }

    void forbiddenCharacter_data()
    {
        QTest::addColumn<QChar>("typed");
        QTest::addColumn<bool>("forbidden");
        for (QChar c : QStringLiteral("\"*/:<>?\\|"))
            QTest::addRow("%c", char(c.unicode())) << c << true;
        for (QChar c : QStringLiteral("a. -_"))
            QTest::addRow("allowed %c", char(c.unicode())) << c << false;
    }
    // The tested character comes last, after a harmless "ab", so one beep can only be its own.
    // Beep and error window must go together: both for a forbidden character, neither for an
    // allowed one.
    void forbiddenCharacter()
    {
        QFETCH(QChar, typed);
        QFETCH(bool, forbidden);
        Outputs p;
        frmnomdir* names = p.openNameWindow(DefaultFolder);
        QVERIFY(names);
        QTest::keyClicks(names->form()->Text1, QStringLiteral("ab") + typed);
        // The character is never refused; it stands in the box.
        QCOMPARE(names->form()->Text1->text(), QStringLiteral("ab") + typed);
        QCOMPARE(p.ctx.dialogs.beeps, forbidden ? 1 : 0);
        frmerrorc* error = p.ctx.windows->find<frmerrorc>();
        QCOMPARE(error != nullptr, forbidden);
        if (error)
            QVERIFY(error->isVisible());
    }

    void errorWindow()
    {
        Outputs p;
        frmnomdir* names = p.openNameWindow(DefaultFolder);
        QVERIFY(names);
        QTest::keyClicks(names->form()->Text1, QStringLiteral("Mi\\"));
        frmerrorc* error = p.ctx.windows->find<frmerrorc>();
        QVERIFY(error);
        QCOMPARE(error->windowTitle(), QStringLiteral("Caracter no valido..."));
        // With no close button the user is led to "&Aceptar", which also empties the name.
        QVERIFY(!(error->windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(error->form()->Label1->text(),
                 QStringLiteral("El caracter introducido no es valido , los siguientes caracteres no son validos para "
                                "nombres de directorios : \\ / : * ? \" < > |"));
        QCOMPARE(error->form()->Label2->palette().color(QPalette::WindowText), QColor(192, 0, 0));
        QVERIFY(error->form()->Label2->font().bold());

        // A second forbidden character while it is open: brought forward, no second beep.
        QTest::keyClicks(names->form()->Text1, QStringLiteral("x*"));
        QCOMPARE(p.ctx.dialogs.beeps, 1);
        QCOMPARE(p.ctx.windows->find<frmerrorc>(), error);
        QCOMPARE(names->form()->Text1->text(), QStringLiteral("Mi\\x*"));

        // Esc does nothing: there is no cancel button. "&Aceptar" empties the whole name.
        QTest::keyClick(error->form()->Command1, Qt::Key_Escape);
        // Pending deletions are carried out before the look, so a window that Esc had closed would
        // be missing by now.
        flushDeletes();
        QCOMPARE(p.ctx.windows->find<frmerrorc>(), error);
        QCOMPARE(names->form()->Text1->text(), QStringLiteral("Mi\\x*"));
        QTest::mouseClick(error->form()->Command1, Qt::LeftButton);
        QCOMPARE(names->form()->Text1->text(), QString());
        flushDeletes();
        QVERIFY(!p.ctx.windows->find<frmerrorc>());
        QCOMPARE(p.ctx.windows->find<frmnomdir>(), names);
        QVERIFY(names->isVisible());

        // The next forbidden character builds the error window afresh, and it beeps again.
        QTest::keyClicks(names->form()->Text1, QStringLiteral("|"));
        // The count follows the error windows built, not the characters: three forbidden ones were
        // typed before this one, or two to be exact the backslash and the star, and they shared
        // one beep.
        QCOMPARE(p.ctx.dialogs.beeps, 2);
    }

    // The name window does not keep the folder it was opened on. Opened from C:\Audio, it asks the
    // chooser on accept, and so Nuevo ends up under the output folder once the chooser has gone.
    void acceptAfterChooserClosed()
    {
        Outputs p;
        p.mkdir(QStringLiteral("C:\\Audio"));
        frmnomdir* names = p.openNameWindow(QStringLiteral("C:\\Audio"));
        QVERIFY(names);
        QTest::mouseClick(p.ctx.windows->find<frmseldir>()->form()->cmdcancelar, Qt::LeftButton);
        flushDeletes();
        QVERIFY(!p.ctx.windows->find<frmseldir>());

        QTest::keyClicks(names->form()->Text1, QStringLiteral("Nuevo"));
        QTest::mouseClick(names->form()->cmdaceptar, Qt::LeftButton);
        // The chooser is built again, hidden, on the main window's output folder, and the folder is made there.
        QVERIFY(p.ctx.dialogs.calls.isEmpty());
        QVERIFY(p.ctx.files->folderExists(QStringLiteral("C:\\TRAVOLEN MUSIC\\Nuevo")));
        QVERIFY(!p.ctx.files->folderExists(QStringLiteral("C:\\Audio\\Nuevo")));
        flushDeletes();
        // find also returns a window that exists but is hidden, so visibility has to be asked
        // separately.
        frmseldir* hidden = p.ctx.windows->find<frmseldir>();
        QVERIFY(hidden);
        QVERIFY(!hidden->isVisible());
        QCOMPARE(hidden->form()->Dir1->path(), DefaultFolder);
        QVERIFY(!hidden->form()->Dir1->findItems(QStringLiteral("Nuevo"), Qt::MatchEndsWith).isEmpty());

        // The next press shows that very chooser without loading it again.
        QVERIFY(hidden->form()->Dir1->setPath(QStringLiteral("C:\\Audio")));
        // C:\Audio serves as a marker: a fresh load would have put the list back on the output
        // folder.
        QCOMPARE(p.pressChooserButton(), hidden);
        QVERIFY(hidden->isVisible());
        QCOMPARE(hidden->form()->Dir1->path(), QStringLiteral("C:\\Audio"));
    }

    // The error window outlives the name window that raised it. Its "&Aceptar" still empties a
    // name box, and to have one it brings a new name window into being, hidden and without a beep.
    void acknowledgeAfterNameWindowClosed()
    {
        Outputs p;
        frmnomdir* names = p.openNameWindow(DefaultFolder);
        QVERIFY(names);
        QTest::keyClicks(names->form()->Text1, QStringLiteral("a:"));
        frmerrorc* error = p.ctx.windows->find<frmerrorc>();
        QVERIFY(error);
        QTest::mouseClick(names->form()->cmdcancelar, Qt::LeftButton);
        flushDeletes();
        QVERIFY(!p.ctx.windows->find<frmnomdir>());

        QTest::mouseClick(error->form()->Command1, Qt::LeftButton);
        flushDeletes();
        QVERIFY(!p.ctx.windows->find<frmerrorc>());
        frmnomdir* hidden = p.ctx.windows->find<frmnomdir>();
        QVERIFY(hidden);
        QVERIFY(!hidden->isVisible());
        QCOMPARE(hidden->form()->Text1->text(), QString());
        QCOMPARE(p.ctx.dialogs.beeps, 1);

        // "&Crear Nuevo Directorio" shows that very window without loading it again.
        QTest::keyClicks(hidden->form()->Text1, QStringLiteral("guardado"));
        // The typed "guardado" is the marker here: a window loaded again would show an empty box.
        QTest::mouseClick(p.ctx.windows->find<frmseldir>()->form()->cmddirnuevo, Qt::LeftButton);
        QCOMPARE(p.ctx.windows->find<frmnomdir>(), hidden);
        QVERIFY(hidden->isVisible());
        QCOMPARE(hidden->form()->Text1->text(), QStringLiteral("guardado"));
        // Nothing was accepted in a name window on this path, so the output folder must have no
        // subfolder.
        QVERIFY(p.ctx.files->subfolders(DefaultFolder)->isEmpty());
    }
};

QTEST_MAIN(TestNewFolder)
#include "tst_newfolder.moc"
