#include "app/fmrencode.h"
#include "app/frminicio.h"
#include "fakes/fakes.h"
#include "fakes/program.h"
#include "output/frmerrorc.h"
#include "output/frmnomdir.h"
#include "output/frmseldir.h"
#include "output/outputfolder.h"
#include "platform/drivelist.h"
#include "platform/flatbutton.h"
#include "platform/folderlist.h"
#include "ui_fmrencode.h"
#include "ui_frmerrorc.h"
#include "ui_frmnomdir.h"
#include "ui_frmseldir.h"

#include <QDir>
#include <QDirIterator>
#include <QTest>

namespace {

const QString DefaultFolder = QStringLiteral("C:\\TRAVOLEN MUSIC");
const QString CreateErrorTitle = QStringLiteral("Error al crear directorio");

// Every folder under a drive, relative to its root, so a test sees exactly what was made and where.
QStringList allFolders(const TestContext& ctx, QChar drive)
{
    const QString root = ctx.drive(drive);
    QStringList found;
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(root).relativeFilePath(it.next());
    found.sort();
    return found;
}

// The widgets that Tab visits, starting at the first one.
QList<QWidget*> tabChain(QWidget* first, int count)
{
    QList<QWidget*> chain{first};
    for (QWidget* w = first->nextInFocusChain(); w != first && chain.size() < count; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->window() == first->window()
            && !w->focusProxy())
            chain << w;
    }
    return chain;
}

// The program up to its main window, on fakes, with drives C: and D:, and the steps to the output
// folder windows.
struct Outputs : Program {
    using Program::Program;
    QLineEdit* outputBox() const { return form()->Text1; }

    frmseldir* pressChooserButton() const
    {
        QTest::mouseClick(form()->btnseldir, Qt::LeftButton);
        return ctx.windows->find<frmseldir>();
    }
    frmnomdir* openNameWindow(const QString& folder) const
    {
        frmseldir* chooser = pressChooserButton();
        if (!chooser || !chooser->form()->Dir1->setPath(folder))
            return nullptr;
        chooser->form()->cmddirnuevo->click();
        return ctx.windows->find<frmnomdir>();
    }
    void mkdir(const QString& programPath) const { QDir().mkpath(ctx.native(programPath)); }
};

}  // namespace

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
        Outputs p([&](TestContext& ctx) {
            if (situation == QLatin1String("exists"))
                ctx.touch(QStringLiteral("C:\\TRAVOLEN MUSIC\\viejo.mp3"), "mp3");
            if (situation == QLatin1String("no drive")) {
                ctx.setDrive(u'C', QDir(ctx.root.path()).filePath(QStringLiteral("falta")));
            }
        });
        QVERIFY(p.main);
        QVERIFY(p.ctx.dialogs.calls.isEmpty());
        QCOMPARE(p.outputBox()->text(), DefaultFolder);
        QCOMPARE(p.ctx.files->folderExists(DefaultFolder), situation != QLatin1String("no drive"));
        if (situation == QLatin1String("exists"))
            QVERIFY(p.ctx.files->fileExists(QStringLiteral("C:\\TRAVOLEN MUSIC\\viejo.mp3")));
    }

    void enablingRule()
    {
        Outputs p;
        auto* form = p.main->form();
        const QList<QWidget*> four{form->btnseldir, form->Text1, form->Label6, form->Label8};
        for (bool ticked : {true, false}) {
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
        QVERIFY(!chooser->isModal());
        QCOMPARE(chooser->windowTitle(), QStringLiteral("Directorio de salida "));
        QCOMPARE(chooser->size(), QSize(3735 / 15, 5520 / 15));
        auto* form = chooser->form();
        QCOMPARE(form->Dir1->path(), DefaultFolder);
        QCOMPARE(form->Drive1->drive().toLower(), QStringLiteral("c:"));
        QCOMPARE(form->Label2->text(), DefaultFolder);
        QCOMPARE(chooser->focusWidget(), form->Drive1);
        QCOMPARE(tabChain(form->Drive1, 5),
                 (QList<QWidget*>{form->Drive1, form->Dir1, form->cmddirnuevo, form->cmdcancelar, form->cmdaceptar}));
        QVERIFY(form->cmdaceptar->isDefault());

        // Opening another folder shows it in the label; a second press only brings the same window forward.
        QVERIFY(form->Dir1->setPath(QStringLiteral("C:\\")));
        QCOMPARE(form->Label2->text(), QStringLiteral("C:\\"));
        QCOMPARE(p.pressChooserButton(), chooser);
        QCOMPARE(form->Dir1->path(), QStringLiteral("C:\\"));
        QCOMPARE(p.outputBox()->text(), DefaultFolder);
    }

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
            chooser->form()->cmdaceptar->click();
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
    void chooserCancels()
    {
        QFETCH(QString, how);
        Outputs p;
        p.mkdir(QStringLiteral("C:\\Audio"));
        frmseldir* chooser = p.pressChooserButton();
        QVERIFY(chooser);
        QVERIFY(chooser->form()->Dir1->setPath(QStringLiteral("C:\\Audio")));
        if (how == QLatin1String("button"))
            chooser->form()->cmdcancelar->click();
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
        Outputs p([](TestContext& ctx) {
            ctx.setDrive(u'E', QDir(ctx.root.path()).filePath(QStringLiteral("sin-disco")));
        });
        frmseldir* chooser = p.pressChooserButton();
        QVERIFY(chooser);
        auto* form = chooser->form();

        // A drive that is not ready: silently back to the drive of the folder still shown.
        form->Drive1->setDrive(QStringLiteral("e:"));
        QCOMPARE(form->Dir1->path(), DefaultFolder);
        QCOMPARE(form->Drive1->drive().toLower(), QStringLiteral("c:"));
        QCOMPARE(form->Label2->text(), DefaultFolder);
        QVERIFY(p.ctx.dialogs.calls.isEmpty());

        // A ready drive: the folder list and the label follow it.
        form->Drive1->setDrive(QStringLiteral("d:"));
        QCOMPARE(form->Drive1->drive().toLower(), QStringLiteral("d:"));
        QCOMPARE(form->Dir1->path(), QStringLiteral("D:\\"));
        QCOMPARE(form->Label2->text(), QStringLiteral("D:\\"));
        QCOMPARE(p.outputBox()->text(), DefaultFolder);
    }

    // Where the chooser opens for a given output folder; a folder that is gone gives way to an ancestor.
    void chooserOpensOn_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("opens");
        QTest::newRow("a folder on another drive") << "D:\\Sonidos" << "D:\\Sonidos";
        QTest::newRow("nearest ancestor") << "C:\\Audio\\Viejo\\Disco 1" << "C:\\Audio";
        QTest::newRow("the drive's root") << "C:\\Borrada" << "C:\\";
        QTest::newRow("drive not mapped") << "Q:\\Musica" << "C:\\";
    }
    void chooserOpensOn()
    {
        QFETCH(QString, output);
        QFETCH(QString, opens);
        Outputs p;
        p.mkdir(QStringLiteral("C:\\Audio"));
        p.mkdir(QStringLiteral("D:\\Sonidos"));
        p.outputBox()->setText(output);
        frmseldir* chooser = p.pressChooserButton();
        QVERIFY(chooser);
        QCOMPARE(chooser->form()->Dir1->path(), opens);
        QCOMPARE(chooser->form()->Label2->text(), opens);
        QCOMPARE(chooser->form()->Drive1->drive().toLower(), opens.left(2).toLower());
        QCOMPARE(p.outputBox()->text(), output);
        QVERIFY(p.ctx.dialogs.calls.isEmpty());
    }

    void nameWindowLayout()
    {
        Outputs p;
        frmnomdir* names = p.openNameWindow(DefaultFolder);
        QVERIFY(names);
        QVERIFY(names->isVisible());
        auto* form = names->form();
        QCOMPARE(names->windowTitle(), QStringLiteral("Nombre del directorio a crear"));
        QCOMPARE(names->width(), 4725 / 15);
        // Shortened by its load: the help label lies below the visible part, and showing it never grows it.
        QVERIFY(names->height() < 3720 / 15);
        QVERIFY(names->height() <= form->Label2->y());
        QVERIFY(names->height() > form->cmdaceptar->geometry().bottom());
        QVERIFY(form->Label2->text().startsWith(QString(42, u' ') + QStringLiteral("AYUDA") + QString(45, u' ')
                                                + QStringLiteral("Esta ventana ")));
        QVERIFY(form->Label2->text().endsWith(QStringLiteral("nombre de archivo.  TRAVOLEN ...")));
        QCOMPARE(names->focusWidget(), form->cmdaceptar);
        QCOMPARE(tabChain(form->cmdaceptar, 3), (QList<QWidget*>{form->cmdaceptar, form->cmdcancelar, form->Text1}));
        form->Text1->setText(QString(300, u'x'));
        QCOMPARE(form->Text1->text().size(), 256);
    }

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
        QCOMPARE(p.ctx.windows->find<frmnomdir>(), names);
        QVERIFY(names->isVisible());
        QCOMPARE(allFolders(p.ctx, u'C'), before);
    }

    void createFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("made");  // relative to C:'s folder; empty: nothing is made
        QTest::newRow("Musica at the root") << "C:\\" << "Musica" << false << "Musica";
        QTest::newRow("Musica at C:\\Audio") << "C:\\Audio" << "Musica" << false << "Audio/Musica";
        QTest::newRow("blanks only") << "C:\\Audio" << "   " << false << "Audio/   ";
        QTest::newRow("already exists") << "C:\\Audio" << "Viejo" << false << "";
        QTest::newRow("pasted backslash") << "C:\\Audio" << "..\\Fuera" << true << "";
        QTest::newRow("pasted slash") << "C:\\Audio" << "Uno/Dos" << true << "";
        QTest::newRow("pasted colon") << "C:\\Audio" << "D:Fuera" << true << "";
        QTest::newRow("pasted question mark") << "C:\\Audio" << "Que?" << true << "";
        QTest::newRow("dot dot") << "C:\\Audio" << ".." << false << "";
        QTest::newRow("dot") << "C:\\" << "." << false << "";
        QTest::newRow("pasted tab") << "C:\\Audio" << "Uno\tDos" << true << "";
    }
    void createFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(bool, pasted);
        QFETCH(QString, made);
        Outputs p;
        p.mkdir(QStringLiteral("C:\\Audio\\Viejo"));
        const QStringList before = allFolders(p.ctx, u'C');
        const QStringList beforeD = allFolders(p.ctx, u'D');
        frmnomdir* names = p.openNameWindow(folder);
        QVERIFY(names);
        if (pasted)
            names->form()->Text1->setText(name);
        else
            QTest::keyClicks(names->form()->Text1, name);
        QCOMPARE(names->form()->Text1->text(), name);
        names->form()->cmdaceptar->click();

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
        flushDeletes();
        QCOMPARE(p.ctx.windows->find<frmerrorc>(), error);
        QCOMPARE(names->form()->Text1->text(), QStringLiteral("Mi\\x*"));
        error->form()->Command1->click();
        QCOMPARE(names->form()->Text1->text(), QString());
        flushDeletes();
        QVERIFY(!p.ctx.windows->find<frmerrorc>());
        QCOMPARE(p.ctx.windows->find<frmnomdir>(), names);
        QVERIFY(names->isVisible());

        // The next forbidden character builds the error window afresh, and it beeps again.
        QTest::keyClicks(names->form()->Text1, QStringLiteral("|"));
        QCOMPARE(p.ctx.dialogs.beeps, 2);
    }

    void acceptAfterChooserClosed()
    {
        Outputs p;
        p.mkdir(QStringLiteral("C:\\Audio"));
        frmnomdir* names = p.openNameWindow(QStringLiteral("C:\\Audio"));
        QVERIFY(names);
        p.ctx.windows->find<frmseldir>()->form()->cmdcancelar->click();
        flushDeletes();
        QVERIFY(!p.ctx.windows->find<frmseldir>());

        QTest::keyClicks(names->form()->Text1, QStringLiteral("Nuevo"));
        names->form()->cmdaceptar->click();
        // The chooser is built again, hidden, on the main window's output folder, and the folder is made there.
        QVERIFY(p.ctx.dialogs.calls.isEmpty());
        QVERIFY(p.ctx.files->folderExists(QStringLiteral("C:\\TRAVOLEN MUSIC\\Nuevo")));
        QVERIFY(!p.ctx.files->folderExists(QStringLiteral("C:\\Audio\\Nuevo")));
        flushDeletes();
        frmseldir* hidden = p.ctx.windows->find<frmseldir>();
        QVERIFY(hidden);
        QVERIFY(!hidden->isVisible());
        QCOMPARE(hidden->form()->Dir1->path(), DefaultFolder);
        QVERIFY(!hidden->form()->Dir1->findItems(QStringLiteral("Nuevo"), Qt::MatchEndsWith).isEmpty());

        // The next press shows that very chooser without loading it again.
        QVERIFY(hidden->form()->Dir1->setPath(QStringLiteral("C:\\Audio")));
        QCOMPARE(p.pressChooserButton(), hidden);
        QVERIFY(hidden->isVisible());
        QCOMPARE(hidden->form()->Dir1->path(), QStringLiteral("C:\\Audio"));
    }

    void acknowledgeAfterNameWindowClosed()
    {
        Outputs p;
        frmnomdir* names = p.openNameWindow(DefaultFolder);
        QVERIFY(names);
        QTest::keyClicks(names->form()->Text1, QStringLiteral("a:"));
        frmerrorc* error = p.ctx.windows->find<frmerrorc>();
        QVERIFY(error);
        names->form()->cmdcancelar->click();
        flushDeletes();
        QVERIFY(!p.ctx.windows->find<frmnomdir>());

        error->form()->Command1->click();
        flushDeletes();
        QVERIFY(!p.ctx.windows->find<frmerrorc>());
        frmnomdir* hidden = p.ctx.windows->find<frmnomdir>();
        QVERIFY(hidden);
        QVERIFY(!hidden->isVisible());
        QCOMPARE(hidden->form()->Text1->text(), QString());
        QCOMPARE(p.ctx.dialogs.beeps, 1);

        // "&Crear Nuevo Directorio" shows that very window without loading it again.
        hidden->form()->Text1->setText(QStringLiteral("guardado"));
        p.ctx.windows->find<frmseldir>()->form()->cmddirnuevo->click();
        QCOMPARE(p.ctx.windows->find<frmnomdir>(), hidden);
        QVERIFY(hidden->isVisible());
        QCOMPARE(hidden->form()->Text1->text(), QStringLiteral("guardado"));
        QVERIFY(p.ctx.files->subfolders(DefaultFolder)->isEmpty());
    }
};

QTEST_MAIN(TestOutput)
#include "tst_output.moc"
